// The console toolkit: boxes, windows and cursor slots, cursor shape, the
// clock panel and the two line editors.
#include "console/toolkit.h"

#include <gtest/gtest.h>

#include <string>

#include "console/host_fixture.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/screen_dump.h"

namespace lirvax {
namespace {

using test::HostFixture;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Fills every row with a recognisable line so that what a box covers and
// restores shows in the dump.
void FillScreen() {
  ConsoleWindow(1, 1, 80, 25);
  for (int r = 1; r <= 25; ++r) {
    ConsoleGotoXY(1, r);
    std::string line = "row" + std::to_string(r) + " ";
    while (line.size() < 79) line += static_cast<char>('a' + (line.size() + r) % 26);
    ConsoleWrite(TextView(line));
  }
}

// The box as it stands at columns 29 to 79 of rows 20 to 24 (column 79 is a
// blank of the box colour).
struct BoxRows {
  std::string rows[5];
};

BoxRows ExpectedBox(const std::string& line1, const std::string& line2) {
  BoxRows b;
  b.rows[0] = " ╔" + Repeat("═", 47) + "╗ ";
  b.rows[1] = " ║  " + Pad(line1, 45) + "║ ";
  b.rows[2] = " ║  " + Pad(line2, 45) + "║ ";
  b.rows[3] = " ║" + std::string(47, ' ') + "║ ";
  b.rows[4] = " ╚" + Repeat("═", 47) + "╝ ";
  return b;
}

// Columns 29 to 79 of a row, as UTF-8.
std::string BoxPart(int row) {
  std::string out;
  char glyph[4];
  for (int c = 29; c <= 79; ++c) out.append(glyph, AppendGlyphUtf8(glyph, ScreenCharAt(c, row)));
  return out;
}

class Toolkit_ : public HostFixture {};

TEST_F(Toolkit_, MessageBoxOneOrTwoLines) {
  struct Case {
    const char* line1;
    const char* line2;
    const char* expectedSecond;
  } cases[] = {
      {"Disque plein", "Disque plein", ""},
      {"Erreur de parite", "Presser une touche", "Presser une touche"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    ToolkitStart();
    FillScreen();
    MessageBox(c.line1, c.line2);
    BoxRows want = ExpectedBox(c.line1, c.expectedSecond);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BoxPart(20 + i), want.rows[i]) << "row " << 20 + i;
    // The box is black on light grey, column 79 included; column 80 and the
    // rows around it are untouched.
    for (int col = 29; col <= 79; ++col) EXPECT_EQ(ScreenAttrAt(col, 22), kAttrInverse);
    EXPECT_EQ(ScreenAttrAt(80, 22), kAttrNormal);
    EXPECT_EQ(ScreenCharAt(28, 22), 'a' + (27 + 22) % 26);
    EXPECT_TRUE(ScreenRowText(19).starts_with("row19 "));
    EXPECT_TRUE(Toolkit.BoxShown);
    MessageBox("", "");
  }
}

TEST_F(Toolkit_, MessageBoxKeepsFirstTextCursorAndWindow) {
  FillScreen();
  SetWindow(3, 5, 60, 15);
  ConsoleGotoXY(7, 4);  // screen column 9, row 8
  ConsoleSetAttr(0x1E);
  MessageBox("first", "first");
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(ConsoleAttr(), kAttrNormal);
  ConsoleWindowRect w = ConsoleCurrentWindow();
  EXPECT_EQ(w.left, 3);
  EXPECT_EQ(w.top, 5);
  EXPECT_EQ(w.right, 60);
  EXPECT_EQ(w.bottom, 15);

  // Output continues; a second box with another text draws nothing and
  // brings the cursor back to where it was when the first opened.
  ConsoleWrite("xyz");
  std::string before = ScreenDumpText();
  MessageBox("second", "other");
  EXPECT_EQ(ScreenDumpText(), before);
  EXPECT_EQ(ConsoleWhereX(), 7);
  EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(Toolkit_, ClosingPutsBackTheWholeScreen) {
  FillScreen();
  ConsoleWindow(1, 1, 80, 25);
  const std::string original = ScreenDumpText();
  std::string originalAttrs;
  for (int r = 1; r <= 25; ++r) originalAttrs += ScreenRowAttrs(r);

  // Closing with no box shown changes nothing, not even the cursor.
  ConsoleGotoXY(12, 9);
  MessageBox("", "");
  EXPECT_EQ(ScreenDumpText(), original);
  EXPECT_EQ(ConsoleWhereX(), 12);
  EXPECT_EQ(ConsoleWhereY(), 9);

  MessageBox("Attention", "Attention");
  ConsoleGotoXY(1, 1);
  ConsoleWrite("written meanwhile");
  ConsoleGotoXY(35, 21);
  ConsoleWrite("on the box");
  ConsoleSetAttr(0x1E);
  MessageBox("", "");
  EXPECT_EQ(ConsoleAttr(), 0x1E);  // closing leaves the colours alone
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_EQ(ScreenDumpText(), original);
  std::string attrs;
  for (int r = 1; r <= 25; ++r) attrs += ScreenRowAttrs(r);
  EXPECT_EQ(attrs, originalAttrs);
  EXPECT_EQ(ConsoleWhereX(), 12);
  EXPECT_EQ(ConsoleWhereY(), 9);
}

TEST_F(Toolkit_, BellOnlyForTheFirstBoxUntilCleared) {
  const uint32_t start = ScreenBellCount();
  MessageBox("one", "one");
  MessageBox("one", "one");
  MessageBox("", "");
  MessageBox("two", "two");
  MessageBox("", "");
  EXPECT_EQ(ScreenBellCount() - start, 1u);
  EXPECT_TRUE(Toolkit.BoxBellDone);
  Toolkit.BoxBellDone = false;
  MessageBox("three", "three");
  MessageBox("", "");
  EXPECT_EQ(ScreenBellCount() - start, 2u);
}

TEST_F(Toolkit_, LongTextRunsOverTheFrameAndWrapsInsideTheArea) {
  const std::string text(60, 'x');
  MessageBox(TextView(text), "");
  // 47 characters reach column 79, the rest wraps to column 29 of row 22.
  EXPECT_EQ(BoxPart(21), " ║  " + std::string(47, 'x'));
  EXPECT_EQ(BoxPart(22).substr(0, 13), std::string(13, 'x'));
  MessageBox("", "");
}

TEST_F(Toolkit_, CursorShapes) {
  struct Case {
    uint8_t kind;
    uint16_t shape;
  } cases[] = {{0, 0x0607}, {1, 0x0007}, {2, 0x2607}};
  for (const Case& c : cases) {
    BiosSetCursorShape(0x1234);
    SetCursorShape(c.kind);
    EXPECT_EQ(Screen().cursorShape, c.shape) << "kind " << int(c.kind);
  }
  for (uint8_t kind : {3, 4, 255}) {
    SetCursorShape(1);
    SetCursorShape(kind);
    EXPECT_EQ(Screen().cursorShape, 0x0007) << "kind " << int(kind);
  }
}

TEST_F(Toolkit_, CursorSlotHoldsScreenPositions) {
  SetWindow(10, 5, 70, 20);
  ConsoleGotoXY(4, 3);  // screen column 13, row 7
  SaveCursor();
  ConsoleGotoXY(1, 1);
  RestoreCursor();
  EXPECT_EQ(Screen().cursorColumn + 1, 13);
  EXPECT_EQ(Screen().cursorRow + 1, 7);
  // ReapplyWindow makes the remembered window current again.
  ConsoleWindow(1, 1, 80, 25);
  ReapplyWindow();
  EXPECT_EQ(ConsoleCurrentWindow().left, 10);
  EXPECT_EQ(ConsoleCurrentWindow().bottom, 20);
  // The slot is a screen position: restored in another remembered window it
  // lands on the same cell, at that window's own coordinates.
  SetWindow(5, 2, 75, 22);
  RestoreCursor();
  EXPECT_EQ(ConsoleWhereX(), 9);
  EXPECT_EQ(ConsoleWhereY(), 6);
  EXPECT_EQ(Screen().cursorColumn + 1, 13);
  EXPECT_EQ(Screen().cursorRow + 1, 7);
  // Saved in the full screen, it is read against the full screen too.
  SetWindow(1, 1, 80, 25);
  ConsoleGotoXY(30, 15);
  SaveCursor();
  SetWindow(21, 11, 60, 20);
  RestoreCursor();
  EXPECT_EQ(ConsoleWhereX(), 10);
  EXPECT_EQ(ConsoleWhereY(), 5);
}

TEST_F(Toolkit_, SaveAndRestoreScreenAsOneBlock) {
  FillScreen();
  const std::string original = ScreenDumpText();
  SaveScreen();
  ConsoleWindow(1, 1, 80, 25);
  ConsoleClearScreen();
  ConsoleGotoXY(5, 5);
  RestoreScreen();
  EXPECT_EQ(ScreenDumpText(), original);
  EXPECT_EQ(ConsoleWhereX(), 5);  // the cursor is not touched
}

TEST_F(Toolkit_, WaitAnyKeyDiscardsEveryWaitingKey) {
  KeyBufferPush(Chr('a'));
  KeyBufferPush(Ext(kScanF1));
  // Typed later: the arrow, then, after a while, a letter.
  test::TimedKeySourceInstall({{Ext(kScanUp), 30}, {Chr('z'), 30}});
  WaitAnyKey();
  // The waiting keys went first, then the arrow whole (both halves); the
  // letter typed afterwards is still to be read.
  EXPECT_EQ(KeyBufferCount(), 0u);
  EXPECT_FALSE(test::TimedKeysDone());
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_TRUE(test::TimedKeysDone());
}

TEST_F(Toolkit_, DateAndBlinkingTime) {
  UpdateDate();
  EXPECT_EQ(Toolkit.DateText, "Lun 06/03/95");
  struct Case {
    int hundredths;
    const char* text;
  } cases[] = {{0, "14:05"}, {49, "14:05"}, {50, "14 05"}, {99, "14 05"}};
  for (const Case& c : cases) {
    DateTime t = test::SampleTime();
    t.hundredths = c.hundredths;
    ManualClockSet(t);
    UpdateTime();
    EXPECT_EQ(Toolkit.TimeText, c.text) << "hundredths " << c.hundredths;
  }
  DateTime t = test::SampleTime();
  t.year = 2007;
  t.month = 11;
  t.day = 24;
  t.dayOfWeek = 6;
  ManualClockSet(t);
  UpdateDate();
  EXPECT_EQ(Toolkit.DateText, "Sam 24/11/07");
}

TEST_F(Toolkit_, DateRefreshesAtMidnightOnly) {
  DateTime t = test::SampleTime();
  t.hour = 23;
  t.minute = 59;
  t.second = 59;
  ManualClockSet(t);
  UpdateDate();
  ASSERT_EQ(Toolkit.DateText, "Lun 06/03/95");
  ManualClockAdvanceNs(500'000'000);  // 23:59:59.70: still Monday
  UpdateTime();
  EXPECT_EQ(Toolkit.DateText, "Lun 06/03/95");
  ManualClockAdvanceNs(400'000'000);  // 00:00:00.10 on Tuesday
  UpdateTime();
  EXPECT_EQ(Toolkit.TimeText, "00:00");
  EXPECT_EQ(Toolkit.DateText, "Mar 07/03/95");
  ManualClockAdvanceNs(1'000'000'000);  // 00:00:01 on another day would not refresh
  Toolkit.DateText = "stale";
  UpdateTime();
  EXPECT_EQ(Toolkit.DateText, "stale");
}

TEST_F(Toolkit_, DayNamesNeedTwentySevenCharacters) {
  SetDayNames("Sun,Mon,Tue,Wed,Thu,Fri,Sa");  // 26: ignored
  UpdateDate();
  EXPECT_EQ(Toolkit.DateText, "Lun 06/03/95");
  SetDayNames("Sun;Mon;Tue;Wed;Thu;Fri;Sat");  // any separators
  UpdateDate();
  EXPECT_EQ(Toolkit.DateText, "Mon 06/03/95");
  EXPECT_EQ(Toolkit.DayNames[0], "Sun");
  EXPECT_EQ(Toolkit.DayNames[6], "Sat");
}

TEST_F(Toolkit_, ClockPanel) {
  SetWindow(1, 1, 80, 25);
  ConsoleGotoXY(20, 12);
  DrawClock();
  EXPECT_EQ(ScreenRowText(1), std::string(63, ' ') + "║ Lun 06/03/95");
  EXPECT_EQ(ScreenRowText(2), std::string(63, ' ') + "║     14:05");
  EXPECT_EQ(ScreenRowText(3), std::string(63, ' ') + "╚" + Repeat("═", 16));
  EXPECT_EQ(ConsoleWhereX(), 20);
  EXPECT_EQ(ConsoleWhereY(), 12);
  // A shorter date leaves nothing of the longer one behind.
  ConsoleGotoXY(70, 1);
  ConsoleWrite("#######");
  DrawClock();
  EXPECT_EQ(ScreenRowText(1), std::string(63, ' ') + "║ Lun 06/03/95");
}

struct NameCase {
  const char* what;
  std::vector<KeyStroke> keys;
  const char* before;
  std::string entered;
};

std::vector<KeyStroke> Keys(std::string_view text) {
  return KeysFromText(text);
}
std::vector<KeyStroke> Plus(std::vector<KeyStroke> a, std::vector<KeyStroke> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Toolkit_, ReadFileNameKeySequences) {
  const std::string thirtyThree(33, 'q');
  const NameCase cases[] = {
      {"lower case becomes upper", Keys("prog1.lis\r"), "", "PROG1.LIS"},
      {"allowed punctuation", Keys("c:\\nc/a-b_c.d\r"), "", "C:\\NC/A-B_C.D"},
      {"other characters ignored", Keys("a b*?+%\xe9z\r"), "", "ABZ"},
      {"33 letters give 32", Keys(thirtyThree + "\r"), "", std::string(32, 'Q')},
      {"backspace", Keys("abc\bd\r"), "", "ABD"},
      {"backspace on empty", Keys("\b\bx\r"), "", "X"},
      {"arrow adds nothing", Plus(Keys("ab"), Plus({Ext(kScanUp)}, Keys("c\r"))), "", "ABC"},
      {"extended key whose scan code is a letter", Plus({Ext(0x41)}, Keys("z\r")), "", "Z"},
      {"Esc then Enter keeps the name", Keys("abc\x1b\r"), "OLD", "OLD"},
      {"empty Enter keeps the name", Keys("\r"), "OLD", "OLD"},
      {"Esc then more",
       Keys("abc\x1b"
            "de\r"),
       "OLD", "DE"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ToolkitStart();
    ScriptKeySourceInstall(c.keys);
    const CountedString<32> got = ReadFileName(CountedString<32>(c.before));
    EXPECT_EQ(got.Str(), c.entered);
    EXPECT_TRUE(ScriptKeysDone());
  }
}

TEST_F(Toolkit_, ReadFileNameEchoesAtTheSlotAndClosesABox) {
  SetWindow(1, 1, 80, 25);
  ConsoleGotoXY(1, 10);
  ConsoleWrite("Nom : ");
  SaveCursor();
  MessageBox("Nom de fichier incorrect", "Nom de fichier incorrect");
  ScriptKeySourceInstall(Keys("ab"));
  ScriptKeysAppend(Keys("\r"));
  EXPECT_EQ(ReadFileName(CountedString<32>()).Str(), "AB");
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_EQ(ScreenRowText(10), "Nom : AB");
  EXPECT_EQ(ScreenAttrAt(7, 10), 0x0F);  // high intensity, left on
  EXPECT_EQ(ScreenRowText(21), "");      // the box is gone
  EXPECT_EQ(ConsoleAttr() & 0x08, 0x08);
}

TEST_F(Toolkit_, EditKeyTable) {
  struct Case {
    const char* text;
    uint8_t key;
    const char* result;
    bool done;
  } cases[] = {
      {"EDI", 'T', "EDIT", false},
      {"EDI", 't', "EDI", false},  // the caller upper-cases; lower case is refused
      {"A", '\\', "A\\", false},
      {"A", '/', "A/", false},
      {"A", ':', "A:", false},
      {"A", '_', "A_", false},
      {"A", '-', "A-", false},
      {"A", '.', "A.", false},
      {"A", '9', "A9", false},
      {"A", ' ', "A", false},
      {"A", '*', "A", false},
      {"EDIT", kKeyBackspace, "EDI", false},
      {"", kKeyBackspace, "", false},
      {"EDIT", kKeyEnter, "EDIT", true},
      {"EDIT", kKeyEsc, "", false},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 'B', "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
  };
  for (const Case& c : cases) {
    const EditStep step = EditKey(CountedString<32>(c.text), c.key);
    EXPECT_EQ(step.text.Str(), c.result) << "'" << c.text << "' + " << int(c.key);
    EXPECT_EQ(step.done, c.done) << "'" << c.text << "' + " << int(c.key);
  }
}

TEST_F(Toolkit_, BuiltInTexts) {
  EXPECT_EQ(Toolkit.ToolkitTexts[SpecPromptText], " Files specifications : ");
  EXPECT_EQ(Toolkit.ToolkitTexts[PathTooLongText], " Path name too long ");
  EXPECT_EQ(Toolkit.ToolkitTexts[MarkHintText],
            " Press SPACE to mark/ummark a file, F5 to mark/unmark all files");
  const char* days[] = {"Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"};
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Toolkit.DayNames[d], days[d]);
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_FALSE(Toolkit.BoxBellDone);
  EXPECT_EQ(Toolkit.ScreenAddress, ScreenMemory());
}

}  // namespace
}  // namespace lirvax
