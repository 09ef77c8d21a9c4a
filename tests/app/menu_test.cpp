// The main menu: its key table as a pure decision, and the loop around it
// driven through the host with timed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "session/session.h"
#include "shell_fixture.h"
#include "support/screen_dump.h"

namespace lirvax {
namespace {

MenuKey Char(uint8_t c) {
  return MenuKey{false, c};
}
MenuKey Scan(uint8_t s) {
  return MenuKey{true, s};
}

TEST(MenuKeys, Table) {
  struct Case {
    const char* what;
    int16_t start;
    MenuKey key;
    int16_t choice;
    bool run;
    bool quit;
  } cases[] = {
      {"Enter runs the highlighted entry", 4, Char(13), 4, true, false},
      {"digit 5 highlights without running", 1, Char('5'), 5, false, false},
      {"digit 1", 7, Char('1'), 1, false, false},
      {"digit 8", 2, Char('8'), 8, false, false},
      {"digit 0 becomes 8", 3, Char('0'), 8, false, false},
      {"digit 9 becomes 1", 3, Char('9'), 1, false, false},
      {"F1 runs entry 1", 6, Scan(0x3B), 1, true, false},
      {"F3 runs entry 3", 1, Scan(0x3D), 3, true, false},
      {"F8 runs entry 8", 1, Scan(0x42), 8, true, false},
      {"F9 highlights 1 and runs nothing", 5, Scan(0x43), 1, false, false},
      {"F10 highlights 1 and runs nothing", 5, Scan(0x44), 1, false, false},
      {"Home", 6, Scan(0x47), 1, false, false},
      {"End", 2, Scan(0x4F), 8, false, false},
      {"Up", 5, Scan(0x48), 4, false, false},
      {"Up on 1 wraps to 8", 1, Scan(0x48), 8, false, false},
      {"Down", 5, Scan(0x50), 6, false, false},
      {"Down on 8 wraps to 1", 8, Scan(0x50), 1, false, false},
      {"Alt-X quits", 3, Scan(0x2D), 3, false, true},
      {"Esc does nothing", 3, Char(27), 3, false, false},
      {"letter does nothing", 3, Char('x'), 3, false, false},
      {"Ctrl-C does nothing", 3, Char(3), 3, false, false},
      {"PgDn does nothing", 3, Scan(0x51), 3, false, false},
      {"Left does nothing", 3, Scan(0x4B), 3, false, false},
      {"F11 scan does nothing", 3, Scan(0x85), 3, false, false},
      {"scan code of a letter does nothing", 3, Scan('x'), 3, false, false},
      {"Enter's code as a scan does nothing", 3, Scan(13), 3, false, false},
  };
  for (const Case& c : cases) {
    MenuDecision d = MenuApplyKey(MenuDecision{c.start, false, false}, c.key);
    EXPECT_EQ(d.choice, c.choice) << c.what;
    EXPECT_EQ(d.run, c.run) << c.what;
    EXPECT_EQ(d.quit, c.quit) << c.what;
  }
}

TEST(MenuKeys, RangeRule) {
  EXPECT_EQ(MenuNormalize({0, true, false}).choice, 8);
  EXPECT_TRUE(MenuNormalize({0, true, false}).run);  // below 1 keeps the run
  EXPECT_EQ(MenuNormalize({9, true, false}).choice, 1);
  EXPECT_FALSE(MenuNormalize({9, true, false}).run);  // above 8 cancels it
  EXPECT_EQ(MenuNormalize({5, true, false}).choice, 5);
}

// ---- the loop ---------------------------------------------------------

// The row of the one entry drawn with the marker; 0 for none, -1 for several.
int HighlightedRow() {
  int found = 0;
  for (int i = 1; i <= 8; ++i)
    if (ScreenCharAt(10, 2 * i + 4) == 0x10) found = found ? -1 : 2 * i + 4;
  return found;
}

struct Recorded {
  std::vector<int> runs;          // entries run, in order
  std::vector<int16_t> choice;    // MenuChoice seen by each run
  std::vector<std::string> row2;  // screen row 2 when each run started
  std::vector<int> highlighted;   // the marked row when each run started
};
Recorded recorded;

template <int kEntry>
void RecordingOperation() {
  recorded.runs.push_back(kEntry);
  recorded.choice.push_back(Session.MenuChoice);
  recorded.row2.push_back(ScreenRowText(2));
  recorded.highlighted.push_back(HighlightedRow());
  // Operations take over the screen and change what they like.
  ConsoleWindow(5, 5, 40, 10);
  ConsoleSetAttr(0x4E);
  ConsoleWrite("operation output");
  BiosSetCursorShape(kCursorBlock);
  DosSetOpenMode(OpenMode::ReadOnly);
  // Keys typed while it runs and not read by it (only by the first run, so
  // that a menu which saw them ends all the same).
  if (recorded.runs.size() == 1) {
    KeyBufferPush(Ext(static_cast<uint8_t>(kScanF1 + 1)));
    KeyBufferPush(Chr(13));
  }
}

class MenuLoopTest : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    recorded = Recorded{};
    MenuOperations[0] = RecordingOperation<1>;
    MenuOperations[1] = RecordingOperation<2>;
    MenuOperations[2] = RecordingOperation<3>;
    MenuOperations[3] = RecordingOperation<4>;
    MenuOperations[4] = RecordingOperation<5>;
    MenuOperations[5] = RecordingOperation<6>;
    MenuOperations[6] = RecordingOperation<7>;
    MenuOperations[7] = RecordingOperation<8>;
  }
  void TearDown() override {
    MenuOperationsReset();
    ShellFixture::TearDown();
  }
  // Runs start-up and the loop over the keys, each typed 20 ms after the
  // previous was read; the keys must end with Alt-X.
  void Run(std::vector<test::TimedKey> keys) {
    ShellStartup();
    test::TimedKeySourceInstall(std::move(keys));
    MenuLoop();
    EXPECT_TRUE(test::TimedKeysDone());
  }
  static test::TimedKey K(KeyStroke k) { return {k, 20}; }
};

TEST_F(MenuLoopTest, HighlightFollowsArrowsHomeEndAndDigits) {
  ShellStartup();
  struct Step {
    KeyStroke key;
    int entry;
  } steps[] = {{Ext(kScanDown), 2}, {Ext(kScanDown), 3}, {Ext(kScanEnd), 8}, {Ext(kScanDown), 1},
               {Ext(kScanUp), 8},   {Ext(kScanHome), 1}, {Chr('6'), 6},      {Chr('0'), 8},
               {Chr('9'), 1},       {Chr(27), 1},        {Ext(kScanF10), 1}};
  ASSERT_TRUE(MenuPass());
  EXPECT_EQ(HighlightedRow(), 6);
  for (const Step& s : steps) {
    KeyBufferPush(s.key);
    ASSERT_TRUE(MenuPass());
    ASSERT_TRUE(MenuPass());  // the redraw on the next pass
    EXPECT_EQ(Session.MenuChoice, s.entry);
    EXPECT_EQ(HighlightedRow(), 2 * s.entry + 4) << "entry " << s.entry;
    // The highlighted label is bright, the marker normal.
    EXPECT_EQ(ScreenAttrAt(10, 2 * s.entry + 4), kAttrNormal);
    EXPECT_EQ(ScreenAttrAt(20, 2 * s.entry + 4), kAttrBright);
  }
  EXPECT_TRUE(recorded.runs.empty());
}

TEST_F(MenuLoopTest, FunctionKeyRunsItsEntryAndTheMenuComesBack) {
  Run({K(Ext(static_cast<uint8_t>(kScanF1 + 2))), K(Ext(static_cast<uint8_t>(kScanF1 + 7))),
       K(Chr('4')), K(Chr(13)), K(Ext(kScanAltX))});
  EXPECT_EQ(recorded.runs, (std::vector<int>{3, 8, 4}));
  EXPECT_EQ(recorded.choice, (std::vector<int16_t>{3, 8, 4}));
  // An operation starts on the pass after its key, from the main screen with
  // its entry drawn highlighted...
  EXPECT_EQ(recorded.highlighted, (std::vector<int>{10, 20, 12}));
  for (const std::string& row : recorded.row2) EXPECT_TRUE(row.starts_with(" LIRVAX Version 3.15"));
  // ...and the keys typed while it ran (F2, Enter) were dropped.
  EXPECT_EQ(Session.MenuChoice, 4);
  EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadWrite);
  // The header is back; the cursor stays as the operation left it.
  EXPECT_EQ(ScreenRowText(2).substr(0, 20), " LIRVAX Version 3.15");
  EXPECT_EQ(Screen().cursorShape, kCursorBlock);
  EXPECT_FALSE(Toolkit.BoxShown);
}

void ChangeDirectoryOperation() {
  recorded.runs.push_back(1);
  Session.CurrentDir = "/srv/nc/programs";
  ShowHeader(3);
}

TEST_F(MenuLoopTest, DirectoryLineShowsWhatTheOperationLeft) {
  MenuOperations[0] = ChangeDirectoryOperation;
  Run({K(Ext(kScanF1)), K(Ext(kScanAltX))});
  EXPECT_EQ(recorded.runs, (std::vector<int>{1}));
  EXPECT_EQ(ScreenRowText(3).substr(0, 38),
            " Répertoire actuel : /srv/nc/programs");  // é is 2 bytes
  EXPECT_EQ(ScreenRowText(2).substr(0, 20), " LIRVAX Version 3.15");
}

TEST_F(MenuLoopTest, KeysTypedDuringAnOperationAreNotSeen) {
  // The operation pushes F2 and Enter; were they seen, entry 2 would run.
  Run({K(Ext(static_cast<uint8_t>(kScanF1 + 4))), K(Ext(kScanAltX))});
  EXPECT_EQ(recorded.runs, (std::vector<int>{5}));
  EXPECT_EQ(Session.LastKey, kScanAltX);
}

TEST_F(MenuLoopTest, EntriesTwoThreeAndFiveRunTheTransfersAndEscReturns) {
  MenuOperationsReset();
  struct Case {
    uint8_t scan;
    const char* title;
  } cases[] = {{kScanF1 + 1, " RECEPTION D'UN FICHIER ASCII"},
               {kScanF1 + 2, " RECEPTION D'UN FICHIER BINAIRE"},
               {kScanF1 + 4, " EMISSION D'UN FICHIER BINAIRE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ShellStartup();
    KeyBufferPush(Ext(c.scan));
    ASSERT_TRUE(MenuPass());
    // The next pass runs the operation: a reception waits for the machine,
    // the binary sending in its picker; Esc typed later leaves either.
    test::TimedKeySourceInstall({{Chr(kKeyEsc), 50}});
    ASSERT_TRUE(MenuPass());
    EXPECT_TRUE(test::TimedKeysDone());
    ASSERT_EQ(test::TimedKeys().screens.size(), 1u);
    const std::string& during = test::TimedKeys().screens[0];
    EXPECT_EQ(during.substr(0, during.find('\n')), "");
    const std::string row2 = during.substr(during.find('\n') + 1);
    EXPECT_EQ(row2.substr(0, row2.find('\n')), c.title);
    EXPECT_EQ(ScreenRowText(2).substr(0, 20), " LIRVAX Version 3.15");
  }
}

TEST_F(MenuLoopTest, EntriesSixAndSevenRunTheViewers) {
  MenuOperationsReset();
  struct Case {
    uint8_t scan;
    const char* title;
  } cases[] = {{kScanF1 + 5, " VISUALISATION D'UN FICHIER ASCII"},
               {kScanF1 + 6, " VISUALISATION D'UN FICHIER BINAIRE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ShellStartup();
    KeyBufferPush(Ext(c.scan));
    ASSERT_TRUE(MenuPass());
    // The viewer asks for a file; Esc in the picker leaves it.
    test::TimedKeySourceInstall({{Chr(kKeyEsc), 50}});
    ASSERT_TRUE(MenuPass());
    EXPECT_TRUE(test::TimedKeysDone());
    ASSERT_EQ(test::TimedKeys().screens.size(), 1u);
    const std::string& during = test::TimedKeys().screens[0];
    const std::string row2 = during.substr(during.find('\n') + 1);
    EXPECT_EQ(row2.substr(0, row2.find('\n')), c.title);
    EXPECT_NE(during.find("Entrer le nom du fichier à visualiser"), std::string::npos) << during;
    EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadWrite);
    EXPECT_EQ(ScreenRowText(2).substr(0, 20), " LIRVAX Version 3.15");
  }
}

}  // namespace
}  // namespace lirvax
