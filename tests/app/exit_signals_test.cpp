// The program's way out when a signal ends it while a port is open: the
// serial driver's exit hook closes the port, so the device and its lock
// are released, and the terminal is given back. The program runs in a child
// on a pty of its own, with its COM1 on a second pty taken as a serial
// device (locked with a UUCP lock file in a folder of the test's).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/serial_hookup.h"
#include "platform/cpu/cpu.h"
#include "platform/host/host.h"
#include "platform/line/line_lock.h"
#include "platform/machine.h"
#include "serial/driver_service.h"
#include "support/pty_run.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

// Runs body in a child on a new 80 x 25 pty; sends sig once the child
// wrote the ready mark.
test::PtyRun RunOnPtyAndSignal(const std::function<int()>& body, int sig) {
  return test::RunOnPty(body, [sig](pid_t pid, int) {
    if (sig != 0) kill(pid, sig);
  });
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

TEST(ExitSignals, APortOpenOnAPtyIsClosedAndItsLockRemoved) {
  int deviceMaster = -1;
  int deviceSlave = -1;
  ASSERT_EQ(openpty(&deviceMaster, &deviceSlave, nullptr, nullptr, nullptr), 0);
  const std::string device = ptsname(deviceMaster);
  close(deviceSlave);
  const test::TempFolder locks("lirvax-locks-");
  ASSERT_TRUE(locks.Made());
  const char* folder = locks.path().c_str();
  const std::string lockFile = locks.File(UucpLockName(device));

  struct Case {
    int sig;
    bool fromItself;
  };
  std::vector<Case> cases;
  for (int sig :
       {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS, SIGPWR})
    cases.push_back({sig, false});
  for (int sig : {SIGSEGV, SIGABRT}) cases.push_back({sig, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.fromItself ? ", raised by the program" : ""));
    const int sig = c.sig;
    const bool fromItself = c.fromItself;
    test::PtyRun run = RunOnPtyAndSignal(
        [&] {
          setenv("LIRVAX_COM1", device.c_str(), 1);
          UucpLockDirOverride(folder);
          if (!MachineStart(HostConfig{true})) return 2;
          InstallSerialDriver();
          SerialSetLine(1, kRate9600, 0, 8, 1, 0, 0);
          SerialOpen(1, RealMemoryAlloc(8192), 8192, RealMemoryAlloc(16), 16, ComPortTable[0].base,
                     ComPortTable[0].irq);
          if (DriverStatus != 0) return 3;
          if (!Exists(lockFile)) return 4;
          if (fromItself) raise(sig);
          test::SayPtyReady();
          for (int i = 0; i < 2000; ++i) HostPoll();
          return 5;
        },
        fromItself ? 0 : sig);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << run.out;
    EXPECT_EQ(WTERMSIG(run.status), sig);
    EXPECT_FALSE(Exists(lockFile)) << "the port's lock file is left behind";
    EXPECT_EQ(run.after.c_lflag & (ECHO | ICANON | ISIG),
              run.before.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_NE(run.out.rfind("\x1b[?1049l"), std::string::npos) << "the main screen is not back";
    // The device can be opened and locked by the next program at once.
    std::string reason;
    UucpLock lock;
    UucpLockDirOverride(folder);
    EXPECT_TRUE(UucpLockTake(device, device, lock, reason)) << reason;
    UucpLockRelease(lock);
    UucpLockDirOverride(nullptr);
  }
  close(deviceMaster);
}

}  // namespace
}  // namespace lirvax
