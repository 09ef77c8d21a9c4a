// The binary viewer: menu entry 7.
//
// The page shows 256 bytes from `top`, each row as sixteen hexadecimal pairs
// and sixteen characters; the cursor byte is bright in both. The cache of
// 1,024 bytes is refilled, with one read, only when the page leaves it.
#include "viewer/byte_viewer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/toolkit.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace lirvax {

ByteViewerState ByteViewer;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kGapColumns = 13;  // between the hexadecimal and the character columns
constexpr char kGap[kGapColumns + 1] = "             ";

void CloseFile() {
  if (ByteViewer.file.fd >= 0) (void)DosClose(ByteViewer.file);  // read only
  ByteViewer.file = DosFile{};
}

// The byte at file position p (top <= p <= top + 255, within the cache).
uint8_t ByteAt(int64_t p) {
  const int64_t k = p - ByteViewer.position.cacheStart;
  return (k >= 0 && k < kByteCacheBytes) ? ByteViewer.byteCache[k] : 0;
}

void DrawPage() {
  const ByteViewerState& v = ByteViewer;
  ConsoleGotoXY(1, 9);
  for (int64_t row = 1; row <= kBytePageBytes / kByteRowBytes; ++row) {
    const int64_t base = (row - 1) * kByteRowBytes;
    for (int64_t k = 1; k <= kByteRowBytes; ++k) {
      const int64_t p = v.position.top + base + k - 1;
      const bool cursor = base + k == v.position.cursor;
      if (cursor) ConsoleHighVideo();
      uint8_t field[3] = {' ', ' ', ' '};
      if (p <= v.fileSize) {
        const uint8_t b = ByteAt(p);
        field[0] = static_cast<uint8_t>(kHexDigits[b >> 4]);
        field[1] = static_cast<uint8_t>(kHexDigits[b & 0x0F]);
      }
      ConsoleWrite(TextView(field, sizeof field));
      if (cursor) ConsoleNormVideo();
    }
    ConsoleWrite(TextView(std::string_view(kGap, kGapColumns)));
    for (int64_t k = 1; k <= kByteRowBytes; ++k) {
      const int64_t p = v.position.top + base + k - 1;
      const bool cursor = base + k == v.position.cursor;
      if (cursor) ConsoleHighVideo();
      const uint8_t glyph = p <= v.fileSize ? ByteGlyph(ByteAt(p)) : ' ';
      ViewerWriteGlyphs(TextView(&glyph, 1));
      if (cursor) ConsoleNormVideo();
    }
    ConsoleWriteLn();
  }
}

void DrawStatus(TextView name) {
  const ByteViewerState& v = ByteViewer;
  ViewerDrawStatus(name, kCursorPositionMessage, std::max<int64_t>(v.fileSize, 1),
                   v.position.top + v.position.cursor - 1);
}

void ReadAndApplyKey() {
  const ViewerCommand command = ViewerReadCommand();
  if (command.quit) ByteViewer.quit = true;
  if (command.move)
    ByteViewer.position = ByteApplyKey(ByteViewer.position, command.scan, ByteViewer.fileSize);
  ByteViewer.position = ByteNormalize(ByteViewer.position, ByteViewer.fileSize);
}

}  // namespace

void ByteViewerReset() {
  CloseFile();
  ByteViewer.position = BytePosition{};
  ByteViewer.loadedStart = 0;
  ByteViewer.fileSize = 0;
  std::memset(ByteViewer.byteCache, 0, sizeof ByteViewer.byteCache);
  ByteViewer.quit = false;
  ByteViewer.loads = 0;
}

void ByteViewerFillCache(int64_t a) {
  ByteViewerState& v = ByteViewer;
  if (a == v.loadedStart) return;
  ++v.loads;
  size_t held = 0;
  if (v.file.fd >= 0 && DosSeek(v.file, a - 1) == kDosOk) {
    while (held < sizeof v.byteCache) {
      size_t got = 0;
      if (DosRead(v.file, v.byteCache + held, sizeof v.byteCache - held, got) != kDosOk || got == 0)
        break;
      held += got;
    }
  }
  std::memset(v.byteCache + held, 0, sizeof v.byteCache - held);
  v.loadedStart = a;
}

void ShowBinaryFile(TextView name) {
  ByteViewerState& v = ByteViewer;
  CloseFile();
  // The previous cursor starts where the cursor does: a stale one would
  // make the first move of the cursor scroll the page by a wrong amount.
  v.position = BytePosition{};
  v.loadedStart = 0;
  v.quit = false;
  ViewerDrawSeparator();
  // The page and the status are drawn in the full-screen window.
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  v.fileSize = ViewerOpen(name, v.file);
  while (!v.quit) {
    ByteViewerFillCache(v.position.cacheStart);
    ViewerDiscardKeys();
    DrawPage();
    DrawStatus(name);
    ReadAndApplyKey();
  }
  CloseFile();
}

}  // namespace lirvax
