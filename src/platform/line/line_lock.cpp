#include "platform/line/line_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/line/line_common.h"

namespace lirvax {

namespace {

struct LockState {
  std::string overrideDir;
  bool overridden = false;
};
LockState gLock;

bool WritableDir(const char* dir) {
  struct stat st {};
  return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0;
}

// The PID a lock file holds: ASCII (the usual "%10d\n"), or -1 when the
// file says nothing readable.
pid_t ReadLockPid(const std::string& file, bool& exists) {
  exists = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  exists = true;
  char text[64] = {};
  ssize_t got = ::read(fd, text, sizeof text - 1);
  (void)::close(fd);
  if (got <= 0) return -1;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || value <= 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<pid_t>(value);
}

// A lock file changed this recently and saying nothing readable may be one
// another program has just made and not written yet (open, then write).
constexpr time_t kLockWriteGraceSeconds = 5;

bool RecentlyChanged(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return false;
  time_t now = time(nullptr);
  return st.st_mtime > now - kLockWriteGraceSeconds;
}

bool ProcessAlive(pid_t pid) {
  return kill(pid, 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string UucpLockDir() {
  if (gLock.overridden) return gLock.overrideDir;
  if (WritableDir("/var/lock")) return "/var/lock";
  if (WritableDir("/run/lock")) return "/run/lock";
  return "";
}

void UucpLockDirOverride(const char* dir) {
  gLock.overridden = dir != nullptr;
  gLock.overrideDir = dir ? dir : "";
}

std::string UucpLockName(const std::string& resolvedPath) {
  size_t slash = resolvedPath.rfind('/');
  return "LCK.." + (slash == std::string::npos ? resolvedPath : resolvedPath.substr(slash + 1));
}

std::string ProcessName(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/comm";
  FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return "";
  char name[64] = {};
  if (!std::fgets(name, sizeof name, f)) name[0] = 0;
  (void)std::fclose(f);
  std::string text(name);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool UucpLockTake(const std::string& resolvedPath, const std::string& shownPath, UucpLock& lock,
                  std::string& reason) {
  lock.file.clear();
  std::string dir = UucpLockDir();
  if (dir.empty()) return true;  // nowhere to put one; flock still guards the device
  std::string file = dir + "/" + UucpLockName(resolvedPath);

  // The lock is written whole to a private file and then linked to its name,
  // so another program never reads a half-written lock, and link() fails if
  // the name exists: taking it is atomic.
  char pidText[16];
  std::snprintf(pidText, sizeof pidText, "%10d\n", static_cast<int>(getpid()));
  std::string temp = dir + "/LTMP." + std::to_string(getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    reason = LineErrorText(temp, errno);
    return false;
  }
  (void)fchmod(fd, 0644);  // readable by every tool whatever the umask
  bool written = ::write(fd, pidText, 11) == 11;
  // A close that fails may have lost what was written (NFS reports there):
  // a lock without its PID on disk would look taken by a program just
  // starting, so it counts as a failed write.
  if (::close(fd) != 0) written = false;
  if (!written) {
    (void)::unlink(temp.c_str());
    reason = LineErrorText(temp, EIO);
    return false;
  }

  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    if (::link(temp.c_str(), file.c_str()) == 0) {
      ok = true;
      break;
    }
    if (errno != EEXIST) {
      reason = LineErrorText(file, errno);
      break;
    }
    bool exists = false;
    pid_t holder = ReadLockPid(file, exists);
    if (!exists) continue;  // removed meanwhile: try again
    if (holder > 0 && ProcessAlive(holder)) {
      std::string name = ProcessName(holder);
      reason = shownPath + " is in use by process " + std::to_string(holder);
      if (!name.empty()) reason += " (" + name + ")";
      break;
    }
    if (holder <= 0 && RecentlyChanged(file)) break;  // being written: in use
    // Stale: its process is gone (or it names none); take it over.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      reason = LineErrorText(file, errno);
      break;
    }
  }
  (void)::unlink(temp.c_str());
  if (ok)
    lock.file = file;
  else if (reason.empty())
    reason = shownPath + " is in use by another program";
  return ok;
}

void UucpLockRelease(UucpLock& lock) {
  if (lock.file.empty()) return;
  bool exists = false;
  // One left behind names a process that is gone: the next taker finds it stale.
  if (ReadLockPid(lock.file, exists) == getpid()) (void)::unlink(lock.file.c_str());
  lock.file.clear();
}

}  // namespace lirvax
