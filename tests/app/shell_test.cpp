// The main screen as start-up draws it, the directory on it and under an
// operation's header, and the shutdown.
#include "app/shell.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/toolkit.h"
#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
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

// Every test starts the shell.
using ShellTest = test::ShellFixture;

std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST_F(ShellTest, MainScreenWithTheDefaults) {
  ShellStartup();
  ASSERT_TRUE(MenuPass());
  const std::string dir = DosCurrentDirectory().substr(0, 64);
  const std::string expected[25] = {
      Pad("", 63) + "║ Lun 06/03/95",
      Pad(" LIRVAX Version 3.15 ", 63) + "║     14:05",
      Pad(" Répertoire actuel : " + dir, 64) + "╚════════════════",  // é is 2 bytes
      "(free space)",
      "",
      "         ►  1 -->  DEFINITION DES PARAMETRES",
      "",
      "            2 -->  RECEPTION D'UN FICHIER ASCII",
      "",
      "            3 -->  RECEPTION D'UN FICHIER BINAIRE",
      "",
      "            4 -->  EMISSION D'UN FICHIER ASCII OU OBJET",
      "",
      "            5 -->  EMISSION D'UN FICHIER BINAIRE",
      "",
      "            6 -->  VISUALISATION D'UN FICHIER ASCII",
      "",
      "            7 -->  VISUALISATION D'UN FICHIER BINAIRE",
      "",
      "            8 -->  EXECUTION DE : EDIT",
      "",
      "",
      "",
      "(Presser ALT X pour quitter LIRVAX)",
      "",
  };
  for (int r = 1; r <= 25; ++r) {
    if (r == 4) continue;
    if (r == 3 && dir.size() > 40) continue;  // a long folder reaches the clock
    EXPECT_EQ(ScreenRowText(r), expected[r - 1]) << "row " << r;
  }
  // Other tests write files meanwhile: the figure is checked by its form.
  EXPECT_TRUE(std::regex_match(ScreenRowText(4), std::regex(R"( \( (\d+|-1) Octets libres \))")))
      << ScreenRowText(4);
  // The title alone is inverse; the directory is bright.
  EXPECT_EQ(ScreenAttrAt(1, 2), kAttrInverse);
  EXPECT_EQ(ScreenAttrAt(21, 2), kAttrInverse);
  EXPECT_EQ(ScreenAttrAt(22, 2), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(22, 3), kAttrBright);
  EXPECT_EQ(ScreenAttrAt(2, 3), kAttrNormal);
  // The host reports a colour adapter: the screen is at segment 0xB800.
  EXPECT_EQ(Toolkit.ScreenSegment, 0xB800);
  EXPECT_EQ(Toolkit.ScreenAddress, ScreenMemory());
  // The main screen hides the cursor.
  EXPECT_EQ(Screen().cursorShape, kCursorHidden);
  EXPECT_EQ(Session.MenuChoice, 1);
  EXPECT_FALSE(Shell.RunRequest);
}

TEST_F(ShellTest, TheClockBlinksOnRepeatedPasses) {
  ShellStartup();
  ASSERT_TRUE(MenuPass());
  EXPECT_EQ(ScreenRowText(2).substr(ScreenRowText(2).size() - 5), "14:05");
  ManualClockAdvanceNs(400'000'000);  // hundredths 60
  ASSERT_TRUE(MenuPass());
  EXPECT_EQ(ScreenRowText(2).substr(ScreenRowText(2).size() - 5), "14 05");
}

// Half a second before a new minute: the menu sleeps between its passes
// until the time shown can change, and the clock panel changes on time.
class ShellClockTest : public ShellTest {
 protected:
  test::MachineOptions Options() const override {
    return {.clockStart = DateTime{1995, 3, 6, 1, 14, 5, 59, 20}};
  }
};

TEST_F(ShellClockTest, TheClockChangesOnTheHalfSecondAndTheMinuteWhileTheMenuSleeps) {
  ShellStartup();
  auto shownTime = [] { return ScreenRowText(2).substr(ScreenRowText(2).size() - 5); };
  struct Change {
    std::string text;
    uint64_t atNs;
  };
  std::vector<Change> changes{{"", 0}};
  int passes = 0;
  const uint64_t kMs = 1'000'000;
  while (ClockNowNs() < 1800 * kMs && passes < 1000) {
    ASSERT_TRUE(MenuPass());
    ++passes;
    if (shownTime() != changes.back().text) changes.push_back({shownTime(), ClockNowNs()});
  }
  // 59.20 at 0: the separator goes at 59.50 (300 ms), the minute comes at
  // 00.00 (800 ms), the separator goes again at 00.50 (1300 ms).
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[1].text, "14:05");
  const std::pair<const char*, uint64_t> expected[] = {
      {"14 05", 300 * kMs}, {"14:06", 800 * kMs}, {"14 06", 1300 * kMs}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(changes[i + 2].text, expected[i].first);
    EXPECT_GE(changes[i + 2].atNs, expected[i].second);
    EXPECT_LE(changes[i + 2].atNs, expected[i].second + 20 * kMs) << expected[i].first;
  }
  EXPECT_LE(passes, 20) << "the menu slept between the changes, not in short slices";
}

TEST_F(ShellClockTest, AKeyTypedDuringALongSleepIsActedOnAtOnce) {
  ShellStartup();
  const uint64_t kMs = 1'000'000;
  // Typed 120 ms after start-up, while the menu waits for the half second
  // 180 ms later.
  test::TimedKeySourceInstall({{Ext(kScanDown), 120}});
  while (Session.MenuChoice == 1 && ClockNowNs() < 2000 * kMs) ASSERT_TRUE(MenuPass());
  EXPECT_EQ(Session.MenuChoice, 2);
  EXPECT_EQ(ClockNowNs(), 120 * kMs) << "acted on when typed";
}

// A directory too long for its row is cut at its start so that its end
// stays in view and nothing wraps: at column 80 under an operation's
// header, before the clock panel on the main screen.
TEST_F(ShellTest, ALongDirectoryIsCutAtItsStart) {
  ShellStartup();
  const std::string dir = "/home/operateur/programmes/atelier-nord/tour-cn-2/series/piece-427";
  ASSERT_EQ(dir.size(), 66u);
  Session.CurrentDir = TextView(dir);  // stored cut at 64
  const std::string stored = dir.substr(0, 64);

  struct Case {
    const char* screen;
    int lastColumn;
  };
  for (const Case c : {Case{"header", 80}, Case{"main screen", 63}}) {
    SCOPED_TRACE(c.screen);
    ShowHeader(6);
    if (c.lastColumn == 63) {
      ASSERT_TRUE(MenuPass());
    }
    const size_t kept = static_cast<size_t>(c.lastColumn - 21 - 3);
    const std::string row3 = " Répertoire actuel : ..." + stored.substr(stored.size() - kept);
    EXPECT_EQ(ScreenRowText(3).substr(0, row3.size()), row3);
    EXPECT_EQ(ScreenAttrAt(c.lastColumn, 3), kAttrBright);
    if (c.lastColumn == 80) {
      EXPECT_EQ(ScreenRowText(3), row3);
      EXPECT_EQ(ScreenRowText(4), "") << "nothing wrapped onto row 4";
    } else {
      EXPECT_EQ(ScreenRowText(3), row3 + "╚════════════════");
      EXPECT_TRUE(
          std::regex_match(ScreenRowText(4), std::regex(R"( \( (\d+|-1) Octets libres \))")))
          << ScreenRowText(4);
    }
  }

  // One that fits is shown whole.
  Session.CurrentDir = "/home/op/nc";
  ShowHeader(6);
  EXPECT_EQ(ScreenRowText(3), " Répertoire actuel : /home/op/nc");
}

TEST_F(ShellTest, ShutdownClearsTheScreenAndShowsTheCursor) {
  ShellStartup();
  // The serial driver serves interrupt 0x14 while the program runs.
  EXPECT_EQ(GetVector(0x14), &DriverService);
  ASSERT_TRUE(MenuPass());
  KeyBufferPush(Ext(kScanAltX));
  EXPECT_FALSE(MenuPass());
  ShellShutdown();
  EXPECT_EQ(ScreenDumpText(), std::string(25, '\n'));
  EXPECT_EQ(Screen().cursorShape, kCursorNormal);
  // ...and gives it back to the host BIOS at the end.
  EXPECT_NE(GetVector(0x14), &DriverService);
  EXPECT_NE(GetVector(0x14), nullptr);
}

}  // namespace
}  // namespace lirvax
