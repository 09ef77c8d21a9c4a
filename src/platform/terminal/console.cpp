// The text console over screen memory: window, cursor, attribute, output
// with wrap and scroll, clearing and a line input.
//
// The cursor lives in Screen() (0-based screen position) so that the
// renderer shows it where console output left it. Writes that leave a cell as
// it was do not count as a change, so a loop rewriting the same text lets the
// host see that nothing happened.
#include "platform/terminal/console.h"

#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {
namespace {

struct ConsoleModule {
  ConsoleWindowRect window;  // 1-based screen coordinates
  uint8_t attr = 0x07;
};
ConsoleModule console;

void SetCell(int column0, int row0, uint8_t c, uint8_t attr) {
  ScreenState& s = Screen();
  uint8_t* cell = s.cells + (row0 * kScreenColumns + column0) * 2;
  if (cell[0] != c || cell[1] != attr) {
    cell[0] = c;
    cell[1] = attr;
    ++s.generation;
  }
}

void SetCursor(int column0, int row0) {
  ScreenState& s = Screen();
  if (s.cursorColumn != column0 || s.cursorRow != row0) {
    s.cursorColumn = column0;
    s.cursorRow = row0;
    ++s.generation;
  }
}

// Keeps the cursor inside the current window (it can stand outside after a
// direct change of Screen()).
void ClampCursor() {
  const ConsoleWindowRect& w = console.window;
  ScreenState& s = Screen();
  int column = s.cursorColumn + 1, row = s.cursorRow + 1;
  if (column < w.left || column > w.right || row < w.top || row > w.bottom)
    SetCursor(w.left - 1, w.top - 1);
}

void ScrollWindowUp() {
  const ConsoleWindowRect& w = console.window;
  ScreenState& s = Screen();
  size_t width = static_cast<size_t>(w.right - w.left + 1) * 2;
  for (int row = w.top; row < w.bottom; ++row) {
    uint8_t* to = s.cells + ((row - 1) * kScreenColumns + (w.left - 1)) * 2;
    const uint8_t* from = to + kScreenColumns * 2;
    if (std::memcmp(to, from, width) != 0) {
      std::memmove(to, from, width);
      ++s.generation;
    }
  }
  for (int column = w.left; column <= w.right; ++column)
    SetCell(column - 1, w.bottom - 1, ' ', console.attr);
}

void LineFeed() {
  ScreenState& s = Screen();
  if (s.cursorRow + 1 >= console.window.bottom)
    ScrollWindowUp();
  else
    SetCursor(s.cursorColumn, s.cursorRow + 1);
}

void Put(uint8_t c) {
  ClampCursor();
  const ConsoleWindowRect& w = console.window;
  ScreenState& s = Screen();
  switch (c) {
    case 7:
      ScreenBell();
      return;
    case 8:
      if (s.cursorColumn + 1 > w.left) SetCursor(s.cursorColumn - 1, s.cursorRow);
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      SetCursor(w.left - 1, s.cursorRow);
      return;
    default:
      break;
  }
  SetCell(s.cursorColumn, s.cursorRow, c, console.attr);
  if (s.cursorColumn + 1 < w.right) {
    SetCursor(s.cursorColumn + 1, s.cursorRow);
  } else {
    SetCursor(w.left - 1, s.cursorRow);
    LineFeed();
  }
}

}  // namespace

void ConsoleWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  console.window = ConsoleWindowRect{left, top, right, bottom};
  SetCursor(left - 1, top - 1);
}

ConsoleWindowRect ConsoleCurrentWindow() {
  return console.window;
}

void ConsoleGotoXY(int column, int row) {
  const ConsoleWindowRect& w = console.window;
  if (column < 1 || row < 1 || column > w.right - w.left + 1 || row > w.bottom - w.top + 1) return;
  SetCursor(w.left + column - 2, w.top + row - 2);
}

int ConsoleWhereX() {
  return Screen().cursorColumn + 2 - console.window.left;
}
int ConsoleWhereY() {
  return Screen().cursorRow + 2 - console.window.top;
}

void ConsoleWrite(TextView text) {
  HostBusyScope busy;
  for (size_t i = 0; i < text.length; ++i) Put(text.data[i]);
}

void ConsoleWrite(uint8_t c) {
  HostBusyScope busy;
  Put(c);
}

void ConsoleWriteLn(TextView text) {
  HostBusyScope busy;
  for (size_t i = 0; i < text.length; ++i) Put(text.data[i]);
  Put('\r');
  Put('\n');
}

void ConsoleWriteNumber(long long value) {
  std::string digits = std::to_string(value);
  ConsoleWrite(TextView(digits));
}

void ConsoleClearScreen() {
  HostBusyScope busy;
  const ConsoleWindowRect& w = console.window;
  for (int row = w.top; row <= w.bottom; ++row)
    for (int column = w.left; column <= w.right; ++column)
      SetCell(column - 1, row - 1, ' ', console.attr);
  SetCursor(w.left - 1, w.top - 1);
}

void ConsoleClearEol() {
  HostBusyScope busy;
  ClampCursor();
  const ScreenState& s = Screen();
  for (int column = s.cursorColumn + 1; column <= console.window.right; ++column)
    SetCell(column - 1, s.cursorRow, ' ', console.attr);
}

uint8_t ConsoleAttr() {
  return console.attr;
}
void ConsoleSetAttr(uint8_t attr) {
  console.attr = attr;
}
void ConsoleHighVideo() {
  console.attr |= 0x08;
}
void ConsoleNormVideo() {
  console.attr &= static_cast<uint8_t>(~0x08);
}

void ConsoleTextColor(uint8_t colour) {
  uint8_t blink = (colour & 0x90) ? 0x80 : 0x00;
  console.attr = static_cast<uint8_t>((console.attr & 0x70) | (colour & 0x0F) | blink);
}

void ConsoleTextBackground(uint8_t colour) {
  console.attr = static_cast<uint8_t>((console.attr & 0x8F) | ((colour & 0x07) << 4));
}

void ConsoleBell() {
  ScreenBell();
}

std::string ConsoleReadLine(size_t maxLength) {
  std::string line;
  for (;;) {
    uint8_t c = ReadKey();
    if (c == 0) {
      (void)ReadKey();  // the scan code of an extended key: no editing keys here
      continue;
    }
    if (c == kKeyEnter) {
      ConsoleWrite(TextView("\r\n"));
      return line;
    }
    if (c == kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        ConsoleWrite(TextView("\b \b"));
      }
      continue;
    }
    if (c < 0x20) continue;  // other control keys are not part of a line
    if (line.size() >= maxLength) continue;
    line.push_back(static_cast<char>(c));
    ConsoleWrite(c);
  }
}

void ConsoleReset() {
  console = ConsoleModule{};
  SetCursor(0, 0);
}

}  // namespace lirvax
