// Files patched in place, or through a copy renamed over a running
// executable.
#include "platform/dos/patch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/host/host.h"

namespace lirvax {

namespace {

DosError WriteError(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG || err == EIO) return kDosWriteError;
  return DosErrorFromErrno(err);
}

DosError ReadError(int err) {
  if (err == EIO) return kDosReadError;
  return DosErrorFromErrno(err);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void DropCopy(PatchFile& file) {
  if (file.copyFd >= 0) (void)close(file.copyFd);
  file.copyFd = -1;
  if (!file.copyPath.empty()) (void)unlink(file.copyPath.c_str());
  file.copyPath.clear();
}

// Makes the copy beside the file, holding all of its bytes.
DosError MakeCopy(PatchFile& file) {
  std::string pattern = FolderOf(file.path) + "/." + NameOf(file.path) + ".save-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return WriteError(errno);
  file.copyFd = fd;
  file.copyPath = name.data();
  uint8_t block[65536];
  int64_t at = 0;
  for (;;) {
    ssize_t got = pread(file.fd, block, sizeof block, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      DosError e = ReadError(errno);
      DropCopy(file);
      return e;
    }
    if (got == 0) break;
    ssize_t done = 0;
    while (done < got) {
      ssize_t n = pwrite(fd, block + done, static_cast<size_t>(got - done), at + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        DosError e = n < 0 ? WriteError(errno) : kDosWriteError;
        DropCopy(file);
        return e;
      }
      done += n;
    }
    at += got;
  }
  return kDosOk;
}

// The times closing gives the file; false when the system's are to stay.
bool StampTimes(const PatchFile& file, PatchStamp stamp, timespec times[2]) {
  times[0].tv_sec = static_cast<time_t>(file.accessSec);
  times[0].tv_nsec = static_cast<long>(file.accessNsec);
  switch (stamp) {
    case PatchStamp::Keep:
      times[1].tv_sec = static_cast<time_t>(file.modifySec);
      times[1].tv_nsec = static_cast<long>(file.modifyNsec);
      return true;
    case PatchStamp::Today: {
      time_t was = static_cast<time_t>(file.modifySec);
      time_t now = time(nullptr);
      tm old{}, today{};
      localtime_r(&was, &old);
      localtime_r(&now, &today);
      today.tm_hour = old.tm_hour;
      today.tm_min = old.tm_min;
      today.tm_sec = old.tm_sec;
      today.tm_isdst = -1;
      times[1].tv_sec = mktime(&today);
      times[1].tv_nsec = static_cast<long>(file.modifyNsec);
      return true;
    }
    case PatchStamp::System:
      return false;
  }
  return false;
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);  // best effort: the file itself was synced before the rename
  (void)close(fd);
}

}  // namespace

PatchOwnership PatchCopyOwnership(uint32_t fileOwner, uint32_t fileMode, int chownError,
                                  uint32_t copyOwner) {
  PatchOwnership out;
  out.mode = fileMode & 07777;
  if (chownError == 0) return out;
  if (chownError == EPERM && copyOwner == fileOwner) {
    // The caller owns the file but may not give its group: the copy keeps
    // the caller's, and the rights meant for the file's group are not
    // handed to it.
    out.mode &= ~static_cast<uint32_t>(S_IWGRP | S_ISGID);
    out.groupKept = false;
    return out;
  }
  out.refused = DosErrorFromErrno(chownError);
  return out;
}

namespace {

// Gives the copy the file's owner, group, mode and date (as
// PatchCopyOwnership decides), and renames it over the file.
DosError ReplaceByCopy(PatchFile& file, PatchStamp stamp) {
  const int chownError = fchown(file.copyFd, file.owner, file.group) == 0 ? 0 : errno;
  struct stat copy;
  if (fstat(file.copyFd, &copy) != 0) return DosErrorFromErrno(errno);
  const PatchOwnership ownership =
      PatchCopyOwnership(file.owner, file.mode, chownError, static_cast<uint32_t>(copy.st_uid));
  if (ownership.refused != kDosOk) return ownership.refused;
  if (fchmod(file.copyFd, ownership.mode) != 0) return DosErrorFromErrno(errno);
  timespec times[2];
  if (StampTimes(file, stamp, times) && futimens(file.copyFd, times) != 0)
    return DosErrorFromErrno(errno);
  if (fsync(file.copyFd) != 0) return WriteError(errno);
  int fd = file.copyFd;
  file.copyFd = -1;
  if (close(fd) != 0 && errno != EINTR) return WriteError(errno);
  if (rename(file.copyPath.c_str(), file.path.c_str()) != 0) return DosErrorFromErrno(errno);
  file.copyPath.clear();
  SyncFolder(FolderOf(file.path));
  return kDosOk;
}

}  // namespace

DosError PatchFileOpen(TextView name, PatchFile& file) {
  HostBusyScope busy;
  file = PatchFile{};
  std::string path;
  if (DosError e = DosResolveName(name, path); e != kDosOk) return e;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  bool executing = false;
  if (fd < 0 && errno == ETXTBSY) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    executing = true;
  }
  if (fd < 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno);
    // DOS tells a missing file from a missing folder on the way.
    struct stat folder;
    bool folderThere = stat(FolderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
    return folderThere ? kDosFileNotFound : kDosPathNotFound;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    (void)close(fd);
    return kDosAccessDenied;
  }
  file.fd = fd;
  file.executing = executing;
  file.path = path;
  file.mode = st.st_mode;
  file.owner = st.st_uid;
  file.group = st.st_gid;
  file.accessSec = st.st_atim.tv_sec;
  file.accessNsec = st.st_atim.tv_nsec;
  file.modifySec = st.st_mtim.tv_sec;
  file.modifyNsec = st.st_mtim.tv_nsec;
  return kDosOk;
}

DosError PatchFileSize(PatchFile& file, int64_t& size) {
  HostBusyScope busy;
  size = 0;
  int fd = file.copyFd >= 0 ? file.copyFd : file.fd;
  if (fd < 0) return kDosInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0) return ReadError(errno);
  size = static_cast<int64_t>(st.st_size);
  return kDosOk;
}

DosError PatchFileSeek(PatchFile& file, int64_t position) {
  if (file.fd < 0) return kDosInvalidHandle;
  if (position < 0) return kDosAccessDenied;
  file.position = position;
  return kDosOk;
}

DosError PatchFileRead(PatchFile& file, void* buffer, size_t size, size_t& got) {
  HostBusyScope busy;
  got = 0;
  int fd = file.copyFd >= 0 ? file.copyFd : file.fd;
  if (fd < 0) return kDosInvalidHandle;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < size) {
    ssize_t n = pread(fd, bytes + got, size - got, file.position + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadError(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  file.position += static_cast<int64_t>(got);
  return kDosOk;
}

DosError PatchFileWrite(PatchFile& file, const void* data, size_t size, size_t& written) {
  HostBusyScope busy;
  written = 0;
  if (file.fd < 0) return kDosInvalidHandle;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (file.executing && file.copyFd < 0) {
    // Bytes that are already there need no copy: a save without changes
    // leaves the running executable's file untouched.
    std::vector<uint8_t> current(size);
    size_t got = 0;
    int64_t at = file.position;
    DosError e = PatchFileRead(file, current.data(), size, got);
    file.position = at;
    if (e != kDosOk) return e;
    if (got == size && (size == 0 || std::memcmp(current.data(), bytes, size) == 0)) {
      written = size;
      file.position += static_cast<int64_t>(size);
      return kDosOk;
    }
    if (DosError c = MakeCopy(file); c != kDosOk) return c;
  }
  int fd = file.copyFd >= 0 ? file.copyFd : file.fd;
  while (written < size) {
    ssize_t n =
        pwrite(fd, bytes + written, size - written, file.position + static_cast<int64_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      DosError e = WriteError(errno);
      file.position += static_cast<int64_t>(written);
      return e;
    }
    if (n == 0) break;
    written += static_cast<size_t>(n);
  }
  file.position += static_cast<int64_t>(written);
  return written == size ? kDosOk : kDosWriteError;
}

uint32_t PatchFileDosStamp(const PatchFile& file) {
  time_t t = static_cast<time_t>(file.modifySec);
  tm parts{};
  localtime_r(&t, &parts);
  int year = parts.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // the earliest date DOS can hold
  if (year > 2107) year = 2107;
  uint32_t date =
      static_cast<uint32_t>((year - 1980) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
  uint32_t timeOfDay =
      static_cast<uint32_t>(parts.tm_hour << 11 | parts.tm_min << 5 | parts.tm_sec / 2);
  return date << 16 | timeOfDay;
}

DosError PatchFileClose(PatchFile& file, PatchStamp stamp) {
  HostBusyScope busy;
  if (file.fd < 0) return kDosInvalidHandle;
  DosError result = kDosOk;
  if (file.copyFd >= 0) {
    result = ReplaceByCopy(file, stamp);
    DropCopy(file);  // removes the copy when the replacement failed
  } else {
    // The stamp is set before closing, so that the close cannot undo it.
    timespec times[2];
    if (StampTimes(file, stamp, times) && !file.executing && futimens(file.fd, times) != 0)
      result = DosErrorFromErrno(errno);
  }
  int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0 && errno != EINTR && result == kDosOk) result = WriteError(errno);
  return result;
}

}  // namespace lirvax
