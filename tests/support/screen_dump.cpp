/*
 * Reads the current screen cells back as text or as hex attributes, a row at a time; columns and
 * rows count from 1 and must lie within the screen, as they index the cells directly.
 */
#include "support/screen_dump.h"

#include <cstdint>

#include "platform/terminal/cp437.h"
#include "platform/terminal/screen.h"

namespace lirvax {

namespace {
size_t CellOffset(int column, int row) {
  // Each cell is two bytes, character then attribute: column 3, row 2 gives (80 + 2) * 2 = 164.
  return (static_cast<size_t>(row - 1) * kScreenColumns + static_cast<size_t>(column - 1)) * 2;
}
}  // namespace

uint8_t ScreenCharAt(int column, int row) {
  return Screen().cells[CellOffset(column, row)];
}
uint8_t ScreenAttrAt(int column, int row) {
  return Screen().cells[CellOffset(column, row) + 1];
}

std::string ScreenRowText(int row, bool trim) {
  std::string out;
  char glyph[4];
  for (int c = 1; c <= kScreenColumns; ++c) {
    char* end = AppendGlyphUtf8(glyph, ScreenCharAt(c, row));
    out.append(glyph, end);
  }
  if (trim) {
    size_t last = out.find_last_not_of(' ');
    // In a row of blanks the search gives npos, so erasing from 0 leaves an empty string.
    out.erase(last == std::string::npos ? 0 : last + 1);
  }
  return out;
}

std::string ScreenDumpText() {
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) out += ScreenRowText(r) + "\n";
  return out;
}

std::string ScreenRowAttrs(int row) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) {
    uint8_t a = ScreenAttrAt(c, row);
    out += kHex[a >> 4];
    out += kHex[a & 15];
  }
  return out;
}

}  // namespace lirvax
