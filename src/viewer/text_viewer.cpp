// The text viewer: menu entry 6.
//
// The file is counted once when it is opened (line feeds, the first Ctrl-D,
// the checkpoints of the index) and stays open while it is shown. The cache
// of 250 decoded lines moves by the rules of viewer_rules.h; a move reads
// the wanted lines from the checkpoint before the first of them, so it
// costs the same at the end of a file of millions of lines as at its start.
//
// Only text ended by a line feed fills a slot, and nothing after the first
// Ctrl-D does, although the line count takes every line feed of the file:
// lines past the Ctrl-D show as blank rows, the end marker follows the last
// line of the text.
#include "viewer/text_viewer.h"

#include <algorithm>
#include <cstring>

#include "console/toolkit.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "viewer/preview.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace lirvax {

TextViewerState TextViewer;

namespace {

// What F5 calls (SetViewerRestart).
ViewerRestart restartHook;

// Reads a file forward from any offset, in blocks.
struct TextReader {
  static constexpr size_t kBlockBytes = 16 * 1024;
  DosFile* file = nullptr;
  int64_t blockOffset = 0;  // file offset of block[0]
  size_t have = 0;          // bytes in block
  size_t at = 0;            // next byte to decode
  uint8_t block[kBlockBytes];

  void Start(DosFile& f, int64_t offset) {
    file = &f;
    blockOffset = offset;
    have = 0;
    at = 0;
  }
  // The next block; false at the end of the counted bytes or on an error.
  bool Refill() {
    blockOffset += static_cast<int64_t>(have);
    have = 0;
    at = 0;
    const int64_t left = TextViewer.index.sizeBytes - blockOffset;
    if (left <= 0 || DosSeek(*file, blockOffset) != kDosOk) return false;
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlockBytes, left));
    if (DosRead(*file, block, want, got) != kDosOk) return false;
    have = got;
    return got > 0;
  }
};
TextReader reader;

// Decodes file line `line`, which starts at the reader's place, into out and
// leaves the reader at the next line. False when the line has no line feed
// in the file as it is now (it shrank or changed since it was counted).
bool DecodeLine(int64_t line, TextLine& out) {
  out.Clear();
  for (;;) {
    if (reader.at == reader.have && !reader.Refill()) return false;
    const uint8_t* p = reader.block + reader.at;
    const uint8_t* const end = reader.block + reader.have;
    if (out.length == TextLine::kCapacity) {
      // The accumulator is full: only the line's end matters now.
      const void* lf = std::memchr(p, kLineFeedByte, static_cast<size_t>(end - p));
      if (lf != nullptr) {
        reader.at = static_cast<size_t>(static_cast<const uint8_t*>(lf) - reader.block) + 1;
        TextCutForDisplay(out);
        return true;
      }
      int64_t lineFeed = 0;
      if (LineIndexFindLineFeed(*reader.file, TextViewer.index, line, lineFeed) != kDosOk)
        return false;
      reader.Start(*reader.file, lineFeed + 1);
      TextCutForDisplay(out);
      return true;
    }
    while (p < end && out.length < TextLine::kCapacity) {
      const uint8_t b = *p++;
      if (b == kLineFeedByte) {
        reader.at = static_cast<size_t>(p - reader.block);
        TextCutForDisplay(out);
        return true;
      }
      if (b == kCtrlDByte) return false;
      TextDecodeByte(out, b);
    }
    reader.at = static_cast<size_t>(p - reader.block);
  }
}

void CloseFile() {
  if (TextViewer.file.fd >= 0) (void)DosClose(TextViewer.file);  // read only
  TextViewer.file = DosFile{};
}

// Opening a file: its size, its line count and its index. A
// file that cannot be opened or read is an empty file.
void OpenAndCount(TextView name) {
  const int64_t size = ViewerOpen(name, TextViewer.file);
  TextViewer.fileSize = size;
  if (LineIndexBuild(TextViewer.file, size, TextViewer.limits, TextViewer.index) != kDosOk)
    CloseFile();
  if (TextViewer.file.fd < 0) {
    TextViewer.index = LineIndex{};
    TextViewer.index.linesBefore.assign(1, 0);
    TextViewer.index.spacingBytes = 1;
  }
  TextViewer.lineCount = TextViewer.index.lineCount;
}

void DrawLines() {
  const TextViewerState& v = TextViewer;
  ConsoleGotoXY(1, 1);
  for (int64_t row = 1; row <= kTextWindowRows; ++row) {
    if (row == v.position.cursorRow) ConsoleHighVideo();
    const int64_t slot = v.position.topLine + row - v.position.cacheStart;
    if (slot >= 1 && slot <= kTextCacheSlots) ViewerWriteGlyphs(v.lineCache[slot - 1]);
    ConsoleClearEol();
    ConsoleNormVideo();
    ConsoleWriteLn();
  }
  // Rows 16 and 17 of the window stay blank.
  ConsoleClearEol();
  ConsoleWriteLn();
  ConsoleClearEol();
}

void DrawStatus(TextView name) {
  const TextViewerState& v = TextViewer;
  // The status rows lie outside the window of the lines.
  SaveCursor();
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ViewerDrawStatus(name, kCursorLineMessage, std::max<int64_t>(v.lineCount, 1),
                   v.position.topLine + v.position.cursorRow - 1);
  ReapplyWindow();
  RestoreCursor();
}

// Reads one key; Esc ends the display, F2 shows the toolpath preview (which
// may move the position too), F5 restarts the program from the cursor's
// line (the separator and the window are put back after it), another
// extended key moves.
void ReadAndApplyKey(TextView name) {
  const ViewerCommand command = ViewerReadCommand();
  if (command.quit) TextViewer.quit = true;
  if (command.move && command.scan == kScanPreview) {
    ShowPreview();
  } else if (command.move && command.scan == kScanRestart) {
    if (restartHook.fromLine != nullptr) {
      const TextPosition& p = TextViewer.position;
      restartHook.fromLine(name, p.topLine + p.cursorRow - 1);
      ViewerDrawSeparator();
    }
  } else if (command.move) {
    TextViewer.position = TextApplyKey(TextViewer.position, command.scan, TextViewer.lineCount);
  }
  TextViewer.position = TextNormalize(TextViewer.position, TextViewer.lineCount);
}

}  // namespace

void SetViewerRestart(const ViewerRestart& restart) {
  restartHook = restart;
}

void TextViewerReset() {
  CloseFile();
  TextViewer.position = TextPosition{};
  TextViewer.loadedStart = 0;
  TextViewer.fileSize = 0;
  TextViewer.lineCount = 0;
  for (TextLine& slot : TextViewer.lineCache) slot.Clear();
  TextViewer.quit = false;
  TextViewer.index = LineIndex{};
  TextViewer.limits = LineIndexLimits{};
  TextViewer.loads = 0;
  PreviewReset();
}

void TextViewerLoadCache(int64_t a) {
  TextViewerState& v = TextViewer;
  if (a == v.loadedStart) return;
  ++v.loads;
  for (TextLine& slot : v.lineCache) slot.Clear();
  int filled = 0;
  const int64_t last = std::min<int64_t>(v.index.textLines, a + kTextCacheSlots - 1);
  int64_t start = 0;
  if (v.file.fd >= 0 && a <= last && LineIndexLineStart(v.file, v.index, a, start) == kDosOk) {
    reader.Start(v.file, start);
    for (int64_t line = a; line <= last && DecodeLine(line, v.lineCache[filled]); ++line) ++filled;
  }
  if (filled < kTextCacheSlots) v.lineCache[filled] = Message(kEndOfFileMessage).View();
  v.loadedStart = a;
}

void ShowAsciiFile(TextView name) {
  TextViewerState& v = TextViewer;
  CloseFile();
  v.position = TextPosition{};
  v.loadedStart = 0;
  v.quit = false;
  ViewerDrawSeparator();
  OpenAndCount(name);
  while (!v.quit) {
    TextViewerLoadCache(v.position.cacheStart);
    DrawLines();
    DrawStatus(name);
    ReadAndApplyKey(name);
  }
  CloseFile();
}

}  // namespace lirvax
