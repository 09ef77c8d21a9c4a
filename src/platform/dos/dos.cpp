// DOS file services on Linux: name resolution with DOS rules, files with DOS
// error numbers, the current directory, free space and the executable path.
//
// Names are translated here and nowhere else: what Linux reports (a listed
// file, the current directory, the executable's path) reaches the program
// through Cp437NameFromLinux one path component at a time, and a name from
// the program goes back through Cp437NameToLinux, with its own bytes and
// then the case-blind match as fallbacks.
#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/cp437.h"

namespace lirvax {
namespace {

// What a failure means to the program depends a little on what it was
// doing: an I/O error is a read error while reading and a write error while
// writing; an errno the table does not know is "access denied" for the name
// services, which is what DOS answers for a refused operation.
enum class DosOperation { Name, Read, Write };

struct ErrnoMapping {
  int err;
  DosError name, read, write;
};

// The one errno table.
const ErrnoMapping kErrnoTable[] = {
    {ENOENT, kDosFileNotFound, kDosFileNotFound, kDosFileNotFound},
    {ENOTDIR, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound},
    {ENAMETOOLONG, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound},
    {ELOOP, kDosPathNotFound, kDosPathNotFound, kDosPathNotFound},
    {EMFILE, kDosTooManyFiles, kDosTooManyFiles, kDosTooManyFiles},
    {ENFILE, kDosTooManyFiles, kDosTooManyFiles, kDosTooManyFiles},
    {EACCES, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EPERM, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EEXIST, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EISDIR, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {ETXTBSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {EBUSY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    {ENOTEMPTY, kDosAccessDenied, kDosAccessDenied, kDosAccessDenied},
    // A rename to another file system: not "access denied", which callers
    // take for "the target exists".
    {EXDEV, kDosNotSameDevice, kDosNotSameDevice, kDosNotSameDevice},
    // A handle open for reading only refuses writes with "access denied".
    {EBADF, kDosInvalidHandle, kDosAccessDenied, kDosAccessDenied},
    {EROFS, kDosWriteProtected, kDosWriteProtected, kDosWriteProtected},
    {ENOSPC, kDosWriteError, kDosWriteError, kDosWriteError},
    {EDQUOT, kDosWriteError, kDosWriteError, kDosWriteError},
    {EFBIG, kDosWriteError, kDosWriteError, kDosWriteError},
    {EIO, kDosDriveNotReady, kDosReadError, kDosWriteError},
    {ENXIO, kDosDriveNotReady, kDosDriveNotReady, kDosDriveNotReady},
    {ENODEV, kDosDriveNotReady, kDosDriveNotReady, kDosDriveNotReady},
    {ENOMEDIUM, kDosDriveNotReady, kDosDriveNotReady, kDosDriveNotReady},
    {ESTALE, kDosDriveNotReady, kDosDriveNotReady, kDosDriveNotReady},
};

DosError MapErrno(int err, DosOperation op) {
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.err != err) continue;
    switch (op) {
      case DosOperation::Name:
        return m.name;
      case DosOperation::Read:
        return m.read;
      case DosOperation::Write:
        return m.write;
    }
  }
  switch (op) {
    case DosOperation::Name:
      return kDosAccessDenied;
    case DosOperation::Read:
      return kDosReadError;
    case DosOperation::Write:
      return kDosWriteError;
  }
  return kDosAccessDenied;
}

// Reads of one file that fail (DosFailReadsOf): its device and inode, the
// offset from which they fail, and the errno they fail with.
struct ReadFault {
  bool armed = false;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t from = 0;
  int err = 0;
};

// Everything the DOS services keep between calls, reset by one assignment
// (DosReset).
struct DosModule {
  OpenMode openMode = OpenMode::ReadWrite;
  // The error the next DosClose reports after closing (DosFailNextClose).
  DosError closeFault = kDosOk;
  // The errno of the last read that failed (DosLastReadErrorText).
  int lastReadErrno = 0;
  ReadFault readFault;
  // DosFreeSpace's last figure and when it was asked of the file system.
  bool freeSpaceCached = false;
  uint64_t freeSpaceAtNs = 0;
  int64_t freeSpaceBytes = -1;
};
DosModule dos;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The entry of folder (a path, "" for the current folder) whose name, as the
// program sees it, equals component (the program's bytes) ignoring case;
// the smallest such name when several do, so the choice does not depend on
// the order of the directory; empty when none. Comparing in the program's
// form serves both kinds of Linux names: a translated one by its CP437
// bytes, an untranslatable one by its own bytes, which is what the program
// was handed for it.
std::string FindIgnoringCase(const std::string& folder, const std::string& component) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::string();
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(component, Cp437NameFromLinux(entry->d_name)) &&
        (best.empty() || best > entry->d_name))
      best = entry->d_name;
  }
  closedir(dir);
  return best;
}

// The Linux name in folder (a resolved path ending in "/", or "") for one
// component of a program's name: its UTF-8 form when that exists, else its
// own bytes when they exist (a name the program was handed untranslated),
// else the name the case-blind match finds, else the UTF-8 form (a file to
// be created, or a name that will report as not found).
std::string LinuxComponent(const std::string& folder, const std::string& component) {
  std::string utf8 = Cp437NameToLinux(component);
  if (Exists(folder + utf8)) return utf8;
  if (utf8 != component && Exists(folder + component)) return component;
  std::string match = FindIgnoringCase(folder, component);
  return match.empty() ? utf8 : match;
}

// A Linux path as the program sees it, component by component, so that one
// untranslatable folder name leaves the others readable.
std::string ProgramPath(const std::string& path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    out += Cp437NameFromLinux(std::string_view(path).substr(pos, end - pos));
    if (end < path.size()) out += '/';
    pos = end + 1;
  }
  return out;
}

// Tells "file not found" from "path not found" after ENOENT: DOS answers 3
// when a folder on the way is missing.
DosError NotFoundError(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return kDosFileNotFound;
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kDosFileNotFound;
  return kDosPathNotFound;
}

DosError NameError(int err, const std::string& path) {
  if (err == ENOENT) return NotFoundError(path);
  return MapErrno(err, DosOperation::Name);
}

// Opens path with flags; refuses what is not an ordinary file (a folder, a
// device or a FIFO, which would block), as DOS refuses to open a directory.
DosError OpenRegular(const std::string& path, int flags, DosFile& file) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return NameError(errno, path);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)close(fd);
    return kDosAccessDenied;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  file.fd = fd;
  return kDosOk;
}

}  // namespace

DosError DosErrorFromErrno(int err) {
  return MapErrno(err, DosOperation::Name);
}

DosError DosResolveName(TextView name, std::string& path) {
  std::string text(name.AsStringView());
  // Trailing blanks are never part of a DOS name (listed names are padded).
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.find('\0') != std::string::npos) return kDosPathNotFound;
  if (text.size() >= 2 && text[1] == ':' && FoldCase(text[0]) >= 'A' && FoldCase(text[0]) <= 'Z') {
    if (FoldCase(text[0]) != 'C') return kDosInvalidDrive;
    text.erase(0, 2);
    if (text.empty()) text = ".";
  }
  if (text.empty()) return kDosFileNotFound;
  std::replace(text.begin(), text.end(), '\\', '/');

  // Component by component, as LinuxComponent finds it.
  std::string resolved;
  size_t pos = 0;
  if (text[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string component = text.substr(pos, end - pos);
    bool last = end == text.size();
    if (!component.empty()) {
      if (component == "." || component == "..")
        resolved += component;
      else
        resolved += LinuxComponent(resolved, component);
      if (!last) resolved += '/';
    } else if (!last && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    pos = end + 1;
  }
  if (resolved.empty()) resolved = ".";
  path = resolved;
  return kDosOk;
}

void DosReset() {
  dos = DosModule{};
}

void DosSetOpenMode(OpenMode mode) {
  dos.openMode = mode;
}
OpenMode DosGetOpenMode() {
  return dos.openMode;
}

DosError DosOpen(TextView name, DosFile& file) {
  HostBusyScope busy;
  file.fd = -1;
  std::string path;
  if (DosError e = DosResolveName(name, path); e != kDosOk) return e;
  int flags = 0;
  switch (dos.openMode) {
    case OpenMode::ReadOnly:
      flags = O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags = O_RDWR;
      break;
  }
  return OpenRegular(path, flags, file);
}

DosError DosCreate(TextView name, DosFile& file) {
  HostBusyScope busy;
  file.fd = -1;
  std::string path;
  if (DosError e = DosResolveName(name, path); e != kDosOk) return e;
  return OpenRegular(path, O_RDWR | O_CREAT | O_TRUNC, file);
}

DosError DosRead(DosFile& file, void* buffer, size_t size, size_t& got) {
  HostBusyScope busy;
  got = 0;
  if (file.fd < 0) return kDosInvalidHandle;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (dos.readFault.armed) {
    struct stat st;
    if (fstat(file.fd, &st) == 0 && st.st_dev == dos.readFault.device &&
        st.st_ino == dos.readFault.inode && lseek(file.fd, 0, SEEK_CUR) >= dos.readFault.from) {
      dos.lastReadErrno = dos.readFault.err;
      return MapErrno(dos.readFault.err, DosOperation::Read);
    }
  }
  while (got < size) {
    ssize_t n = read(file.fd, bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      dos.lastReadErrno = errno;
      return MapErrno(errno, DosOperation::Read);
    }
    if (n == 0) break;  // end of file: a short read, not an error
    got += static_cast<size_t>(n);
  }
  return kDosOk;
}

DosError DosWrite(DosFile& file, const void* buffer, size_t size) {
  HostBusyScope busy;
  if (file.fd < 0) return kDosInvalidHandle;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(file.fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno, DosOperation::Write);
    }
    if (n == 0) return kDosWriteError;
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

DosError DosSeek(DosFile& file, int64_t position) {
  HostBusyScope busy;
  if (file.fd < 0) return kDosInvalidHandle;
  if (position < 0) return kDosAccessDenied;
  if (lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0)
    return MapErrno(errno, DosOperation::Read);
  return kDosOk;
}

DosError DosFileSize(DosFile& file, int64_t& size) {
  HostBusyScope busy;
  size = 0;
  if (file.fd < 0) return kDosInvalidHandle;
  struct stat st;
  if (fstat(file.fd, &st) != 0) return MapErrno(errno, DosOperation::Read);
  size = static_cast<int64_t>(st.st_size);
  return kDosOk;
}

DosError DosClose(DosFile& file) {
  HostBusyScope busy;
  if (file.fd < 0) return kDosInvalidHandle;
  int fd = file.fd;
  file.fd = -1;
  // The descriptor is gone whatever close() answers; an error here is the
  // last chance to hear of a failed write (a full disk over NFS).
  if (close(fd) != 0 && errno != EINTR) return MapErrno(errno, DosOperation::Write);
  if (dos.closeFault != kDosOk) {
    const DosError fault = dos.closeFault;
    dos.closeFault = kDosOk;
    return fault;
  }
  return kDosOk;
}

void DosFailNextClose(DosError error) {
  dos.closeFault = error;
}

std::string DosLastReadErrorText() {
  return dos.lastReadErrno != 0 ? std::string(strerror(dos.lastReadErrno))
                                : std::string("read error");
}

void DosFailReadsOf(TextView name, int err, int64_t from) {
  dos.readFault = ReadFault{};
  std::string path;
  struct stat st;
  if (name.length == 0 || DosResolveName(name, path) != kDosOk || stat(path.c_str(), &st) != 0)
    return;
  dos.readFault = ReadFault{true, st.st_dev, st.st_ino, from, err};
}

DosError DosReadFile(TextView name, size_t maxBytes, std::vector<uint8_t>& bytes) {
  HostBusyScope busy;
  bytes.clear();
  std::string path;
  if (DosError e = DosResolveName(name, path); e != kDosOk) return e;
  DosFile file;
  if (DosError e = OpenRegular(path, O_RDONLY | O_NOCTTY, file); e != kDosOk) return e;
  constexpr size_t kBlockBytes = 4096;
  DosError result = kDosOk;
  while (bytes.size() < maxBytes) {
    const size_t had = bytes.size();
    const size_t want = std::min(kBlockBytes, maxBytes - had);
    bytes.resize(had + want);
    size_t got = 0;
    result = DosRead(file, bytes.data() + had, want, got);
    bytes.resize(had + got);
    if (result != kDosOk || got < want) break;
  }
  (void)DosClose(file);  // only read: closing cannot lose anything
  return result;
}

std::string DosCurrentDirectory() {
  HostBusyScope busy;
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
  return ProgramPath(buffer.data());
}

// The figure is asked of the file system at most a few times a second: a
// screen that shows it redraws it on every pass of its loop.
constexpr uint64_t kFreeSpaceLifetimeNs = 250'000'000;

int64_t DosFreeSpace() {
  uint64_t now = ClockNowNs();
  if (dos.freeSpaceCached && now >= dos.freeSpaceAtNs &&
      now - dos.freeSpaceAtNs < kFreeSpaceLifetimeNs)
    return dos.freeSpaceBytes;
  HostBusyScope busy;
  struct statvfs st;
  dos.freeSpaceBytes = statvfs(".", &st) != 0
                           ? -1
                           : static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  dos.freeSpaceCached = true;
  dos.freeSpaceAtNs = now;
  return dos.freeSpaceBytes;
}

std::string DosExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::string();
  std::string path(buffer.data(), static_cast<size_t>(n));
  // Once the settings were saved, the file the program was started from has
  // been replaced by its patched copy, and the link names the old file as
  // "... (deleted)": the program's file is the one at the original name.
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    std::string original = path.substr(0, path.size() - kDeleted.size());
    if (Exists(original)) path = original;
  }
  return ProgramPath(path);
}

}  // namespace lirvax

namespace lirvax {
namespace {

// Matches one part (base or extension) by the DOS rule.
bool MatchPart(std::string_view pattern, std::string_view name) {
  size_t n = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '*') return true;
    if (c == '?') {
      if (n < name.size()) ++n;
      continue;
    }
    if (n >= name.size() || FoldCase(c) != FoldCase(name[n])) return false;
    ++n;
  }
  return n == name.size();
}

void SplitAtLastDot(std::string_view s, std::string_view& base, std::string_view& extension) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    extension = std::string_view();
  } else {
    base = s.substr(0, dot);
    extension = s.substr(dot + 1);
  }
}

DateTime LocalStamp(time_t t) {
  tm parts{};
  localtime_r(&t, &parts);
  DateTime d;
  d.year = parts.tm_year + 1900;
  d.month = parts.tm_mon + 1;
  d.day = parts.tm_mday;
  d.dayOfWeek = parts.tm_wday;
  d.hour = parts.tm_hour;
  d.minute = parts.tm_min;
  d.second = parts.tm_sec;
  d.hundredths = 0;
  return d;
}

}  // namespace

bool DosWildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExtension, nameBase, nameExtension;
  SplitAtLastDot(pattern, patternBase, patternExtension);
  SplitAtLastDot(name, nameBase, nameExtension);
  return MatchPart(patternBase, nameBase) && MatchPart(patternExtension, nameExtension);
}

DosError DosFindFiles(TextView spec, std::vector<DosFoundFile>& found) {
  HostBusyScope busy;
  found.clear();
  std::string text(spec.AsStringView());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The folder part ends at the last separator (or after "C:").
  size_t cut = text.find_last_of("\\/");
  size_t drive = (text.size() >= 2 && text[1] == ':') ? 2 : 0;
  size_t patternStart = cut == std::string::npos ? drive : cut + 1;
  std::string folderSpec = text.substr(0, patternStart);
  std::string pattern = text.substr(patternStart);
  if (pattern.empty()) pattern = "*.*";
  std::string folder = ".";
  if (!folderSpec.empty()) {
    // "C:" alone and "\" need no resolution beyond what DosResolveName does.
    std::string spelled = folderSpec;
    if (spelled.size() > 1 && (spelled.back() == '\\' || spelled.back() == '/') &&
        !(spelled.size() == 3 && spelled[1] == ':'))
      spelled.pop_back();
    if (DosError e = DosResolveName(TextView(spelled), folder); e != kDosOk) return e;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return kDosPathNotFound;
    return MapErrno(errno, DosOperation::Name);
  }
  std::string prefix = folder == "/" ? "/" : folder + "/";
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string name = Cp437NameFromLinux(entry->d_name);
    if (!DosWildcardMatch(pattern, name)) continue;
    struct stat st;
    if (stat((prefix + entry->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DosFoundFile f;
    f.name = std::move(name);
    f.size = static_cast<int64_t>(st.st_size);
    f.modified = LocalStamp(st.st_mtime);
    found.push_back(std::move(f));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const DosFoundFile& a, const DosFoundFile& b) { return a.name < b.name; });
  return kDosOk;
}

namespace {

// Copies the whole of in to out; a failed read is a read error, a failed
// write a write error.
DosError CopyDescriptor(int in, int out) {
  std::vector<uint8_t> block(64 * 1024);
  for (;;) {
    ssize_t n = read(in, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno, DosOperation::Read);
    }
    if (n == 0) return kDosOk;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t w = write(out, block.data() + done, static_cast<size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno, DosOperation::Write);
      }
      if (w == 0) return kDosWriteError;
      done += static_cast<size_t>(w);
    }
  }
}

// Renames source to target without ever replacing target (error 5 when it
// exists). A file system without RENAME_NOREPLACE: a hard link refuses an
// existing target just the same, then the old name goes.
DosError RenameNoReplace(const std::string& source, const std::string& target) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return kDosOk;
  if (errno != EINVAL && errno != ENOSYS) return NameError(errno, target);
  if (link(source.c_str(), target.c_str()) != 0) return NameError(errno, target);
  if (unlink(source.c_str()) != 0) {
    int err = errno;
    (void)unlink(target.c_str());
    return NameError(err, source);
  }
  return kDosOk;
}

}  // namespace

DosError DosRename(TextView from, TextView to) {
  HostBusyScope busy;
  std::string source, target;
  if (DosError e = DosResolveName(from, source); e != kDosOk) return e;
  if (DosError e = DosResolveName(to, target); e != kDosOk) return e;
  struct stat st;
  if (lstat(source.c_str(), &st) != 0) return NameError(errno, source);
  return RenameNoReplace(source, target);
}

DosError DosMoveAcross(TextView from, TextView to) {
  HostBusyScope busy;
  std::string source, target;
  if (DosError e = DosResolveName(from, source); e != kDosOk) return e;
  if (DosError e = DosResolveName(to, target); e != kDosOk) return e;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) return kDosAccessDenied;  // nothing is copied over it
  if (stat(source.c_str(), &st) != 0) return NameError(errno, source);
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                     ".lirvax-move-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) return NameError(errno, target);
  DosError result = kDosOk;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) {
    result = NameError(errno, source);
  } else {
    result = CopyDescriptor(in, out);
    (void)close(in);
  }
  // The copy is complete on its disk before the reception file goes: a
  // stick pulled now holds either nothing under the name or the whole file.
  if (result == kDosOk && fchmod(out, st.st_mode & 07777) != 0 && errno != EPERM)
    result = MapErrno(errno, DosOperation::Write);
  if (result == kDosOk && fsync(out) != 0 && errno != EINVAL)
    result = MapErrno(errno, DosOperation::Write);
  if (close(out) != 0 && errno != EINTR && result == kDosOk)
    result = MapErrno(errno, DosOperation::Write);
  if (result == kDosOk) result = RenameNoReplace(temp, target);
  if (result != kDosOk) {
    (void)unlink(temp.c_str());
    return result;
  }
  // Saved; a reception file that cannot be removed stays as a copy, which
  // loses nothing.
  (void)unlink(source.c_str());
  return kDosOk;
}

DosError DosDelete(TextView name) {
  HostBusyScope busy;
  std::string path;
  if (DosError e = DosResolveName(name, path); e != kDosOk) return e;
  if (unlink(path.c_str()) != 0) return NameError(errno, path);
  return kDosOk;
}

bool DosSameFile(TextView a, TextView b) {
  std::string pathA, pathB;
  if (DosResolveName(a, pathA) != kDosOk || DosResolveName(b, pathB) != kDosOk) return false;
  struct stat stA, stB;
  if (stat(pathA.c_str(), &stA) != 0 || stat(pathB.c_str(), &stB) != 0) return false;
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

DosError DosGetFileTime(DosFile& file, DateTime& stamp) {
  HostBusyScope busy;
  if (file.fd < 0) return kDosInvalidHandle;
  struct stat st;
  if (fstat(file.fd, &st) != 0) return MapErrno(errno, DosOperation::Read);
  stamp = LocalStamp(st.st_mtime);
  return kDosOk;
}

}  // namespace lirvax
