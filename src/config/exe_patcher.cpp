// The ExePatcher.
#include "config/exe_patcher.h"

#include "session/services.h"

namespace lirvax {

// Replaces bytes inside an existing file, located by searching for a pattern backwards from the
// end. A successful Open hands over an object owning one buffer and one open file; FindFromEnd
// leaves the match in Position, which the caller passes to WriteAt. Open's failures go to the
// global OpenError because no object survives to carry them, while later steps overwrite the
// object's Error.
uint16_t OpenError = 0;

std::unique_ptr<ExePatcher> ExePatcher::Open(TextView path, uint8_t dateMode, uint16_t bufferSize) {
  std::unique_ptr<ExePatcher> p(new ExePatcher());
  p->DateMode = dateMode;
  p->Position = 0;
  p->Buffer = nullptr;
  p->Error = 0;
  p->BufferSize = bufferSize;
  if (bufferSize < kMinPatchBuffer || !TryAlloc(p->Buffer, bufferSize)) {
    OpenError = 8;
    // Keeps the destructor's Close from touching a file that was not opened.
    p->closed_ = true;
    return nullptr;
  }
  OpenError = static_cast<uint16_t>(PatchFileOpen(path, p->PatchFile));
  if (OpenError != 0) {
    ReleaseAlloc(p->Buffer, p->BufferSize);
    p->closed_ = true;
    return nullptr;
  }
  p->FileStamp = PatchFileDosStamp(p->PatchFile);
  return p;
}

bool ExePatcher::ReadWindow(int64_t at, size_t want, size_t& got) {
  got = 0;
  DosError e = PatchFileSeek(PatchFile, at);
  if (e == kDosOk) e = PatchFileRead(PatchFile, Buffer, want, got);
  Error = e == kDosOk ? 0 : static_cast<uint16_t>(kPatchErrorOffset + e);
  return e == kDosOk;
}

bool ExePatcher::FindFromEnd(const uint8_t* pattern, uint16_t length, int64_t skipAtEnd) {
  Error = 0;
  // A pattern as long as the buffer leaves no step to move by: it is looked
  // for in the last window only.
  const size_t step = length < BufferSize ? BufferSize - length : 0;
  int64_t size = 0;
  if (DosError e = PatchFileSize(PatchFile, size); e != kDosOk) {
    Error = static_cast<uint16_t>(kPatchErrorOffset + e);
    return false;
  }
  // Position is the file offset of Buffer[0] throughout the search.
  Position = size - skipAtEnd - BufferSize;
  if (Position < 0) Position = 0;
  size_t got = 0;
  if (!ReadWindow(Position, BufferSize, got)) return false;
  uint16_t found = FindBytes(Buffer, static_cast<uint16_t>(got), pattern, length);
  while (found == kNotFound && Position > 0 && step > 0) {
    // The first length bytes become the end of the next window, so that a
    // pattern across the border is seen whole.
    MoveBytes(Buffer, Buffer + step, length);
    // With a 4096-byte buffer, a 16-byte pattern and a 10000-byte file, windows start at 5904,
    // 1824 and 0; the last reads just 1824 new bytes.
    int64_t want = static_cast<int64_t>(step) < Position ? static_cast<int64_t>(step) : Position;
    Position -= want;
    if (!ReadWindow(Position, static_cast<size_t>(want), got)) return false;
    // A short first stretch would leave a gap before the carried bytes, so they are moved up
    // against it.
    if (got < step) MoveBytes(Buffer + step, Buffer + got, length);
    if (got > 0) found = FindBytes(Buffer, static_cast<uint16_t>(got + length), pattern, length);
  }
  if (found == kNotFound) return false;
  // Turns the offset within the window into a file offset; after a failed search Position is
  // merely a window start, so the result must be checked first.
  Position += found;
  return true;
}

void ExePatcher::WriteAt(int64_t position, const uint8_t* data, uint16_t count) {
  DosError e = PatchFileSeek(PatchFile, position);
  if (e == kDosOk) {
    size_t written = 0;
    e = PatchFileWrite(PatchFile, data, count, written);
    if (e == kDosOk && written < count) e = kDosWriteError;
  }
  Error = e == kDosOk ? 0 : static_cast<uint16_t>(kPatchErrorOffset + e);
}

uint16_t ExePatcher::TakeError() {
  uint16_t e = Error;
  Error = 0;
  return e;
}

void ExePatcher::Close() {
  if (closed_) return;
  closed_ = true;
  ReleaseAlloc(Buffer, BufferSize);
  PatchStamp stamp = PatchStamp::System;
  switch (DateMode) {
    case KeepStamp:
      stamp = PatchStamp::Keep;
      break;
    case StampToday:
      stamp = PatchStamp::Today;
      break;
    default:
      break;
  }
  // Replaces any earlier Error, without the 10000 offset, so a write's error must be taken before
  // closing.
  Error = static_cast<uint16_t>(PatchFileClose(PatchFile, stamp));
}

ExePatcher::~ExePatcher() {
  Close();
}

}  // namespace lirvax
