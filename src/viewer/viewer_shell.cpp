// The key reading and the drawing steps both viewers take.
#include <algorithm>
#include <string>

#include "console/toolkit.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "session/session.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace lirvax {

namespace {

constexpr uint8_t kDoubleBar = 0xCD;  // "═"

}  // namespace

uint8_t ViewerReadKey() {
  const uint8_t key = ReadKey();
  Session.LastKey = key;
  return key;
}

void ViewerDiscardKeys() {
  while (KeyPressed()) ViewerReadKey();
}

ViewerCommand ViewerReadCommand() {
  ViewerCommand command;
  const uint8_t key = ViewerReadKey();
  if (key == kKeyEsc) {
    command.quit = true;
  } else if (key == 0) {
    command.move = true;
    command.scan = ViewerReadKey();
  }
  return command;
}

void ViewerWriteGlyphs(TextView text) {
  size_t runStart = 0;
  for (size_t i = 0; i < text.length; ++i) {
    const uint8_t b = text.data[i];
    if (b != 7 && b != 8 && b != 10 && b != 13) continue;
    ConsoleWrite(TextView(text.data + runStart, i - runStart));
    // A blank takes the cell (and moves the cursor as any character does);
    // the byte's glyph then goes into it.
    const ConsoleWindowRect w = ConsoleCurrentWindow();
    const int column = w.left + ConsoleWhereX() - 1;
    const int row = w.top + ConsoleWhereY() - 1;
    ConsoleWrite(uint8_t{' '});
    ScreenMemory()[((row - 1) * kScreenColumns + (column - 1)) * 2] = b;
    ScreenTouched();
    runStart = i + 1;
  }
  ConsoleWrite(TextView(text.data + runStart, text.length - runStart));
}

void ViewerWriteWithinRow(TextView text, int reserve) {
  // The row's last column stays free: a character written there would move
  // the cursor to the next row.
  const ConsoleWindowRect w = ConsoleCurrentWindow();
  const int room = (w.right - w.left + 1) - ConsoleWhereX() - reserve;
  const size_t n = std::min<size_t>(text.length, static_cast<size_t>(std::max(room, 0)));
  ViewerWriteGlyphs(TextView(text.data, n));
}

void ViewerDrawStatus(TextView name, int k, int64_t largest, int64_t position) {
  ConsoleGotoXY(1, 6);
  ViewerWriteWithinRow(Message(kEscToQuitMessage).View());
  ConsoleClearEol();
  ConsoleGotoXY(1, 5);
  ViewerWriteWithinRow(Message(kFileLabelMessage).View());
  ConsoleHighVideo();
  // The name stops short of the columns the message and the largest
  // position take, and of one more for the blank that keeps it apart from
  // the message: a list name comes padded with blanks, a typed name or a
  // name cut here does not.
  const ConsoleWindowRect w = ConsoleCurrentWindow();
  const int reserve =
      static_cast<int>(Message(k).View().length + std::to_string(largest).size()) + 1;
  const int room = (w.right - w.left + 1) - ConsoleWhereX() - reserve;
  const size_t shown = std::min<size_t>(name.length, static_cast<size_t>(std::max(room, 0)));
  ViewerWriteGlyphs(TextView(name.data, shown));
  ConsoleNormVideo();
  if (shown > 0 && name.data[shown - 1] != ' ') ConsoleWrite(uint8_t{' '});
  ViewerWriteWithinRow(Message(k).View());
  ConsoleHighVideo();
  ViewerWriteWithinRow(TextView(std::to_string(position)));
  ConsoleNormVideo();
  ConsoleClearEol();
}

void ViewerDrawSeparator() {
  uint8_t bar[kScreenColumns + 1];
  std::fill(bar, bar + kScreenColumns, kDoubleBar);
  bar[kScreenColumns] = ' ';
  ConsoleGotoXY(1, 8);
  ConsoleClearEol();
  ConsoleWrite(TextView(bar, sizeof bar));
  SetWindow(1, 9, kScreenColumns, kScreenRows);
  ConsoleClearScreen();
}

int64_t ViewerOpen(TextView name, DosFile& file) {
  size_t n = name.length;
  while (n > 0 && name.data[n - 1] == ' ') --n;
  if (DosOpen(TextView(name.data, n), file) != kDosOk) {
    file = DosFile{};
    return 0;
  }
  int64_t size = 0;
  if (DosFileSize(file, size) != kDosOk) size = 0;
  return size;
}

}  // namespace lirvax
