/*
 * Turns points into braille characters for a terminal. A canvas keeps two parallel arrays with one
 * entry per cell: its dot bits, and a mark that a feed touched it. Lines are stepped into single
 * points, points set bits in their cell, and each row is finally read back as UTF-8 text with bold
 * escapes.
 */
#include "commands/braille_canvas.h"

#include <algorithm>
#include <cstdlib>

namespace lirvax {

uint8_t BrailleDotBit(int column, int row) {
  static constexpr uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  if (column < 0 || column > 1 || row < 0 || row > 3) return 0;
  return kBits[row][column];
}

std::string BrailleUtf8(uint8_t dots) {
  // U+2800 + dots is E2 A0..A3 80..BF in UTF-8.
  std::string text(3, '\0');
  text[0] = static_cast<char>(0xE2);
  text[1] = static_cast<char>(0xA0 | (dots >> 6));
  text[2] = static_cast<char>(0x80 | (dots & 0x3F));
  return text;
}

BrailleCanvas BrailleMake(int columns, int rows) {
  BrailleCanvas canvas;
  canvas.columns = std::max(columns, 1);
  canvas.rows = std::max(rows, 1);
  const size_t cells = static_cast<size_t>(canvas.columns) * static_cast<size_t>(canvas.rows);
  canvas.dots.assign(cells, 0);
  canvas.feed.assign(cells, 0);
  return canvas;
}

// Bits are ORed in, so crossing lines add up and a feed mark stays once set. On a canvas 10
// columns wide, point (5, 6) falls in cell 1 * 10 + 2 = 12 with bit 0x20.
void BrailleSet(BrailleCanvas& canvas, int x, int y, bool feed) {
  if (x < 0 || y < 0 || x >= canvas.columns * 2 || y >= canvas.rows * 4) return;
  const size_t cell =
      static_cast<size_t>(y / 4) * static_cast<size_t>(canvas.columns) + static_cast<size_t>(x / 2);
  canvas.dots[cell] |= BrailleDotBit(x % 2, y % 4);
  if (feed) canvas.feed[cell] = 1;
}

void BrailleLine(BrailleCanvas& canvas, int x0, int y0, int x1, int y1, bool feed) {
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  if (steps == 0) {
    BrailleSet(canvas, x0, y0, feed);
    return;
  }
  for (int i = 0; i <= steps; ++i) {
    if (!feed && i % 2 != 0 && i != steps) continue;
    // Rounded to the nearest point, halves away from the start.
    const long dx = static_cast<long>(x1 - x0) * i;
    const long dy = static_cast<long>(y1 - y0) * i;
    // From 0 to 1 in 2 steps, the middle point has n = 1 and gives (2 + 2) / 4 = 1; towards -1 it
    // gives -1. Negatives are flipped first because integer division cuts towards zero.
    const auto rounded = [steps](long n) {
      return static_cast<int>(n >= 0 ? (2 * n + steps) / (2L * steps)
                                     : -((-2 * n + steps) / (2L * steps)));
    };
    BrailleSet(canvas, x0 + rounded(dx), y0 + rounded(dy), feed);
  }
}

std::string BrailleRowText(const BrailleCanvas& canvas, int row, bool bold) {
  std::string text;
  if (row < 0 || row >= canvas.rows) return text;
  const size_t first = static_cast<size_t>(row) * static_cast<size_t>(canvas.columns);
  int last = canvas.columns - 1;
  while (last >= 0 && canvas.dots[first + static_cast<size_t>(last)] == 0) --last;
  bool inBold = false;
  for (int column = 0; column <= last; ++column) {
    const uint8_t dots = canvas.dots[first + static_cast<size_t>(column)];
    const bool wantBold = bold && canvas.feed[first + static_cast<size_t>(column)] != 0;
    if (wantBold != inBold) {
      text += wantBold ? "\x1b[1m" : "\x1b[0m";
      inBold = wantBold;
    }
    text += dots == 0 ? std::string(" ") : BrailleUtf8(dots);
  }
  // Ends bold with the row, so that it does not run into what is printed next.
  if (inBold) text += "\x1b[0m";
  return text;
}

}  // namespace lirvax
