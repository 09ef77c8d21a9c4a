// DOS services on Linux: files with DOS error numbers, the current directory,
// free disk space, the executable's path.
//
// Every file service returns a DOS error number (0 = done), mapped once from
// errno in one table: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 6 invalid handle, 15 invalid drive, 100 disk read
// error, 101 disk write error, 150 write-protected, 152 drive not ready.
// Names resolve as DOS resolves them: "\" and "/" both separate
// directories; "C:\X" is /X and "C:X" is X in the current folder; another
// drive letter is error 15; when the exact name does not exist, a
// case-insensitive match in its folder is used.
//
// Names, not contents, are translated at this boundary. The program's texts
// are CP437; Linux names are mostly UTF-8. A Linux name (a listed file, a
// component of the current directory or of the executable's path) that is
// well-formed UTF-8 and whose every character CP437 has reaches the program
// as CP437 bytes; any other name (not UTF-8, or holding a character such as
// a CJK one) reaches it as its own bytes. A name the program hands over
// (open, create, read, rename, delete, listing a folder) is resolved one
// component at a time: its UTF-8 form when that exists, else its own bytes
// when they exist (so an untranslated name still opens by them), else the
// case-insensitive match, comparing each entry of the folder as the
// program sees it; a name that exists in none of these ways is created in
// its UTF-8 form. Two Linux names that the program sees alike (a UTF-8 "é"
// and a lone byte 0x82) reach the UTF-8 one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/counted_string.h"
#include "platform/host/clock.h"

namespace lirvax {

using DosError = int;
inline constexpr DosError kDosOk = 0;
inline constexpr DosError kDosFileNotFound = 2;
inline constexpr DosError kDosPathNotFound = 3;
inline constexpr DosError kDosTooManyFiles = 4;
inline constexpr DosError kDosAccessDenied = 5;
inline constexpr DosError kDosInvalidHandle = 6;
inline constexpr DosError kDosInvalidDrive = 15;
inline constexpr DosError kDosNotSameDevice = 17;  // a rename to another file system
inline constexpr DosError kDosReadError = 100;
inline constexpr DosError kDosWriteError = 101;
inline constexpr DosError kDosWriteProtected = 150;
inline constexpr DosError kDosDriveNotReady = 152;

// Maps errno to a DOS error number.
DosError DosErrorFromErrno(int err);

// Resolves a DOS-style name to a Linux path (drive, separators, UTF-8
// form, case).
// Returns kDosOk and the path, or the error.
[[nodiscard]] DosError DosResolveName(TextView name, std::string& path);

// Forgets what the services keep between calls: the open mode back to
// read/write, no armed fault, no last read error, no free-space figure
// (the test bring-up calls it for every case).
void DosReset();

// The program-wide open mode for existing files.
enum class OpenMode { ReadOnly, ReadWrite };
void DosSetOpenMode(OpenMode mode);
OpenMode DosGetOpenMode();

// A file handle; -1 when not open.
struct DosFile {
  int fd = -1;
};
[[nodiscard]] DosError DosOpen(TextView name, DosFile& file);    // with the open mode
[[nodiscard]] DosError DosCreate(TextView name, DosFile& file);  // truncates or creates
[[nodiscard]] DosError DosRead(DosFile& file, void* buffer, size_t size, size_t& got);
[[nodiscard]] DosError DosWrite(DosFile& file, const void* buffer, size_t size);
[[nodiscard]] DosError DosSeek(DosFile& file, int64_t position);
[[nodiscard]] DosError DosFileSize(DosFile& file, int64_t& size);
// A close can be the first to report a write that did not reach the disk
// (a network share, a full disk): callers that wrote look at it; callers
// that only read say so with (void).
[[nodiscard]] DosError DosClose(DosFile& file);
// For tests of what a failed close does to a caller (a network share that
// reports a lost write only then): the next DosClose closes its file and
// returns error (kDosOk: no fault).
void DosFailNextClose(DosError error);
// The host's text for the error of the last read that failed ("Input/output
// error"), for the boxes that report it.
std::string DosLastReadErrorText();
// For tests of a read that fails (a bad sector, a network share that
// drops): reads of the file name (by its device and inode, so however it is
// opened) that start at or beyond byte from fail with the errno err, until
// the next call; an empty name ends the fault.
void DosFailReadsOf(TextView name, int err, int64_t from);

// Renames a file; never replaces one: an existing target (by the DOS
// rules, so "1234.LIS" exists while 1234.lis does) is error 5. A missing
// source is error 2 (3 when its folder is missing); a target on another
// file system is error 17.
[[nodiscard]] DosError DosRename(TextView from, TextView to);
// Moves a file to another file system (where DosRename answers 17) without
// ever replacing one: an existing target is error 5 and nothing is copied;
// otherwise the file is copied into the target's folder under a temporary
// name, flushed to its disk, renamed to the target (never replacing), and
// only then removed at its old place. On any failure (a full or
// write-protected target, a read error) the temporary copy is removed, the
// source stays, and the error is returned.
[[nodiscard]] DosError DosMoveAcross(TextView from, TextView to);
// Reads the start of a regular file, at most maxBytes of it, into bytes;
// the file is opened for reading whatever the open mode. Anything but a
// regular file (a folder, a fifo or a device, which could block or never
// end) is error 5. A read that fails partway returns its error, with bytes
// holding what was read before it; bytes is empty after any other error.
[[nodiscard]] DosError DosReadFile(TextView name, size_t maxBytes, std::vector<uint8_t>& bytes);
// Deletes a file (a folder is error 5).
[[nodiscard]] DosError DosDelete(TextView name);
// True when both names resolve to one existing file (the same device and
// inode, so also through a hard or symbolic link).
bool DosSameFile(TextView a, TextView b);
// Date and time of the last change of an open file, local time.
[[nodiscard]] DosError DosGetFileTime(DosFile& file, DateTime& stamp);

// A file found by DosFindFiles.
struct DosFoundFile {
  std::string name;  // as the program sees it (CP437 or raw bytes; may be longer than 8.3)
  int64_t size = 0;
  DateTime modified;  // local time
};
// Lists the ordinary files that match spec: an optional folder (DOS rules,
// as DosResolveName) and a pattern with DOS wildcards, matched ignoring
// case. Folders and names beginning with a dot are never listed. The list
// is sorted by name as the program sees it. An empty list is not an error;
// a missing folder is 3, another drive 15.
[[nodiscard]] DosError DosFindFiles(TextView spec, std::vector<DosFoundFile>& found);
// The DOS wildcard rule for one name: name and pattern split at their last
// dot into a base and an extension, matched part by part; "?" matches one
// character or none at the end of a part, "*" the rest of a part (what
// follows it in that part is ignored). So "*.*" matches every name, with or
// without a dot, and "*" only names without one.
bool DosWildcardMatch(std::string_view pattern, std::string_view name);

// The current directory of the default drive, as the Linux path the
// operator knows ("/home/op/nc"), its names as the program sees them;
// callers cut it to their capacity.
std::string DosCurrentDirectory();
// Free bytes on the current drive (statvfs of the current directory), or -1.
int64_t DosFreeSpace();
// Full path of the running executable (/proc/self/exe), its names as the
// program sees them; the file services resolve it back.
std::string DosExecutablePath();

}  // namespace lirvax
