// The terminal renderer on a real pseudo-terminal, in a child process that
// owns it as its controlling terminal's stdin and stdout.
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/pty_run.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

constexpr char kMark[] = "\x01MARK\x01";

using test::PtyRun;
using test::RunOnPty;

void SayReady() {
  test::SayPtyReady();
}

// The line modes a shell needs back: echo, canonical input, signals from
// the keyboard, CR to NL, flow control, output processing.
std::string ShellModes(const termios& t) {
  std::string s;
  s += (t.c_lflag & ECHO) ? "echo " : "-echo ";
  s += (t.c_lflag & ICANON) ? "icanon " : "-icanon ";
  s += (t.c_lflag & ISIG) ? "isig " : "-isig ";
  s += (t.c_iflag & ICRNL) ? "icrnl " : "-icrnl ";
  s += (t.c_iflag & IXON) ? "ixon " : "-ixon ";
  s += (t.c_oflag & OPOST) ? "opost " : "-opost ";
  s += (t.c_oflag & ONLCR) ? "onlcr" : "-onlcr";
  return s;
}

// xterm-256color's strings for the full-screen mode and the cursor.
constexpr char kEnterFullScreen[] = "\x1b[?1049h";
constexpr char kLeaveFullScreen[] = "\x1b[?1049l";
constexpr char kCursorVisible[] = "\x1b[?25h";

// Whether out ends given back: after the last entry into the full-screen
// mode, the main screen and a visible cursor come back.
bool GivenBack(const std::string& out) {
  size_t entered = out.rfind(kEnterFullScreen);
  if (entered == std::string::npos) return false;
  size_t left = out.find(kLeaveFullScreen, entered);
  return left != std::string::npos && out.find(kCursorVisible, entered) != std::string::npos;
}

// After the terminal was given back in an emergency (a crash), what the
// exit hooks still do through the host (a wait that presents the screen, a
// bell) must not draw on the operator's terminal again.
TEST(TerminalRenderer, NothingIsDrawnAfterAnEmergencyRestore) {
  PtyRun run = RunOnPty([] {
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
  });
  const std::string& out = run.out;
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << out;
  size_t mark = out.find(kMark);
  ASSERT_NE(mark, std::string::npos) << out;
  EXPECT_NE(out.find("before"), std::string::npos);
  EXPECT_EQ(out.substr(mark + sizeof(kMark) - 1), "");
}

// Bytes this process has written with write(2), from /proc/self/io.
uint64_t BytesWritten() {
  FILE* io = fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  char line[128];
  unsigned long long value = 0;
  while (fgets(line, sizeof line, io))
    if (sscanf(line, "wchar: %llu", &value) == 1) break;
  fclose(io);
  return value;
}

// However the terminal library draws a frame (it writes at every cursor
// move), the frame reaches the terminal in one write, and none of it goes
// there by another way: everything the library wrote went through the
// frame pipe, so the process wrote each byte of the frame twice.
TEST(TerminalRenderer, AFrameReachesTheTerminalInOneWrite) {
  PtyRun run = RunOnPty([] {
    if (!HostStart(HostConfig{true})) return 2;
    ScreenPresent(true);
    const TerminalFrameWrites before = TerminalFrameWriteCount();
    const uint64_t bytesBefore = BytesWritten();
    for (int row = 1; row <= 25; row += 2) {
      ConsoleGotoXY(row % 7 + 1, row);
      ConsoleSetAttr(static_cast<uint8_t>(row % 2 ? 0x0F : 0x70));
      ConsoleWrite("frame row ");
      ConsoleWriteNumber(row);
    }
    ConsoleGotoXY(40, 12);
    // The renderer itself, so that what it reports is seen: the pacing
    // spaces the next frame by it.
    const size_t reported = TerminalRenderer().present(Screen(), false);
    const TerminalFrameWrites after = TerminalFrameWriteCount();
    const uint64_t written = BytesWritten() - bytesBefore;
    const uint64_t frame = after.bytes - before.bytes;
    if (after.writes - before.writes != 1) return 3;
    if (frame < 13 * 12) return 4;
    if (written != 2 * frame) return 5;
    if (reported != frame) return 6;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 0)
      << "3: not one write; 4: the frame is too short; 5: bytes went to the terminal directly; "
         "6: the renderer reported other than the frame's bytes";
  EXPECT_NE(run.out.find("frame row 25"), std::string::npos);
}

void HookThatDrainsAPort() {
  // Like a port waiting for its last characters before it is closed.
  for (int i = 0; i < 3; ++i) HostPoll();
  (void)!write(STDOUT_FILENO, kMark, sizeof(kMark) - 1);
}

// A termination signal ends the program through its exit hooks, and a hook
// that waits through the host runs to its end before the signal ends it.
TEST(HostOnATerminal, TerminationRunsExitHooksToTheirEnd) {
  PtyRun run = RunOnPty([] {
    if (!HostStart(HostConfig{true})) return 2;
    HostSwapExitHook(HookThatDrainsAPort);
    raise(SIGTERM);
    // The signal is acted on at the next catch-up; a program still
    // running seconds later never acted on it.
    for (int i = 0; i < 500; ++i) HostPoll();
    return 4;
  });
  EXPECT_NE(run.out.find(kMark), std::string::npos) << run.out;
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
}

// What the exit hooks hold and must release, as a file (a device lock).
std::string heldFile;
void HookThatReleases() {
  unlink(heldFile.c_str());
  (void)!write(STDOUT_FILENO, kMark, sizeof(kMark) - 1);
}

// Every signal whose default action ends the process, sent by another
// process, and the faults raised by the program itself: the exit hooks run,
// the terminal gets its modes, main screen and cursor back, and the program
// ends by that signal.
TEST(HostOnATerminal, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  struct Case {
    int sig;
    bool fromItself;
  };
  std::vector<Case> cases;
  for (int sig : {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,  SIGBUS,  SIGFPE,
                  SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM,   SIGTERM, SIGXCPU,  SIGXFSZ, SIGVTALRM,
                  SIGPROF, SIGSYS,  SIGPWR,  SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMAX})
    cases.push_back({sig, false});
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    cases.push_back({sig, true});

  const test::TempFolder folder("lirvax-signal-");
  ASSERT_TRUE(folder.Made());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.fromItself ? ", raised by the program" : ""));
    heldFile = folder.File("held");
    FILE* held = fopen(heldFile.c_str(), "w");
    ASSERT_NE(held, nullptr);
    fclose(held);
    const int sig = c.sig;
    const bool fromItself = c.fromItself;
    PtyRun run = RunOnPty(
        [sig, fromItself] {
          if (!HostStart(HostConfig{true})) return 2;
          HostSwapExitHook(HookThatReleases);
          ConsoleWrite("running");
          ScreenPresent(true);
          if (fromItself) raise(sig);
          SayReady();
          for (int i = 0; i < 2000; ++i) HostPoll();
          return 4;
        },
        [sig](pid_t pid, int) { kill(pid, sig); });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status << run.out;
    EXPECT_EQ(WTERMSIG(run.status), sig);
    EXPECT_NE(run.out.find(kMark), std::string::npos) << "the exit hooks did not run";
    EXPECT_NE(access(heldFile.c_str(), F_OK), 0) << "what the hooks hold was not released";
    EXPECT_TRUE(GivenBack(run.out)) << run.out;
    EXPECT_EQ(ShellModes(run.after), ShellModes(run.before));
  }
}

// SIGSTOP cannot be caught, and the shell puts its own modes back while the
// program is stopped: SIGCONT takes the terminal again, in the program's
// modes, the full-screen mode and with the whole screen drawn.
TEST(HostOnATerminal, ContinueAfterAStopTakesTheTerminalAgain) {
  termios running{};
  termios continued{};
  PtyRun run = RunOnPty(
      [] {
        if (!HostStart(HostConfig{true})) return 2;
        ConsoleWrite("screen");
        ScreenPresent(true);
        SayReady();
        for (int i = 0; i < 2000; ++i) {
          HostPoll();
          if (KeyPressed() && ReadKey() == 'q') {
            HostStop();
            return 0;
          }
        }
        return 4;
      },
      [&](pid_t pid, int master) {
        tcgetattr(master, &running);
        kill(pid, SIGSTOP);
        int status = 0;
        waitpid(pid, &status, WUNTRACED);
        // What a shell does to the terminal of a job that stopped.
        termios cooked = running;
        cooked.c_lflag |= ECHO | ICANON | ISIG;
        cooked.c_iflag |= ICRNL | IXON;
        cooked.c_oflag |= OPOST | ONLCR;
        tcsetattr(master, TCSANOW, &cooked);
        kill(pid, SIGCONT);
        for (int i = 0; i < 500; ++i) {
          tcgetattr(master, &continued);
          if ((continued.c_lflag & ECHO) == 0) break;
          usleep(10'000);
        }
        (void)!write(master, "q", 1);
      });
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(ShellModes(continued), ShellModes(running)) << "the program's modes after SIGCONT";
  EXPECT_NE(ShellModes(running), ShellModes(run.before));
  // The screen was drawn twice: at start and after the continue.
  size_t first = run.out.find("screen");
  ASSERT_NE(first, std::string::npos);
  size_t ready = run.out.find(test::kPtyReady);
  EXPECT_NE(run.out.find(kEnterFullScreen, ready), std::string::npos) << "full-screen mode again";
  EXPECT_NE(run.out.find("screen", ready), std::string::npos) << "no redraw after SIGCONT";
  EXPECT_EQ(ShellModes(run.after), ShellModes(run.before));
}

// Refused before anything is written to the terminal, each naming what is
// wrong.
TEST(HostOnATerminal, UnusableTerminalsAreRefusedUntouched) {
  struct Case {
    const char* term;
    const char* said;
  };
  const Case cases[] = {
      {nullptr, "TERM is not set"},
      {"dumb", "TERM=dumb cannot move the cursor"},
      {"nosuchterm", "TERM=nosuchterm is not known to terminfo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    const std::string said = c.said;
    PtyRun run = RunOnPty(
        [said] {
          if (HostStart(HostConfig{true})) return 2;
          std::string failure = HostStartFailure();
          // Compared here: anything written now would be the refusal's own.
          return failure.compare(0, said.size(), said) == 0 ? 0 : 3;
        },
        nullptr, 25, 80, c.term);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.out, "") << "written to a terminal that was refused";
    EXPECT_EQ(ShellModes(run.after), ShellModes(run.before));
  }
}

// At start a terminal too small is asked once to grow to 80 x 25 (the
// request names each side at least as large as now); one large enough is
// not.
TEST(HostOnATerminal, ASmallTerminalIsAskedToGrow) {
  struct Case {
    int rows;
    int columns;
    const char* request;
  };
  const Case cases[] = {
      {24, 80, "\x1b[8;25;80t"},
      {20, 100, "\x1b[8;25;100t"},
      {25, 80, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    PtyRun run = RunOnPty(
        [] {
          if (!HostStart(HostConfig{true})) return 2;
          ScreenPresent(true);
          return 0;
        },
        nullptr, c.rows, c.columns);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    size_t found = run.out.find("\x1b[8;");
    if (c.request == nullptr) {
      EXPECT_EQ(found, std::string::npos) << run.out;
    } else {
      EXPECT_EQ(
          run.out.compare(found == std::string::npos ? 0 : found, strlen(c.request), c.request), 0)
          << run.out;
      EXPECT_EQ(run.out.find("\x1b[8;", found + 1), std::string::npos) << "asked more than once";
    }
  }
}

}  // namespace
}  // namespace lirvax
