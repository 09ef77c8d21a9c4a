// Appended records, the wall clock and file reads for the journal
// (append_file.h).
#include "platform/dos/append_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lirvax {

std::string AppendRecord(const std::string& path, std::string_view record) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return std::strerror(errno);
  std::string failure;
  ssize_t wrote;
  do {
    wrote = write(fd, record.data(), record.size());
  } while (wrote < 0 && errno == EINTR);
  if (wrote < 0) {
    failure = std::strerror(errno);
  } else if (static_cast<size_t>(wrote) != record.size()) {
    failure =
        "short write: " + std::to_string(wrote) + " of " + std::to_string(record.size()) + " bytes";
  }
  // A close can be the first to report a write that did not reach a
  // network file system.
  if (close(fd) != 0 && failure.empty() && errno != EINTR) failure = std::strerror(errno);
  return failure;
}

std::string WallClockIso8601() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[40];
  const size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  snprintf(stamp + n, sizeof stamp - n, ".%03ld%c%02ld:%02ld", now.tv_nsec / 1000000L,
           offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return stamp;
}

namespace {

bool HasParentPart(const std::string& path) {
  for (size_t at = path.find(".."); at != std::string::npos; at = path.find("..", at + 1)) {
    if ((at == 0 || path[at - 1] == '/') && (at + 2 == path.size() || path[at + 2] == '/'))
      return true;
  }
  return false;
}

}  // namespace

std::string AbsolutePathOf(const std::string& path) {
  std::string joined;
  if (!path.empty() && path[0] == '/') {
    joined = path;
  } else {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return "";
      cwd.resize(cwd.size() * 2);
    }
    joined = std::string(cwd.data()) + "/" + path;
  }
  // ".." after a link to a folder leads out of the folder the link names,
  // not back beside the link: a path with ".." in it is folded only once
  // its folder has been resolved by the file system, and as written only
  // when that folder is gone. Its last part is never followed.
  if (HasParentPart(joined)) {
    const size_t slash = joined.find_last_of('/');
    std::string folder = slash == 0 ? std::string("/") : joined.substr(0, slash);
    std::string last = joined.substr(slash + 1);
    if (last == "." || last == "..") {
      folder = joined;
      last.clear();
    }
    if (char* real = realpath(folder.c_str(), nullptr)) {
      joined = std::string(real) + (last.empty() ? "" : "/" + last);
      free(real);
    }
  }
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string ReadFileInPieces(const std::string& path, bool regularOnly,
                             const std::function<void(const uint8_t*, size_t)>& piece) {
  // With regularOnly, O_NONBLOCK: opening a fifo nobody writes to must not
  // hang before the kind of file is known; it is cleared again for the
  // reads. Without it a fifo is waited for, as any reader waits: opened
  // without a writer it would read as empty at once.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0));
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  std::string failure;
  if (fstat(fd, &st) != 0) {
    failure = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    failure = std::strerror(EISDIR);
  } else if (regularOnly && !S_ISREG(st.st_mode)) {
    failure = "not a regular file";
  }
  if (failure.empty()) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      piece(buffer.data(), static_cast<size_t>(got));
    }
  }
  (void)close(fd);  // read only: nothing of ours to lose
  return failure;
}

}  // namespace lirvax
