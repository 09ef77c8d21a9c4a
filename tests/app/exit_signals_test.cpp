// The program's way out when a signal ends it while a port is open: the
// serial driver's exit hook closes the port, so the device and its lock
// are released, and the terminal is given back. The program runs in a child
// on a pty of its own, with its COM1 on a second pty taken as a serial
// device (locked with a UUCP lock file in a folder of the test's).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/serial_hookup.h"
#include "platform/cpu/cpu.h"
#include "platform/host.h"
#include "platform/line/line_lock.h"
#include "platform/machine.h"
#include "serial/driver_service.h"

namespace lirvax {
namespace {

constexpr char kReady[] = "\x01READY\x01";

struct Ended {
  std::string out;
  int status = -1;
  termios before{};
  termios after{};
};

// Runs body in a child whose stdin and stdout are a new 80 x 25 pty; sends
// sig once the child wrote kReady.
Ended RunOnPtyAndSignal(const std::function<int()>& body, int sig) {
  Ended run;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // The modes before are read before the child exists: a child that runs
  // ahead would otherwise have changed them already.
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  tcgetattr(slave, &run.before);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(99);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(body());
  }
  close(slave);
  if (pid < 0) {
    close(master);
    return run;
  }
  bool sent = false;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n > 0) {
      run.out.append(buffer, static_cast<size_t>(n));
      if (!sent && sig != 0 && run.out.find(kReady) != std::string::npos) {
        sent = true;
        kill(pid, sig);
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  tcgetattr(master, &run.after);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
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
  char folder[] = "/tmp/lirvax-locks-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string lockFile = std::string(folder) + "/" + UucpLockName(device);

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
    Ended run = RunOnPtyAndSignal(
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
          (void)!write(STDOUT_FILENO, kReady, sizeof(kReady) - 1);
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
  rmdir(folder);
}

}  // namespace
}  // namespace lirvax
