// A file opened to overwrite bytes in place, with its date and time kept or
// set on closing: the service under the saving of the settings into the
// program's own executable.
//
// Linux refuses to open a running executable for writing (ETXTBSY). Such a
// file is opened for reading, and the first write that changes its bytes
// makes a copy beside it (same folder, a hidden temporary name) that takes
// the writes. Closing gives the copy the old file's mode, owner and group
// (see PatchCopyOwnership) and the date asked for, flushes it to disk and
// renames it over the old file, so that the file at the path is at every
// moment either the old executable or the new one, never a half-written
// one. When any of this fails the copy is removed and the old file stays
// as it was. The running program goes on from the old file, which the
// system keeps until it ends. A copy does not carry extended attributes
// (file capabilities, ACLs) or further hard links of the old file.
//
// Every service returns a DOS error number (0 = done), as dos.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/counted_string.h"
#include "platform/dos/dos.h"

namespace lirvax {

struct PatchFile {
  int fd = -1;      // the file itself (read only while it is being executed)
  int copyFd = -1;  // the copy that takes the writes, once made
  bool executing = false;
  std::string path;      // the file's Linux path
  std::string copyPath;  // the copy's, once made
  int64_t position = 0;
  // What the file was when it was opened.
  uint32_t mode = 0;
  uint32_t owner = 0, group = 0;
  int64_t accessSec = 0, accessNsec = 0;
  int64_t modifySec = 0, modifyNsec = 0;
};

// What closing does to the file's date and time.
enum class PatchStamp {
  Keep,    // the date and time it had when it was opened, to the nanosecond
  Today,   // the time of day it had, with today's date
  System,  // left to the system (the time of the last write)
};

// What the copy of a running executable keeps of the file it replaces,
// decided from the file's owner and mode, the error of giving the copy the
// file's owner and group (0 when it was given) and the copy's own owner
// (the caller). The owner is always kept: a program must not change hands
// by being saved, so a caller who does not own the file and may not give
// it away is refused (refused holds the error). A caller who owns the file
// but is no member of its group may not give that group (EPERM): the copy
// then keeps the caller's group, and the mode loses group-write and
// set-group-ID, which were meant for the other group.
struct PatchOwnership {
  DosError refused = kDosOk;
  bool groupKept = true;
  uint32_t mode = 0;  // permission bits for the copy
};
PatchOwnership PatchCopyOwnership(uint32_t fileOwner, uint32_t fileMode, int chownError,
                                  uint32_t copyOwner);

// Opens a regular file for reading and writing (DOS name rules).
[[nodiscard]] DosError PatchFileOpen(TextView name, PatchFile& file);
[[nodiscard]] DosError PatchFileSize(PatchFile& file, int64_t& size);
[[nodiscard]] DosError PatchFileSeek(PatchFile& file, int64_t position);
// Reads up to size bytes at the position, which advances; fewer at the end
// of the file is not an error.
[[nodiscard]] DosError PatchFileRead(PatchFile& file, void* buffer, size_t size, size_t& got);
// Writes size bytes at the position, which advances; written says how many
// were stored when it fails part way (a full disk: 101).
[[nodiscard]] DosError PatchFileWrite(PatchFile& file, const void* data, size_t size,
                                      size_t& written);
// The packed DOS date and time (FAT format, date in the high 16 bits) the
// file had when it was opened, local time.
uint32_t PatchFileDosStamp(const PatchFile& file);
// Sets the date and time, replaces the file by its copy when there is one,
// and closes it. Returns the first error.
DosError PatchFileClose(PatchFile& file, PatchStamp stamp);

}  // namespace lirvax
