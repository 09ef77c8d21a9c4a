// Drawing in braille dots: each character cell of the U+2800 block holds a
// grid of 2 x 4 points, so a terminal of C columns and R rows gives 2C x 4R
// points, about square on a usual terminal font. The canvas is sized by the
// terminal, never by what is drawn on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lirvax {

// The bit of a braille cell that the point at (column 0..1, row 0..3 from
// the top) of the cell sets: dots 1-2-3 and 7 down the left column, 4-5-6
// and 8 down the right, dot n being bit n-1. 0 outside the cell.
uint8_t BrailleDotBit(int column, int row);

// The UTF-8 bytes of the braille character with these dots (U+2800 + dots).
std::string BrailleUtf8(uint8_t dots);

struct BrailleCanvas {
  int columns = 0;  // cells
  int rows = 0;
  std::vector<uint8_t> dots;  // a cell's dots, row after row
  std::vector<uint8_t> feed;  // 1 where a cell holds a feed's point
};

// An empty canvas of columns x rows cells (each at least 1).
BrailleCanvas BrailleMake(int columns, int rows);

// Sets the point (x from the left, y from the top, in points); points off
// the canvas are ignored.
void BrailleSet(BrailleCanvas& canvas, int x, int y, bool feed);

// Sets the points of the straight line from (x0, y0) to (x1, y1), ends
// included; a rapid sets every second point, so that it shows dotted.
void BrailleLine(BrailleCanvas& canvas, int x0, int y0, int x1, int y1, bool feed);

// One row of cells as text: blanks for empty cells, trailing blanks left
// out; with bold, cells that hold a feed are written in bold.
std::string BrailleRowText(const BrailleCanvas& canvas, int row, bool bold);

}  // namespace lirvax
