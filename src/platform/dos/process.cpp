// The program's path, environment, command search and child processes.
#include "platform/dos/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lirvax {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

DosError StartError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kDosFileNotFound;
    case ENOMEM:
      return 8;  // not enough memory
    case E2BIG:
      return 10;  // bad environment
    case ENOEXEC:
    case ELIBBAD:
      return 11;  // bad format
    default:
      return DosErrorFromErrno(err);
  }
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// A child that left the terminal to another process group (a shell that
// ended without giving it back) must not leave the program in the
// background, where its next write to the terminal would stop it.
void TakeTerminalBack(pid_t foreground) {
  if (foreground < 0 || foreground != getpgrp()) return;
  if (tcgetpgrp(STDIN_FILENO) == foreground) return;
  sigset_t ttou, was;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &was);
  tcsetpgrp(STDIN_FILENO, foreground);
  sigprocmask(SIG_SETMASK, &was, nullptr);
}

}  // namespace

const std::string& HostProgramPath() {
  static const std::string path = DosExecutablePath();
  return path;
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::string HostFindProgram(const std::string& word, const std::string& pathValue) {
  if (word.empty()) return std::string();
  if (word.find('/') != std::string::npos) return IsExecutableFile(word) ? word : std::string();
  size_t start = 0;
  while (start <= pathValue.size()) {
    size_t end = pathValue.find(':', start);
    if (end == std::string::npos) end = pathValue.size();
    std::string folder = pathValue.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + word;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

DosError HostRunChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, int* exitStatus) {
  if (exitStatus) *exitStatus = 0;
  // The child reports a failed exec through a pipe that closes on exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return StartError(errno);
  // The terminal's foreground group before the child: an interactive shell
  // may take the terminal for a group of its own.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  if (args.empty()) argv.insert(argv.begin(), const_cast<char*>(program.c_str()));
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    (void)close(report[0]);
    (void)close(report[1]);
    return StartError(err);
  }
  if (pid == 0) {
    // The program blocks nothing; the child starts with nothing blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    (void)close(report[0]);
    execve(program.c_str(), argv.data(), envp.data());
    int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  (void)close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  (void)close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  TakeTerminalBack(foreground);
  if (got == static_cast<ssize_t>(sizeof err)) return StartError(err);
  if (exitStatus) {
    if (WIFEXITED(status))
      *exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      *exitStatus = 128 + WTERMSIG(status);
  }
  return kDosOk;
}

uint16_t HostAvailableKilobytes() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize <= 0) return 0;
  unsigned long long kb = static_cast<unsigned long long>(pages) * pageSize / 1024;
  return kb > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(kb);
}

}  // namespace lirvax
