// Text dumps of the 80 x 25 screen cells, for tests: screens are compared
// as text, never as the bytes the terminal renderer emits.
#pragma once

#include <cstdint>
#include <string>

namespace lirvax {

// Row r (1 to 25) as UTF-8, every cell drawn as its CP437 glyph; trailing
// blanks removed when trim is set.
std::string ScreenRowText(int row, bool trim = true);
// The 25 rows, each ended by '\n', trailing blanks removed.
std::string ScreenDumpText();
// Row r's attributes as two hex digits per cell ("07" ...), 160 characters.
std::string ScreenRowAttrs(int row);
// The character and attribute of the cell at column c, row r (from 1).
uint8_t ScreenCharAt(int column, int row);
uint8_t ScreenAttrAt(int column, int row);

}  // namespace lirvax
