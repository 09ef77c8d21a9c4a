// The terminal renderer on a real pseudo-terminal, in a child process that
// owns it as its controlling terminal's stdin and stdout.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/screen.h"

namespace lirvax {
namespace {

constexpr char kMark[] = "\x01MARK\x01";

// Runs body in a child whose stdin and stdout are a new 80 x 25 pty and
// returns everything the child wrote there; waitStatus is waitpid's.
template <typename Body>
std::string RunOnPty(Body body, int& waitStatus) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    _exit(body());
  }
  std::string out;
  if (pid < 0) return out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has gone
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  waitStatus = status;
  return out;
}

// After the terminal was given back in an emergency (a crash), what the
// exit hooks still do through the host (a wait that presents the screen, a
// bell) must not draw on the operator's terminal again.
TEST(TerminalRenderer, NothingIsDrawnAfterAnEmergencyRestore) {
  int status = -1;
  std::string out = RunOnPty(
      [] {
        if (!HostStart(HostConfig{true})) return 2;
        ConsoleWrite("before");
        ScreenPresent(true);
        TerminalEmergencyRestore();
        if (write(STDOUT_FILENO, kMark, sizeof(kMark) - 1) < 0) return 3;
        ConsoleGotoXY(1, 5);
        ConsoleWrite("after");
        ScreenPresent(true);
        ScreenBell();
        return 0;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  size_t mark = out.find(kMark);
  ASSERT_NE(mark, std::string::npos) << out;
  EXPECT_NE(out.find("before"), std::string::npos);
  EXPECT_EQ(out.substr(mark + sizeof(kMark) - 1), "");
}

void HookThatDrainsAPort() {
  // Like a port waiting for its last characters before it is closed.
  for (int i = 0; i < 3; ++i) HostPoll();
  (void)!write(STDOUT_FILENO, kMark, sizeof(kMark) - 1);
}

// A termination signal ends the program through its exit hooks, and a hook
// that waits through the host runs to its end before the signal ends it.
TEST(HostOnATerminal, TerminationRunsExitHooksToTheirEnd) {
  int status = 0;
  std::string out = RunOnPty(
      [] {
        if (!HostStart(HostConfig{true})) return 2;
        HostSwapExitHook(HookThatDrainsAPort);
        raise(SIGTERM);
        // The signal is acted on at the next catch-up; a program still
        // running seconds later never acted on it.
        for (int i = 0; i < 500; ++i) HostPoll();
        return 4;
      },
      status);
  EXPECT_NE(out.find(kMark), std::string::npos) << out;
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace lirvax
