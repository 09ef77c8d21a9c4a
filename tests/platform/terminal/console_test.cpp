// The text-mode console rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform_fixture.h"

namespace lirvax {
namespace {

using ConsoleTest = PlatformTest;

// One row of the output table: act runs on a freshly reset console, then one screen row and the
// cursor are compared. The two use different origins once act sets a window: row counts from the
// top of the screen, whereX and whereY from the window's corner.
struct Case {
  const char* name;
  std::function<void()> act;
  int row;                // a screen row to check (from 1)
  std::string rowPrefix;  // its first characters
  int whereX, whereY;     // cursor afterwards, window-relative
};

TEST_F(ConsoleTest, OutputRules) {
  const Case cases[] = {
      {"text moves the cursor", [] { ConsoleWrite("abc"); }, 1, "abc ", 4, 1},
      {"CR LF",
       [] {
         ConsoleWriteLn("ab");
         ConsoleWrite("c");
       },
       2, "c ", 2, 2},
      {"LF keeps the column", [] { ConsoleWrite("ab\nc"); }, 2, "  c", 4, 2},
      {"BS moves left without erasing", [] { ConsoleWrite("abc\b\bX"); }, 1, "aXc", 3, 1},
      {"BS stops at column 1", [] { ConsoleWrite("\b\ba"); }, 1, "a ", 2, 1},
      {"BEL draws nothing",
       [] {
         // The literal is split because a hex escape takes in every hex digit after it: "\x07b"
         // would be the single byte 0x7B.
         ConsoleWrite(
             "a\x07"
             "b");
       },
       1, "ab ", 3, 1},
      {"wrap at the right edge", [] { ConsoleWrite(TextView(std::string(81, 'x'))); }, 2, "x ", 2,
       2},
      {"other control bytes are glyphs", [] { ConsoleWrite("\x01\x1b"); }, 1, "\x01\x1b ", 3, 1},
      {"window: positions from its corner",
       [] {
         // The window's corner is screen column 10, row 5, so position (2, 2) inside it is column
         // 11, row 6: ten blanks stand before the A.
         ConsoleWindow(10, 5, 20, 8);
         ConsoleGotoXY(2, 2);
         ConsoleWrite("A");
       },
       6, std::string(10, ' ') + "A", 3, 2},
      {"window: wrap inside",
       [] {
         // Columns 10 to 14 hold five characters, so "abcde" fills row 5 and "fg" continues at
         // column 10 of row 6.
         ConsoleWindow(10, 5, 14, 8);
         ConsoleWrite("abcdefg");
       },
       6, std::string(9, ' ') + "fg ", 3, 2},
      {"window that does not fit is ignored",
       [] {
         // Column 81 is one past the screen. The call is dropped whole rather than clipped, so the
         // text still starts at the screen's corner.
         ConsoleWindow(10, 5, 81, 8);
         ConsoleWrite("a");
       },
       1, "a ", 2, 1},
      {"inverted window is ignored",
       [] {
         ConsoleWindow(20, 5, 10, 8);
         ConsoleWrite("a");
       },
       1, "a ", 2, 1},
      {"GotoXY outside the window is ignored",
       [] {
         // This window is 11 columns by 4 rows, so x = 12 and y = 5 are each the first value
         // outside. The cursor stays at (3, 2), which is screen column 12, row 6.
         ConsoleWindow(10, 5, 20, 8);
         ConsoleGotoXY(3, 2);
         ConsoleGotoXY(12, 1);
         ConsoleGotoXY(1, 5);
         ConsoleWrite("Z");
       },
       6, std::string(11, ' ') + "Z", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture prepares the host once for the whole test, so each case must undo the text,
    // window and cursor of the one before.
    ScreenReset();
    ConsoleReset();
    c.act();
    // The trailing blank in many prefixes also proves that nothing was drawn just after the text.
    EXPECT_EQ(RowText(c.row).substr(0, c.rowPrefix.size()), c.rowPrefix);
    EXPECT_EQ(ConsoleWhereX(), c.whereX);
    EXPECT_EQ(ConsoleWhereY(), c.whereY);
  }
}

TEST_F(ConsoleTest, ScrollStaysInsideTheWindowAndUsesTheAttribute) {
  ConsoleWrite("outside");
  ConsoleGotoXY(1, 25);
  ConsoleWrite("bottom");
  ConsoleWindow(3, 2, 8, 4);
  ConsoleWriteLn("one");
  ConsoleWriteLn("two");
  // Set before the scroll so that the fill of the new line can be told from the 0x07 around the
  // window.
  ConsoleSetAttr(0x1E);
  // Five characters in a window six wide: a sixth would fill the last cell and scroll before the
  // line end does.
  ConsoleWrite("three");
  ConsoleWriteLn();  // scrolls: "one" leaves the window
  EXPECT_EQ(RowText(1).substr(0, 8), "outside ");
  EXPECT_EQ(RowText(2).substr(0, 9), "  two    ");
  EXPECT_EQ(RowText(3).substr(0, 9), "  three  ");
  EXPECT_EQ(RowText(4).substr(0, 9), "         ");
  EXPECT_EQ(RowText(25).substr(0, 7), "bottom ");
  EXPECT_EQ(AttrAt(3, 4), 0x1E);  // the new line is blank in the current attribute
  EXPECT_EQ(AttrAt(9, 4), 0x07);  // beside the window nothing changed
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsIt) {
  ConsoleWindow(1, 1, 3, 2);
  // Six characters fill the 3 x 2 window exactly. The wrap happens at once, not at the next
  // character, so "abc" is already gone and "def" has moved up.
  ConsoleWrite("abcdef");
  EXPECT_EQ(RowText(1).substr(0, 4), "def ");
  EXPECT_EQ(RowText(2).substr(0, 4), "    ");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ConsoleTest, ClearingUsesTheWindowAndTheAttribute) {
  ConsoleWrite(TextView(std::string(80 * 3, 'x')));
  ConsoleWindow(5, 1, 10, 3);
  ConsoleSetAttr(0x70);
  // Window position (3, 2) is screen column 7, so clearing to the end of the line blanks columns 7
  // to 10 and stops at the window's edge.
  ConsoleGotoXY(3, 2);
  ConsoleClearEol();
  EXPECT_EQ(RowText(2).substr(0, 12), "xxxxxx    xx");
  EXPECT_EQ(AttrAt(7, 2), 0x70);
  EXPECT_EQ(AttrAt(11, 2), 0x07);
  EXPECT_EQ(ConsoleWhereX(), 3);  // the cursor stays
  ConsoleClearScreen();
  EXPECT_EQ(RowText(1).substr(0, 12), "xxxx      xx");
  EXPECT_EQ(RowText(3).substr(0, 12), "xxxx      xx");
  EXPECT_EQ(RowText(4).substr(0, 2), "  ");  // rows below the window were never written
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(ConsoleTest, AttributeBits) {
  struct AttrCase {
    const char* name;
    uint8_t start;
    std::function<void()> act;
    uint8_t expected;
  };
  // The foreground is in bits 0 to 3, the background in bits 4 to 6 and blink in bit 7. Colour 16
  // + 4 therefore gives 0x80 + 0x04 = 0x84.
  const AttrCase cases[] = {
      {"high video sets bit 3", 0x07, ConsoleHighVideo, 0x0F},
      {"high video keeps the background", 0x70, ConsoleHighVideo, 0x78},
      {"normal video clears bit 3", 0x1F, ConsoleNormVideo, 0x17},
      {"text colour keeps the background", 0x17, [] { ConsoleTextColor(14); }, 0x1E},
      {"text colour with blink", 0x07, [] { ConsoleTextColor(16 + 4); }, 0x84},
      {"background keeps the foreground", 0x0E, [] { ConsoleTextBackground(1); }, 0x1E},
  };
  for (const AttrCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSetAttr(c.start);
    c.act();
    EXPECT_EQ(ConsoleAttr(), c.expected);
  }
}

TEST_F(ConsoleTest, BellCounts) {
  ConsoleWrite("\a");
  ConsoleBell();
  EXPECT_EQ(ScreenBellCount(), 2u);
}

TEST_F(ConsoleTest, ReadLineEchoesAndEdits) {
  // The keys must be queued before the read. The line goes "ab", "a", "ac", "acd"; then 'e' is
  // refused and Enter ends it.
  ScriptKeySourceInstall(KeysFromText("ab"));
  ScriptKeysAppend(
      {Chr(kKeyBackspace), Ext(kScanUp), Chr('c'), Chr(3), Chr('d'), Chr('e'), Chr(kKeyEnter)});
  ConsoleWrite("> ");
  std::string line = ConsoleReadLine(3);
  EXPECT_EQ(line, "acd");  // Up and Ctrl-C ignored, 'e' beyond the length not kept
  EXPECT_EQ(RowText(1).substr(0, 7), "> acd  ");
  EXPECT_EQ(ConsoleWhereY(), 2);  // Enter ends the line on screen too
  // Ignored and refused keys are consumed too, so none is left for a later read.
  EXPECT_TRUE(ScriptKeysDone());
}

}  // namespace
}  // namespace lirvax
