#include "support/pty_run.h"

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>

namespace lirvax::test {

PtyRun RunOnPty(const std::function<int()>& body, const std::function<void(pid_t, int)>& onReady,
                int rows, int columns, const char* term) {
  PtyRun run;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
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
    if (term)
      setenv("TERM", term, 1);
    else
      unsetenv("TERM");
    setenv("LANG", "C.UTF-8", 1);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(body());
  }
  if (pid < 0) {
    close(slave);
    close(master);
    return run;
  }
  // The parent keeps its end of the slave open, so that the master never
  // reads EIO while output the child wrote just before it ended is still on
  // its way through the tty layer (a hang-up can overtake it): the run ends
  // once the child has ended and the master stays quiet.
  bool readySeen = false;
  bool ended = false;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, ended ? 100 : 20);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buffer, sizeof(buffer));
      if (n > 0) {
        run.out.append(buffer, static_cast<size_t>(n));
        if (!readySeen && onReady && run.out.find(kPtyReady) != std::string::npos) {
          readySeen = true;
          onReady(pid, master);
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
    }
    if (ended) break;
    if (waitpid(pid, &run.status, WNOHANG) == pid) ended = true;
  }
  tcgetattr(master, &run.after);
  close(slave);
  close(master);
  return run;
}

void SayPtyReady() {
  (void)!write(STDOUT_FILENO, kPtyReady, sizeof(kPtyReady) - 1);
}

}  // namespace lirvax::test
