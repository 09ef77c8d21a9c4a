/*
 * Checks a drawing surface in which one terminal character holds a grid of points two wide and
 * four high, one bit of a byte per point. The tests climb in layers: the bit of a point within its
 * cell, the character for a byte of bits, the cell a canvas point falls in, lines made of such
 * points, and last the text of a finished row. The later tests take their expected bits from the
 * bit function, so a failure in the first test can make them misleading.
 */
#include "commands/braille_canvas.h"

#include <gtest/gtest.h>

namespace lirvax {
namespace {

TEST(BrailleCanvas, EachPointOfACellSetsItsDot) {
  struct Case {
    int column, row;
    uint8_t bit;
  };
  const Case cases[] = {
      {0, 0, 0x01}, {0, 1, 0x02}, {0, 2, 0x04}, {0, 3, 0x40},  // dots 1, 2, 3, 7
      {1, 0, 0x08}, {1, 1, 0x10}, {1, 2, 0x20}, {1, 3, 0x80},  // dots 4, 5, 6, 8
      {2, 0, 0},    {0, 4, 0},    {-1, 0, 0},   {0, -1, 0},    // outside the cell
  };
  for (const Case& c : cases)
    EXPECT_EQ(BrailleDotBit(c.column, c.row), c.bit) << "column " << c.column << " row " << c.row;
}

TEST(BrailleCanvas, CharacterIsTheBlockPlusTheDots) {
  struct Case {
    uint8_t dots;
    const char* utf8;
  };
  // The values straddle the UTF-8 carry: 0x3F still fits the last byte (BF), while 0x40 moves the
  // middle byte from A0 to A1.
  const Case cases[] = {
      {0x00, "\xE2\xA0\x80"},  // U+2800
      {0x01, "\xE2\xA0\x81"}, {0x3F, "\xE2\xA0\xBF"},
      {0x40, "\xE2\xA1\x80"}, {0xFF, "\xE2\xA3\xBF"},  // U+28FF
  };
  for (const Case& c : cases) EXPECT_EQ(BrailleUtf8(c.dots), c.utf8) << int(c.dots);
}

TEST(BrailleCanvas, PointLandsInItsCellAndDot) {
  struct Case {
    int x, y;
    int cell;  // index in a 3 x 2 canvas, -1 off the canvas
    uint8_t bit;
  };
  // Point 3,6 is in cell column 3 / 2 = 1 and cell row 6 / 4 = 1, so cell 1 * 3 + 1 = 4, at column
  // 1, row 2 of that cell: 0x20. The x of -1 matters because integer division rounds it to cell 0.
  const Case cases[] = {
      {0, 0, 0, 0x01}, {1, 0, 0, 0x08}, {2, 0, 1, 0x01}, {5, 3, 2, 0x80}, {0, 4, 3, 0x01},
      {5, 7, 5, 0x80}, {3, 6, 4, 0x20}, {6, 0, -1, 0},   {0, 8, -1, 0},   {-1, 0, -1, 0},
  };
  for (const Case& c : cases) {
    BrailleCanvas canvas = BrailleMake(3, 2);
    BrailleSet(canvas, c.x, c.y, true);
    // All six cells are compared, so a stray dot elsewhere fails too; a cell of -1 matches none
    // and expects an empty canvas.
    for (int cell = 0; cell < 6; ++cell)
      EXPECT_EQ(canvas.dots[cell], cell == c.cell ? c.bit : 0)
          << "point " << c.x << "," << c.y << " cell " << cell;
  }
}

TEST(BrailleCanvas, FeedsAreSolidRapidsDotted) {
  struct Case {
    bool feed;
    int x0, x1;
    const char* row;  // the top row of points, '#' set
  };
  // A rapid sets every second point counted from its start, so 0 to 7 would miss 7 without the end
  // point rule. A line of no length still leaves one point.
  const Case cases[] = {
      {true, 0, 7, "########"},  {false, 0, 7, "#.#.#.##"},  // the end point always shows
      {false, 0, 6, "#.#.#.#."}, {true, 7, 0, "########"},  {false, 3, 3, "...#...."},
  };
  for (const Case& c : cases) {
    BrailleCanvas canvas = BrailleMake(4, 1);
    BrailleLine(canvas, c.x0, 0, c.x1, 0, c.feed);
    std::string row;
    for (int x = 0; x < 8; ++x) row += (canvas.dots[x / 2] & BrailleDotBit(x % 2, 0)) ? '#' : '.';
    EXPECT_EQ(row, c.row) << (c.feed ? "feed " : "rapid ") << c.x0 << " to " << c.x1;
  }
}

TEST(BrailleCanvas, DiagonalSetsOnePointAStep) {
  BrailleCanvas canvas = BrailleMake(2, 1);
  BrailleLine(canvas, 0, 0, 3, 3, true);
  EXPECT_EQ(canvas.dots[0], BrailleDotBit(0, 0) | BrailleDotBit(1, 1));
  // Points 2,2 and 3,3 have crossed into the second cell, where their columns count from 0 again.
  EXPECT_EQ(canvas.dots[1], BrailleDotBit(0, 2) | BrailleDotBit(1, 3));
}

TEST(BrailleCanvas, RowTextLeavesEmptyCellsBlankAndBoldsFeeds) {
  BrailleCanvas canvas = BrailleMake(4, 1);
  BrailleSet(canvas, 2, 0, false);
  BrailleSet(canvas, 4, 0, true);
  // Points 2 and 4 fall in cells 1 and 2: cell 0 becomes a space to keep the alignment, and the
  // empty cell 3 at the end is dropped.
  EXPECT_EQ(BrailleRowText(canvas, 0, false), " \xE2\xA0\x81\xE2\xA0\x81");
  EXPECT_EQ(BrailleRowText(canvas, 0, true), " \xE2\xA0\x81\x1b[1m\xE2\xA0\x81\x1b[0m");
  EXPECT_EQ(BrailleRowText(BrailleMake(4, 1), 0, true), "");
}

}  // namespace
}  // namespace lirvax
