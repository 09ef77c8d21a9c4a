// The ExePatcher: opens a file, finds a byte pattern in it by reading
// windows from the end of the file towards its start, overwrites bytes at a
// position, and on closing gives the file the date and time it wants. The
// parameter screen uses it to write the settings image over its copy in the
// program's own executable.
//
// Errors are values: OpenError holds the error of the latest Open (8 when
// the buffer is below 512 bytes or cannot be had, else the DOS error of
// opening: 2 not found, 5 access denied ...); Error holds that of the last
// FindFromEnd or WriteAt step, 10000 + the DOS error of a failing seek, read
// or write (10101 for a write that stored fewer bytes than asked), and after
// Close the DOS error of closing.
//
// A running executable cannot be opened for writing on Linux: the file
// service then writes to a copy and renames it over the file on Close (see
// platform/dos/patch_file.h), so the program's file is never half-written.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/counted_string.h"
#include "platform/dos/patch_file.h"

namespace lirvax {

enum DateMode : uint8_t {
  KeepStamp = 0,   // the date and time the file had when it was opened
  StampToday = 1,  // its time of day with today's date
  StampNow = 2,    // left to the system: the time of the write (any other value too)
};

inline constexpr uint16_t kMinPatchBuffer = 512;
inline constexpr uint16_t kPatchErrorOffset = 10000;

extern uint16_t OpenError;

class ExePatcher {
 public:
  // Yields no object when the buffer size is below 512, the buffer cannot
  // be allocated or the file cannot be opened; nothing is then allocated or
  // open.
  static std::unique_ptr<ExePatcher> Open(TextView path, uint8_t dateMode, uint16_t bufferSize);

  // Searches the file from the end: windows of BufferSize bytes overlapping
  // by length bytes, the first one ending skipAtEnd bytes before the end.
  // Within a window the occurrence nearest its start wins; between windows
  // the one nearest the end of the file. True when found (FoundPosition).
  bool FindFromEnd(const uint8_t* pattern, uint16_t length, int64_t skipAtEnd);
  // The position found, or 0 while Error is not 0.
  int64_t FoundPosition() const { return Error != 0 ? 0 : Position; }
  // Overwrites count bytes at position.
  void WriteAt(int64_t position, const uint8_t* data, uint16_t count);
  // Returns Error and clears it.
  uint16_t TakeError();

  // Frees the buffer, sets the date and time by DateMode and closes the
  // file; the destructor does it when it has not been done.
  void Close();
  virtual ~ExePatcher();

  ExePatcher(const ExePatcher&) = delete;
  ExePatcher& operator=(const ExePatcher&) = delete;

  lirvax::PatchFile PatchFile;
  uint32_t FileStamp = 0;  // packed DOS date and time, read after opening
  int64_t Position = 0;
  uint16_t BufferSize = 0;
  uint8_t DateMode = KeepStamp;
  uint16_t Error = 0;
  uint8_t* Buffer = nullptr;

 private:
  ExePatcher() = default;
  bool ReadWindow(int64_t at, size_t want, size_t& got);
  bool closed_ = false;
};

}  // namespace lirvax
