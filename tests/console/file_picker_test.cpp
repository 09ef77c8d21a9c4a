// The file picker: its decisions as tables, and whole calls driven with
// timed keys over real files in a temporary folder, checked on the screen.
#include "console/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/host_fixture.h"
#include "console/picker_rules.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"
#include "support/timed_keys.h"

namespace lirvax {
namespace {

// ---------------------------------------------------------------------------
// Pure rules

TEST(PickerRules, SortKeyOrdersByExtensionThenNameWithTheDot) {
  // In ascending order.
  const char* names[] = {"B", "ZZZZZZZZ", "Z.ASC", "A-B.TXT", "A.TXT", "AB.TXT", "A.TXU"};
  // Compares each name with its neighbour, in both directions, so a rule that calls two different
  // names equal, or each before the other, fails as well.
  for (size_t i = 0; i + 1 < std::size(names); ++i) {
    SCOPED_TRACE(std::string(names[i]) + " before " + names[i + 1]);
    EXPECT_TRUE(PickerPlaceBefore(names[i], names[i + 1]));
    EXPECT_FALSE(PickerPlaceBefore(names[i + 1], names[i]));
  }
  // The extension moves to the front, filled to three characters, and the dot stays behind the
  // name. That dot decides between names that start alike: "-" sorts before "." and "." before
  // letters, hence A-B.TXT, A.TXT, AB.TXT. A name without an extension gets three blanks and so
  // comes first.
  EXPECT_EQ(SortKey("A.TXT        ").Str(), "TXTA.       ");
  EXPECT_EQ(SortKey("README       ").Str(), "   README    ");
  EXPECT_EQ(SortKey("X.C          ").Str(), "C  X.       ");
}

TEST(PickerRules, Movement) {
  // A page is written as highlight and pageStart. The highlight is a cell from 1 to 55, five to a
  // row, or 0 for none; pageStart is the number of places before the first cell. Their sum is the
  // place in the list: {55, 45} is place 100. PgUp takes 55 off pageStart, so 99 becomes 44, while
  // 30 would fall below zero and goes to the top. Down adds 5, and from the last row scrolls
  // instead: {53, 0} becomes {53, 5}. Down with nothing highlighted gives place 6 if there is one,
  // place 5 on a list of five, otherwise place 1.
  struct Case {
    const char* what;
    PickerPage start;
    uint8_t scan;
    int count;
    PickerPage want;
  } cases[] = {
      {"Down from none, 6 files: the sixth", {0, 0}, kScanDown, 6, {6, 0}},
      {"Down from none, 5 files: the fifth", {0, 0}, kScanDown, 5, {5, 0}},
      {"Down from none, 4 files: the first", {0, 0}, kScanDown, 4, {1, 0}},
      {"Down from none, 1 file: the first", {0, 0}, kScanDown, 1, {1, 0}},
      {"Down in the last row of a page scrolls a row", {53, 0}, kScanDown, 100, {53, 5}},
      {"Down on the last row of the list stays", {3, 95}, kScanDown, 100, {3, 95}},
      {"End on 100: places 46 to 100, last cell", {1, 0}, kScanEnd, 100, {55, 45}},
      {"PgDn after End: place 100 alone", {55, 45}, kScanPgDn, 100, {1, 99}},
      {"PgUp from there: 45 to 99, place 45", {1, 99}, kScanPgUp, 100, {1, 44}},
      {"PgUp near the top goes home", {7, 30}, kScanPgUp, 100, {1, 0}},
      {"End on 5: the fifth", {0, 0}, kScanEnd, 5, {5, 0}},
      {"PgDn on 5: the fifth alone", {2, 0}, kScanPgDn, 5, {1, 4}},
      {"PgUp on 5 from its last page", {5, 4}, kScanPgUp, 5, {1, 0}},
      {"PgDn on 100 from the top", {1, 0}, kScanPgDn, 100, {1, 55}},
      {"Home", {30, 40}, kScanHome, 100, {1, 0}},
      {"Up in the first row scrolls back", {3, 10}, kScanUp, 100, {3, 5}},
      {"Up at the top stays", {3, 0}, kScanUp, 100, {3, 0}},
      {"Up from a lower row", {13, 0}, kScanUp, 100, {8, 0}},
      {"Left in the first cell scrolls by one", {1, 10}, kScanLeft, 100, {1, 9}},
      {"Left at the very start", {1, 0}, kScanLeft, 100, {1, 0}},
      {"Right at the last place stays", {5, 0}, kScanRight, 5, {5, 0}},
      {"Right from none: the first", {0, 0}, kScanRight, 5, {1, 0}},
      {"Right in the last cell scrolls", {55, 0}, kScanRight, 100, {55, 1}},
      {"any move on an empty list highlights nothing", {0, 0}, kScanDown, 0, {0, 0}},
      {"End on an empty list", {0, 0}, kScanEnd, 0, {0, 0}},
      {"another key only normalises", {0, 0}, kScanF1 + 4, 3, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PickerPage got = PickerMove(c.start, c.scan, c.count);
    EXPECT_EQ(got.highlight, c.want.highlight);
    EXPECT_EQ(got.pageStart, c.want.pageStart);
  }
}

TEST(PickerRules, TypedNameCompletion) {
  // The extension of the specification is added when the typed name has no dot and that extension
  // has no wildcard, cut to three characters: ASCII gives ASC. The folder of the specification is
  // not added: SUB\PART becomes SUB\PART.LIS without C:\NC. A text that starts with "*" becomes
  // "*" alone.
  struct Case {
    const char* typed;
    const char* spec;
    const char* want;
  } cases[] = {
      {"PART", "*.LIS", "PART.LIS"},   {"PART", "*.*", "PART"},
      {"PART", "*.LI*", "PART"},       {"PART", "*.L?S", "PART"},
      {"PART", "*.ASCII", "PART.ASC"}, {"PART.NC", "*.LIS", "PART.NC"},
      {"PART", "PROGS", "PART"},       {"*", "*.LIS", "*"},
      {"*ABC", "*.LIS", "*"},          {"SUB\\PART", "C:\\NC\\*.LIS", "SUB\\PART.LIS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with " + c.spec);
    EXPECT_EQ(PickerCompleteTyped(c.typed, c.spec).Str(), c.want);
  }
}

TEST(PickerRules, FolderOfTheSpecification) {
  // The folder is what stands up to and including the last backslash, slash or colon, in the case
  // it was typed. In the last entry the third backslash is character 33, just past the cut, so the
  // folder ends at the second one, character 22.
  struct Case {
    const char* spec;
    const char* want;
  } cases[] = {
      {"*.*", ""},
      {"C:\\NC\\*.LIS", "C:\\NC\\"},
      {"A:*.*", "A:"},
      {"SUB\\DEEP\\P*.*", "SUB\\DEEP\\"},
      {"sub/progs/*.nc", "sub/progs/"},
      // Cut to 32 characters first: the folder beyond them is lost.
      {"ABCDEFGHIJ\\ABCDEFGHIJ\\ABCDEFGHIJ\\*.*", "ABCDEFGHIJ\\ABCDEFGHIJ\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(PickerDirOf(c.spec).Str(), c.want);
  }
}

TEST(PickerRules, NewSpecificationLine) {
  using Kind = PickerSpecLine::Kind;
  // The two lengths around the limit: a pattern may have 31 characters and is refused at 32, while
  // a folder of 32, its closing backslash included, is still taken and gets "*.*" added.
  const std::string thirtyTwo(32, 'X');
  const std::string thirtyTwoFolder = std::string(31, 'X') + "\\";
  struct Case {
    std::string line;
    Kind kind;
    std::string spec;
  } cases[] = {
      {"A:", Kind::Folder, "A:*.*"},
      {"SUB\\", Kind::Folder, "SUB\\*.*"},
      {"sub/", Kind::Folder, "sub/*.*"},
      {"", Kind::Pattern, ""},
      {"*.NC", Kind::Pattern, "*.NC"},
      {std::string(31, 'X'), Kind::Pattern, std::string(31, 'X')},
      {thirtyTwo, Kind::TooLong, ""},
      {thirtyTwoFolder, Kind::Folder, thirtyTwoFolder + "*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    PickerSpecLine got = PickerSpecFromLine(TextView(c.line));
    // Cast to int so that a failure prints a number for the enum value.
    EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.kind));
    // For a refused line only the kind is checked; the specification is not part of the result
    // then.
    if (c.kind != Kind::TooLong) {
      EXPECT_EQ(got.spec.Str(), c.spec);
    }
  }
  // A pattern without a dot gets ".*" added, so the empty line turns into ".*" and not into "*.*".
  // One that has a dot stays as it is.
  EXPECT_EQ(PickerPatternOf("").Str(), ".*");
  EXPECT_EQ(PickerPatternOf("PROG").Str(), "PROG.*");
  EXPECT_EQ(PickerPatternOf("*.LIS").Str(), "*.LIS");
}

TEST(PickerRules, TypedCharacters) {
  // The typed field counts the characters already in the name. "*" is taken as the first one only,
  // and with 32 characters there nothing more goes in. Small letters are refused here because
  // PickerApplyKey turns them into capitals before they count as typed.
  struct Case {
    uint8_t c;
    size_t typed;
    bool accepted;
  } cases[] = {
      {'*', 0, true},  {'*', 1, false}, {'A', 0, true},   {'Z', 31, true}, {'A', 32, false},
      {'0', 3, true},  {'!', 0, true},  {')', 0, true},   {'+', 0, false}, {'\\', 0, true},
      {'.', 0, true},  {'-', 0, true},  {'_', 0, true},   {':', 0, true},  {'/', 0, true},
      {' ', 0, false}, {'a', 0, false}, {0x82, 0, false}, {'?', 0, false}, {'=', 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("code ") + std::to_string(c.c) + " after " + std::to_string(c.typed));
    EXPECT_EQ(PickerAcceptsCharacter(c.c, c.typed), c.accepted);
  }
}

TEST(PickerRules, TotalOnTheFrame) {
  // The text has room for 14 characters. " 150 of 99999 " fills them exactly; with 100000 found, "
  // of " would need a fifteenth, so "/" takes its place, and " 150/99999999 " fills the 14 again.
  // "Total" appears when the listed and found numbers agree.
  const struct Case {
    int listed;
    int64_t found;
    const char* text;
  } cases[] = {
      {0, 0, " Total 0 "},           {150, 150, " Total 150 "},
      {150, 2000, " 150 of 2000 "},  {150, 99999, " 150 of 99999 "},
      {150, 100000, " 150/100000 "}, {150, 99999999, " 150/99999999 "},
      {100, 200, " 100 of 200 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CountedString<14> text = PickerTotalText(c.listed, c.found);
    EXPECT_EQ(text.Str(), c.text);
    // From column 63, short of the frame's corner at column 77.
    EXPECT_LE(63 + text.Length() - 1, 76u);
  }
}

TEST(PickerRules, KeyTable) {
  // Each case names only what differs from these defaults.
  struct Case {
    // The entries use designated initialisers, which C++ accepts only in the order of declaration,
    // so a new field has to be placed where the entries name it.
    const char* what;
    // The key wait before the key.
    const char* typed = "";
    // Nothing highlighted, as when the picker has just opened.
    PickerPage page = {0, 0};
    bool multiSelect = false;
    // Whether the caller's name field is empty. It decides what Esc does with nothing typed: with
    // a name it clears and stays, without one it leaves.
    bool pickedEmpty = true;
    KeyStroke key;
    // Expected.
    const char* typedAfter = "";
    // Whether this key ends the wait, so that the picker acts on it. Keys that go on waiting, such
    // as Backspace or an ignored key, have false.
    bool ended = true;
    // Whether the picker returns once the wait ends. A wait starts with true, which an ignored key
    // such as Ctrl-C leaves alone. F9 sets it to false without ending the wait, so an Enter after
    // it does not return yet.
    bool leave = false;
    // What happens to the picked name: kept, cleared, set from the typed text, or taken from the
    // highlighted place.
    PickedChange picked = PickedChange::Keep;
    // The number of the function key that leaves the picker, or 0. F2 is scan code kScanF1 + 1 and
    // gives 2.
    uint16_t fkey = 0;
    bool toggleMark = false;
    bool invertMarks = false;
  } cases[] = {
      {.what = "a letter is upper-cased, appended, ends the wait and stays",
       .page = {3, 0},
       .pickedEmpty = false,
       .key = Chr('p'),
       .typedAfter = "P",
       .picked = PickedChange::Clear},
      {.what = "Backspace goes on waiting",
       .typed = "AB",
       .key = Chr(kKeyBackspace),
       .typedAfter = "A",
       .ended = false,
       .leave = true},
      {.what = "Enter with nothing typed leaves, keeping the name",
       .page = {2, 0},
       .pickedEmpty = false,
       .key = Chr(kKeyEnter),
       .leave = true},
      {.what = "Enter with a typed text sets the name",
       .typed = "PART",
       .key = Chr(kKeyEnter),
       .typedAfter = "PART",
       .leave = true,
       .picked = PickedChange::Set},
      {.what = "Esc with a name stays",
       .page = {2, 0},
       .pickedEmpty = false,
       .key = Chr(kKeyEsc),
       .picked = PickedChange::Clear},
      {.what = "Esc with a typed text stays",
       .typed = "AB",
       .key = Chr(kKeyEsc),
       .picked = PickedChange::Clear},
      {.what = "Esc with nothing leaves",
       .key = Chr(kKeyEsc),
       .leave = true,
       .picked = PickedChange::Clear},
      {.what = "Space marks the highlighted place",
       .page = {2, 0},
       .multiSelect = true,
       .pickedEmpty = false,
       .key = Chr(' '),
       .toggleMark = true},
      {.what = "Space without marking is ignored",
       .page = {2, 0},
       .pickedEmpty = false,
       .key = Chr(' '),
       .ended = false,
       .leave = true},
      {.what = "Space with nothing highlighted is ignored",
       .multiSelect = true,
       .key = Chr(' '),
       .ended = false,
       .leave = true},
      {.what = "F2 leaves with its number",
       .typed = "AB",
       .page = {2, 0},
       .pickedEmpty = false,
       .key = Ext(kScanF1 + 1),
       .leave = true,
       .picked = PickedChange::Clear,
       .fkey = 2},
      {.what = "F5 with marking inverts every mark",
       .multiSelect = true,
       .key = Ext(kScanF1 + 4),
       .picked = PickedChange::FromPlace,
       .invertMarks = true},
      {.what = "F5 without marking only highlights",
       .key = Ext(kScanF1 + 4),
       .picked = PickedChange::FromPlace},
      {.what = "an arrow empties the typed text and moves",
       .typed = "AB",
       .key = Ext(kScanDown),
       .picked = PickedChange::FromPlace},
      {.what = "F9 empties the typed text, goes on, and the picker will stay",
       .typed = "AB",
       .key = Ext(kScanF1 + 8),
       .ended = false},
      {.what = "Ctrl-C is ignored",
       .typed = "AB",
       .key = Chr(3),
       .typedAfter = "AB",
       .ended = false,
       .leave = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new wait for each case, so its starting flags are those of a fresh one and nothing of the
    // previous key remains.
    PickerWait wait;
    wait.typed = c.typed;
    wait.page = c.page;
    PickerKeyContext context;
    context.count = 10;
    context.multiSelect = c.multiSelect;
    context.pickedEmpty = c.pickedEmpty;
    context.spec = "*.*";
    // The key changes wait in place; what the picker still has to do itself comes back as the
    // effect.
    PickerKeyEffect effect = PickerApplyKey(wait, c.key, context);
    EXPECT_EQ(wait.typed.Str(), c.typedAfter);
    EXPECT_EQ(wait.ended, c.ended);
    EXPECT_EQ(wait.leave, c.leave);
    EXPECT_EQ(static_cast<int>(effect.picked), static_cast<int>(c.picked));
    EXPECT_EQ(effect.fkey, c.fkey);
    EXPECT_EQ(effect.toggleMark, c.toggleMark);
    EXPECT_EQ(effect.invertMarks, c.invertMarks);
    // The information row is cleared just when one character is typed after the key: the first
    // letter "P", or Backspace taking "AB" back to "A".
    EXPECT_EQ(effect.clearInfoRow, wait.typed.Length() == 1);
  }
  // F4 reads a new specification and builds the list again.
  PickerWait wait;
  // F4 is kScanF1 + 3. Besides ending the wait it sets rebuild, since the names on the page belong
  // to the old specification.
  PickerKeyEffect effect = PickerApplyKey(wait, Ext(kScanF1 + 3), PickerKeyContext{});
  EXPECT_TRUE(effect.readNewSpec);
  EXPECT_TRUE(wait.rebuild);
  EXPECT_TRUE(wait.ended);
}

// ---------------------------------------------------------------------------
// Whole calls

constexpr int kPromptRow = 6;
constexpr const char* kPrompt = "Nom du fichier : ";  // the field starts at column 18

// Repeats a string rather than a character, because the frame characters take several bytes in
// UTF-8 and do not fit a char.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Screen row r of a dump.
std::string DumpRow(const std::string& dump, int row) {
  // Rows count from 1. An empty dump, which ScreenBeforeKey gives for a key that was not typed,
  // reads as an empty row, so the tests check the number of keys first.
  std::istringstream in(dump);
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  return line;
}

// The 14 characters of cell n (1 to 55) on the screen.
std::string CellText(int n) {
  // Cells lie 15 columns apart: 14 for the text and one for the line between. Cell 6 is at row 11,
  // column 3, and cell 55 at row 20, column 63.
  const int row = 10 + (n - 1) / 5;
  const int column = 3 + ((n - 1) % 5) * 15;
  std::string out;
  for (int c = column; c < column + 14; ++c) out += static_cast<char>(ScreenCharAt(c, row));
  return out;
}

// The end of row 9 with a total of the marked files: columns 63 to 77.
std::string TotalEnd(long long total) {
  // Fills the 14 columns after the figure with frame characters. " 150000 " takes 8 and leaves 6,
  // so digits left over from a longer total would show as a difference.
  const std::string text = " " + std::to_string(total) + " ";
  return text + Repeat("═", 14 - static_cast<int>(text.size())) + "╗";
}

// A name picked from the list: padded with blanks to 13 characters.
std::string Listed(const std::string& name) {
  std::string out = name;
  // resize also cuts: a name of more than 13 characters would lose its end.
  out.resize(13, ' ');
  return out;
}

// The text of one cell: a mark or blank in front, then the name, filled to 14 characters. Without
// its first character it is the 13 character form of the list.
std::string Cell(const std::string& name, char lead = ' ') {
  std::string out = lead + name;
  out.resize(14, ' ');
  return out;
}

// Runs the picker in a temporary folder that is also the current directory, so plain names and
// specifications refer to the files a test makes. Run and RunTimed store the result in picked and
// return how many keys were read.
class PickerTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    ASSERT_TRUE(folder_.Enter());
    // The open mode is shared by the whole program, so TearDown sets it back to ReadWrite for the
    // tests that follow.
    DosSetOpenMode(OpenMode::ReadOnly);
    PickerReset();
    // The caller's screen: its prompt line, the rest of the line in use.
    SetWindow(1, 1, 80, 25);
    ConsoleGotoXY(1, kPromptRow);
    // "old text" stands where the picker shows its name, so a test sees whether the field was
    // cleared.
    ConsoleWrite(TextView(std::string(kPrompt) + "old text"));
    // The picker takes the place of its name field from the cursor, here column 18, just after the
    // prompt.
    ConsoleGotoXY(static_cast<int>(std::string(kPrompt).size()) + 1, kPromptRow);
  }
  void TearDown() override {
    // Leaves the folder while folder_ still exists; the member is destroyed after this method.
    folder_.Leave();
    DosSetOpenMode(OpenMode::ReadWrite);
    HostFixture::TearDown();
  }

  // A file of the given size, last changed at the given local time.
  static void Make(const std::string& name, size_t size = 0, int year = 2024, int month = 3,
                   int day = 5, int hour = 9, int minute = 7) {
    {
      // The inner block closes the stream before utime is called. Data written out on a later
      // close would give the file the present time again.
      std::ofstream out(name, std::ios::binary);
      out << std::string(size, 'x');
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // Lets mktime find out whether summer time applies, so that the hour shown is the one given. A
    // fixed value could move it by an hour.
    local.tm_isdst = -1;
    utimbuf times{};
    times.actime = times.modtime = mktime(&local);
    ASSERT_EQ(utime(name.c_str(), &times), 0) << name;
  }

  // Runs the picker with the keys, followed by a few Esc keys that only a
  // picker still waiting would read; returns how many keys it read. A pump
  // given here replaces the timed keys' own (and calls it).
  size_t RunTimed(TextView spec, TextView extra, std::vector<test::TimedKey> timed,
                  bool interactive = true, void (*beforeKey)(size_t) = nullptr) {
    for (int i = 0; i < 4; ++i) timed.push_back({Chr(kKeyEsc), 1});
    test::TimedKeySourceInstall(timed);
    test::TimedKeys().beforeKey = beforeKey;
    // Uses the marking member, which a test sets before the call.
    picked = FilePicker(spec, extra, interactive, marking);
    // Takes off the keys that were fetched from the source but still wait in the buffer, so the
    // count is what the picker read. A count above the test's own keys means that it went on to
    // the added Esc keys.
    return test::TimedKeys().next - KeyBufferCount();
  }
  size_t Run(TextView spec, TextView extra, const std::vector<KeyStroke>& keys,
             bool interactive = true) {
    std::vector<test::TimedKey> timed;
    for (KeyStroke k : keys) timed.push_back({k, 1});
    return RunTimed(spec, extra, timed, interactive);
  }
  // Empties the temporary folder.
  void RemoveAll() { folder_.Empty(); }
  // The screen as it stood when key i (from 0) was typed, i.e. after the
  // keys before it.
  static std::string ScreenBeforeKey(size_t i) {
    // A key that was never typed has no screen; the empty string avoids reading past the end.
    const auto& screens = test::TimedKeys().screens;
    return i < screens.size() ? screens[i] : std::string();
  }

  static std::vector<KeyStroke> Typed(const std::string& text) { return KeysFromText(text); }
  static std::vector<KeyStroke> Join(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  test::TempFolder folder_{"lirvax-picker-"};
  std::string dir_;
  // What the last run handed back, and whether the next one offers marking.
  PickerResult picked;
  // Stays set for later runs of the same test. Each test gets a new fixture object, so it starts
  // as false again.
  bool marking = false;
};

TEST_F(PickerTest, ListsSpecAndExtraOnceSortedInTheFrame) {
  Make("B.TXT");
  Make("A.ASC");
  const KeyStroke enter = Chr(kKeyEnter);
  // A.ASC fits both specifications and must be listed once. The files are made in the opposite
  // order, so the result also shows the sorting.
  ASSERT_EQ(Run("*.*", "*.ASC", {enter}), 1u);

  ASSERT_EQ(picked.PickerCount, 2);
  EXPECT_EQ(picked.PickerList[0].Str(), "A.ASC        ");
  EXPECT_EQ(picked.PickerList[1].Str(), "B.TXT        ");
  // Enter with nothing typed or highlighted leaves the name empty.
  EXPECT_EQ(picked.PickedName.Str(), "");
  EXPECT_EQ(picked.PickerSpec.Str(), "*.*");
  EXPECT_EQ(picked.PickerFKey, 0);

  // The title replaces the frame from column 3: 18 characters.
  const std::string title = " Files *.*, *.ASC ";
  // The title covers columns 3 to 20 and with them the first joint at column 17. Eleven frame
  // characters then lead up to the next joint at column 32.
  std::string want9 = " ╔" + title + Repeat("═", 11) + "╤" + Repeat("═", 14) + "╤" +
                      Repeat("═", 14) + "╤" + Repeat("═", 14) + "╗";
  EXPECT_EQ(ScreenRowText(9), want9);
  std::string blank14(14, ' ');
  EXPECT_EQ(ScreenRowText(10), " ║" + Cell("A.ASC") + "│" + Cell("B.TXT") + "│" + blank14 + "│" +
                                   blank14 + "│" + blank14 + "║");
  for (int row = 11; row <= 20; ++row) {
    EXPECT_EQ(ScreenRowText(row),
              " ║" + blank14 + "│" + blank14 + "│" + blank14 + "│" + blank14 + "│" + blank14 + "║")
        << "row " << row;
  }
  // " Total 2 " takes 9 columns from 63, and 5 frame characters fill the cell up to 76.
  EXPECT_EQ(ScreenRowText(21), " ╚" + Repeat("═", 14) + "╧" + Repeat("═", 14) + "╧" +
                                   Repeat("═", 14) + "╧" + Repeat("═", 14) + "╧" + " Total 2 " +
                                   Repeat("═", 5) + "╝");
  EXPECT_EQ(ScreenRowText(22), "     Press F4 to change files specifications");
  EXPECT_EQ(ScreenRowText(23), "") << "no marking";
  // The prompt line's rest was cleared; title and total in high intensity.
  EXPECT_EQ(ScreenRowText(kPromptRow), "Nom du fichier :");
  EXPECT_EQ(ScreenAttrAt(4, 9), kAttrBright);
  // Column 22 is past the title and column 72 past the total: the frame beside a bright text must
  // go back to normal.
  EXPECT_EQ(ScreenAttrAt(22, 9), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(64, 21), kAttrBright);
  EXPECT_EQ(ScreenAttrAt(72, 21), kAttrNormal);
  // On return: full screen, cursor at the name field.
  EXPECT_EQ(ConsoleWhereX(), 18);
  EXPECT_EQ(ConsoleWhereY(), kPromptRow);
}

TEST_F(PickerTest, SortOrderAndSameSpecTwice) {
  for (const char* name : {"AB.TXT", "A.TXT", "A-B.TXT", "Z.ASC", "README", "B"}) Make(name);
  // An extra specification equal to the specification lists nothing twice
  // and is not repeated in the title.
  ASSERT_EQ(Run("*.*", "*.*", {}, false), 0u);
  // Names without an extension first, then ASC, then TXT.
  const char* want[] = {"B", "README", "Z.ASC", "A-B.TXT", "A.TXT", "AB.TXT"};
  ASSERT_EQ(static_cast<size_t>(picked.PickerCount), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    // The list holds the 13 characters without the mark column, hence substr(1).
    EXPECT_EQ(picked.PickerList[i].Str(), Cell(want[i]).substr(1)) << i;
    EXPECT_EQ(CellText(static_cast<int>(i) + 1), Cell(want[i])) << i;
  }
  EXPECT_TRUE(ScreenRowText(9).starts_with(" ╔ Files *.* ═")) << ScreenRowText(9);
}

TEST_F(PickerTest, DisplayOnlyShowsFreeKilobytesAndWaitsForNothing) {
  Make("1234.LIS");
  Make("1235.LI1");
  Make("NOTE.TXT");
  // Taken before and after the call, because the free space can change while it runs; the figure
  // shown is checked against both.
  const int64_t before = DosFreeSpace() / 1024;
  ASSERT_EQ(Run("*.li*", "", {}, false), 0u);
  const int64_t after = DosFreeSpace() / 1024;
  EXPECT_EQ(picked.PickerCount, 2);
  EXPECT_EQ(picked.PickerSpec.Str(), "*.LI*");
  const std::string row21 = ScreenRowText(21);
  // Other programs write to the same file system meanwhile: the figure
  // shown must be the free space in kilobytes give or take what they
  // changed (a figure in bytes or in blocks would be far off).
  ASSERT_TRUE(row21.starts_with(" ╚ ")) << row21;
  const size_t figureEnd = row21.find(" Kb free ");
  ASSERT_NE(figureEnd, std::string::npos) << row21;
  // stoll stops at the blank after the figure. The start is counted in bytes, since the corner
  // character takes more than one.
  const int64_t shown = std::stoll(row21.substr(std::string(" ╚ ").size()));
  // One GiB, counted in kilobytes.
  constexpr int64_t kSlackKb = 1 << 20;
  EXPECT_GE(shown, std::min(before, after) - kSlackKb) << row21;
  EXPECT_LE(shown, std::max(before, after) + kSlackKb) << row21;
  // Writing the parsed number out again and comparing rules out padding or stray characters around
  // it.
  EXPECT_EQ(row21.substr(0, figureEnd), " ╚ " + std::to_string(shown)) << row21;
  EXPECT_NE(row21.find(" Total 2 ═"), std::string::npos) << row21;
  EXPECT_EQ(ScreenAttrAt(4, 21), kAttrBright);
  EXPECT_EQ(ScreenRowText(22), "") << "no hint in the display-only form";
  EXPECT_EQ(ScreenRowText(8), "");
  EXPECT_EQ(ConsoleWhereX(), 18);
  EXPECT_EQ(ConsoleWhereY(), kPromptRow);
}

TEST_F(PickerTest, InformationLineOfTheHighlightedFile) {
  Make("PART.NC", 1234, 2024, 3, 5, 9, 7);
  Make("OTHER.NC", 7, 1999, 12, 31, 23, 59);
  // Down highlights the first (two files), Right the second.
  ASSERT_EQ(Run("*.NC", "", {Ext(kScanDown), Ext(kScanRight), Chr(kKeyEnter)}), 3u);
  EXPECT_EQ(picked.PickedName.Str(), Listed("PART.NC"));
  std::string afterDown = ScreenBeforeKey(1);
  EXPECT_EQ(DumpRow(afterDown, 8), "    7 Bytes , last modified on 12-31-1999 at 23:59");
  EXPECT_EQ(DumpRow(afterDown, kPromptRow), "Nom du fichier : OTHER.NC");
  // Month, day and hour are written without a leading zero, the minutes with two digits.
  EXPECT_EQ(ScreenRowText(8), "    1234 Bytes , last modified on 3-5-2024 at 9:07");
  // Size, date and time bright; the texts between normal.
  EXPECT_EQ(ScreenAttrAt(5, 8), kAttrBright);
  // In this line the size starts at column 5, the date takes columns 35 to 42 and the time starts
  // at 47; columns 10 and 43 belong to the text between.
  EXPECT_EQ(ScreenAttrAt(10, 8), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(35, 8), kAttrBright);
  EXPECT_EQ(ScreenAttrAt(43, 8), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(47, 8), kAttrBright);
  EXPECT_EQ(ScreenAttrAt(18, kPromptRow), kAttrBright);
  // The highlighted cell (the second) is inverse, the other normal.
  EXPECT_EQ(ScreenAttrAt(18, 10), kAttrInverse);
  EXPECT_EQ(ScreenAttrAt(3, 10), kAttrNormal);
}

TEST_F(PickerTest, PagesOfAHundredNames) {
  for (int i = 1; i <= 100; ++i) {
    char name[16];
    // Three digits with leading zeros make the sorted order the same as the number order, so place
    // n is the file with number n.
    snprintf(name, sizeof(name), "F%03d.TXT", i);
    Make(name);
  }
  ASSERT_EQ(Run("*.TXT", "",
                {Ext(kScanEnd), Ext(kScanPgDn), Ext(kScanPgUp), Ext(kScanDown), Chr(kKeyEnter)}),
            5u);
  struct Step {
    size_t key;  // the screen after the keys before this one
    const char* firstCell;
    const char* picked;
  } steps[] = {
      {1, "F046.TXT", "F100.TXT"},  // after End
      {2, "F100.TXT", "F100.TXT"},  // after PgDn: place 100 alone
      {3, "F045.TXT", "F045.TXT"},  // after PgUp: 45 to 99
      {4, "F045.TXT", "F050.TXT"},  // after Down
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    // The screens are kept as each key is typed, so entry n shows the effect of the first n keys.
    const std::string screen = ScreenBeforeKey(s.key);
    EXPECT_TRUE(DumpRow(screen, 10).starts_with(std::string(" ║ ") + s.firstCell))
        << DumpRow(screen, 10);
    EXPECT_EQ(DumpRow(screen, kPromptRow), std::string("Nom du fichier : ") + s.picked);
  }
  // After PgDn the rest of the page is blank.
  EXPECT_EQ(DumpRow(ScreenBeforeKey(2), 10),
            " ║" + Cell("F100.TXT") + Repeat("│" + std::string(14, ' '), 4) + "║");
  EXPECT_EQ(DumpRow(ScreenBeforeKey(2), 11),
            " ║" + std::string(14, ' ') + Repeat("│" + std::string(14, ' '), 4) + "║");
  // The last page is full: place 100 stands in cell 55, the fifth of row 20.
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(1), 20).ends_with("│" + Cell("F100.TXT") + "║"));
  EXPECT_EQ(picked.PickedName.Str(), Listed("F050.TXT"));
  EXPECT_EQ(ScreenAttrAt(3, 11), kAttrInverse) << "place 50 is cell 6";
}

TEST_F(PickerTest, DownFromNothingOnShortLists) {
  struct Case {
    int files;
    const char* picked;
  } cases[] = {{1, "P1.NC"}, {4, "P1.NC"}, {5, "P5.NC"}, {6, "P6.NC"}, {9, "P6.NC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    // The files of the previous case would otherwise add to the count that this case depends on.
    RemoveAll();
    for (int i = 1; i <= c.files; ++i) Make("P" + std::to_string(i) + ".NC");
    ASSERT_EQ(Run("*.NC", "", {Ext(kScanDown), Chr(kKeyEnter)}), 2u);
    // Nine files still give the sixth: Down counts one row on from the first place and does not
    // look for the last one.
    EXPECT_EQ(picked.PickedName.Str(), Listed(c.picked));
  }
}

TEST_F(PickerTest, EnterOnATypedNameCompletesItFromTheSpecification) {
  Make("PART.LIS", 3);
  // The two files differ in size, so the size on row 8 tells which of them was opened.
  Make("PART", 4);
  struct Case {
    const char* spec;
    const char* picked;
    const char* size;
  } cases[] = {{"*.LIS", "PART.LIS", "3"}, {"*.*", "PART", "4"}, {"*.LI*", "PART", "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    ASSERT_EQ(Run(c.spec, "", Join(Typed("part"), {Chr(kKeyEnter)})), 5u);
    // A typed name comes back as completed, without the blanks that fill a name taken from the
    // list.
    EXPECT_EQ(picked.PickedName.Str(), c.picked);
    EXPECT_TRUE(ScreenRowText(8).starts_with(std::string("    ") + c.size + " Bytes"))
        << ScreenRowText(8);
    // While typing, the field shows the typed text and row 8 is clear.
    EXPECT_EQ(DumpRow(ScreenBeforeKey(3), kPromptRow), "Nom du fichier : PAR");
    EXPECT_EQ(DumpRow(ScreenBeforeKey(3), 8), "");
  }
}

TEST_F(PickerTest, MissingNameStaysWithNotFoundAndTheBell) {
  Make("REAL.NC", 5);
  const uint32_t bells = ScreenBellCount();
  // NOPE, Enter: not found; Esc empties the field and row 8; Esc returns.
  ASSERT_EQ(Run("*.NC", "", Join(Typed("nope"), {Chr(kKeyEnter), Chr(kKeyEsc), Chr(kKeyEsc)})), 7u);
  EXPECT_EQ(ScreenBellCount(), bells + 1);
  const std::string afterEnter = ScreenBeforeKey(5);
  // The typed name took the specification's extension.
  EXPECT_EQ(DumpRow(afterEnter, 8), "    NOPE.NC does not exist");
  EXPECT_EQ(DumpRow(afterEnter, kPromptRow), "Nom du fichier : NOPE.NC");
  const std::string afterEsc = ScreenBeforeKey(6);
  EXPECT_EQ(DumpRow(afterEsc, 8), "");
  EXPECT_EQ(DumpRow(afterEsc, kPromptRow), "Nom du fichier :");
  EXPECT_EQ(picked.PickedName.Str(), "");
  EXPECT_EQ(picked.PickerFKey, 0);
}

TEST_F(PickerTest, RefusedNameIsProtectedWithoutTheBell) {
  // A folder typed as a name is refused as access denied; so is a file
  // without read permission (for anyone but root).
  std::filesystem::create_directory("sub");
  // A missing file rings the bell, a refused one does not, so the count must stay the same through
  // both parts.
  const uint32_t bells = ScreenBellCount();
  ASSERT_EQ(Run("*.*", "", Join(Typed("sub"), {Chr(kKeyEnter), Chr(kKeyEsc), Chr(kKeyEsc)})), 6u);
  EXPECT_EQ(DumpRow(ScreenBeforeKey(4), 8), "    SUB is protected");
  EXPECT_EQ(DumpRow(ScreenBeforeKey(4), kPromptRow), "Nom du fichier : SUB");
  EXPECT_EQ(ScreenBellCount(), bells);
  EXPECT_EQ(picked.PickedName.Str(), "");

  // Root may read the file whatever its permissions are, so the second part would not be refused.
  if (geteuid() == 0) return;
  Make("LOCKED.NC", 5);
  ASSERT_EQ(chmod("LOCKED.NC", 0), 0);
  // Home highlights the file, and opening it for the information line is what gets refused. The
  // first Esc then clears the name and the second leaves.
  ASSERT_EQ(Run("*.NC", "", {Ext(kScanHome), Chr(kKeyEsc), Chr(kKeyEsc)}), 3u);
  EXPECT_EQ(DumpRow(ScreenBeforeKey(1), 8), "    LOCKED.NC is protected");
  EXPECT_EQ(ScreenBellCount(), bells);
}

TEST_F(PickerTest, StarReturnsAtOnceAndOnlyAsTheFirstCharacter) {
  Make("X", 1);
  // "*" is handed back without a file being looked up, so one Enter is enough and row 8 stays
  // empty.
  ASSERT_EQ(Run("*.*", "", {Chr('*'), Chr(kKeyEnter)}), 2u);
  EXPECT_EQ(picked.PickedName.Str(), "*");
  EXPECT_EQ(ScreenRowText(8), "");

  // "*" after another character is ignored: X is looked for, and found.
  ASSERT_EQ(Run("*.*", "", {Chr('x'), Chr('*'), Chr(kKeyEnter)}), 3u);
  EXPECT_EQ(picked.PickedName.Str(), "X");
  EXPECT_EQ(DumpRow(ScreenBeforeKey(2), kPromptRow), "Nom du fichier : X");
}

TEST_F(PickerTest, UnlistedExtendedKeyRedrawsInsteadOfReturning) {
  Make("A.NC");
  // F9 then Enter: the page is drawn again; the second Enter returns.
  ASSERT_EQ(Run("*.NC", "", {Ext(kScanF1 + 8), Chr(kKeyEnter), Chr(kKeyEnter)}), 3u);
  EXPECT_EQ(picked.PickedName.Str(), "");
}

TEST_F(PickerTest, FunctionKeysLeaveWithTheirNumber) {
  Make("A.NC");
  // Down puts A.NC into the name field; F3 then clears it, so the caller gets the key number and
  // no name.
  ASSERT_EQ(Run("*.NC", "", {Ext(kScanDown), Ext(kScanF1 + 2)}), 2u);
  EXPECT_EQ(picked.PickerFKey, 3);
  EXPECT_EQ(picked.PickedName.Str(), "");
  EXPECT_EQ(ScreenRowText(8), "");
}

TEST_F(PickerTest, MarksAndTheirTotal) {
  Make("A.NC", 10000);
  Make("B.NC", 20000);
  Make("C.NC", 30000);
  Make("D.NC", 40000);
  Make("E.NC", 50000);
  marking = true;
  // F5 marks all; F5 unmarks all; Space on places 1, 2 and 4; F5 inverts.
  const std::vector<KeyStroke> keys = {
      Ext(kScanF1 + 4), Ext(kScanF1 + 4), Chr(' '), Ext(kScanRight),  Chr(' '),
      Ext(kScanRight),  Ext(kScanRight),  Chr(' '), Ext(kScanF1 + 4), Chr(kKeyEnter)};
  // The first F5 also highlights place 1, so the first Space marks A, and the moves to the right
  // lead to B and then past C to D. The last F5 turns A, B and D into C and E.
  ASSERT_EQ(Run("*.NC", "", keys), keys.size());
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(1), 9).ends_with(TotalEnd(150000))) << "all marked";
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(1), 10).starts_with(" ║+A.NC         │+B.NC"));
  // A shorter total leaves nothing of the longer one behind.
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(2), 9).ends_with(TotalEnd(0)))
      << DumpRow(ScreenBeforeKey(2), 9);
  // With marking on, names without a mark are shown in small letters and marked ones in capitals
  // with a "+".
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(2), 10).starts_with(" ║ a.nc         │ b.nc"));
  // 10000 + 20000 + 40000; after the last F5 it is C and E, 30000 + 50000.
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(8), 9).ends_with(TotalEnd(70000))) << "A, B and D";
  const bool want[] = {false, false, true, false, true};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(picked.PickerMarks[i], want[i]) << i;
  EXPECT_TRUE(ScreenRowText(9).ends_with(TotalEnd(80000))) << ScreenRowText(9);
  EXPECT_EQ(ScreenAttrAt(64, 9), kAttrBright);
  // " 80000 " ends at column 69, so column 75 is frame again.
  EXPECT_EQ(ScreenAttrAt(75, 9), kAttrNormal);
  EXPECT_EQ(ScreenRowText(23),
            "     Press SPACE to mark/ummark a file, F5 to mark/unmark all files");
  // Marked cells bright, the highlighted one inverse and bright.
  EXPECT_EQ(CellText(3), Cell("C.NC", '+'));
  EXPECT_EQ(CellText(1), Cell("a.nc"));
  // Cell 3 starts at column 33 with its mark, so 34 is the first letter of the name.
  EXPECT_EQ(ScreenAttrAt(34, 10), kAttrBright);
  EXPECT_EQ(ScreenAttrAt(4, 10), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(49, 10), kAttrInverse) << "D is highlighted and unmarked";
  EXPECT_EQ(picked.PickedName.Str(), Listed("D.NC"));
}

// B.NC goes away just before the second key is typed.
void RemoveBBeforeKey(size_t index) {
  // Keys count from 0. With 1 the file goes after F5 has marked it and before Home makes the
  // picker draw the page again.
  if (index == 1) std::filesystem::remove("B.NC");
}

TEST_F(PickerTest, MarkedFileThatVanishedAddsNothing) {
  Make("A.NC", 10);
  Make("B.NC", 20);
  marking = true;
  // Home changes no mark; it is there so that the total is worked out once more, now without B.NC:
  // 30 becomes 10.
  ASSERT_EQ(RunTimed("*.NC", "", {{Ext(kScanF1 + 4), 1}, {Ext(kScanHome), 1}, {Chr(kKeyEnter), 1}},
                     true, RemoveBBeforeKey),
            3u);
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(1), 9).ends_with(TotalEnd(30)));
  EXPECT_TRUE(ScreenRowText(9).ends_with(TotalEnd(10))) << ScreenRowText(9);
  EXPECT_EQ(picked.PickedName.Str(), Listed("A.NC"));
}

// A marked name is a name of the listing: its size is taken under the
// listed folder, even where a file of the same name stands in the current
// one.
TEST_F(PickerTest, MarkedTotalOpensUnderTheListedFolderFirst) {
  std::filesystem::create_directory("SUB");
  Make("A.NC", 10);
  Make("SUB/A.NC", 25);
  marking = true;
  // SUB holds one file, so Right highlights it and Space marks it. A total of 10 instead of 25
  // would mean the file in the current folder was measured.
  ASSERT_EQ(Run("SUB\\*.*", "", {Ext(kScanRight), Chr(' '), Chr(kKeyEnter)}), 3u);
  EXPECT_EQ(picked.PickerDir.Str(), "SUB\\");
  EXPECT_TRUE(DumpRow(ScreenBeforeKey(2), 9).ends_with(TotalEnd(25)))
      << DumpRow(ScreenBeforeKey(2), 9);
  EXPECT_EQ(picked.PickedName.Str(), "SUB\\" + Listed("A.NC"));
}

// A name that does not open with its folder is tried once more without it.
TEST_F(PickerTest, InformationLineRetriesWithoutTheFolder) {
  Make("A.NC", 321, 2025, 11, 2, 16, 45);
  // Eleven characters and Enter. NOSUCH does not exist, but A.NC stands in the current folder.
  ASSERT_EQ(Run("*.*", "", Join(Typed("NOSUCH\\A.NC"), {Chr(kKeyEnter)})), 12u);
  // The folder is gone from the result too, so the caller gets the name that did open.
  EXPECT_EQ(picked.PickedName.Str(), "A.NC");
  EXPECT_EQ(ScreenRowText(8), "    321 Bytes , last modified on 11-2-2025 at 16:45");
  EXPECT_EQ(ScreenRowText(kPromptRow), "Nom du fichier : A.NC");
}

TEST_F(PickerTest, WithoutMarkingF5OnlyHighlights) {
  Make("A.NC", 10);
  Make("B.NC", 20);
  // Without marking, F5 acts like a key that moves nothing: with nothing highlighted before, the
  // first place becomes the highlighted one.
  ASSERT_EQ(Run("*.NC", "", {Ext(kScanF1 + 4), Chr(kKeyEnter)}), 2u);
  EXPECT_EQ(picked.PickedName.Str(), Listed("A.NC"));
  EXPECT_FALSE(picked.PickerMarks[0]);
  EXPECT_EQ(CellText(1), Cell("A.NC")) << "no lower case without marking";
  // The end of row 9 is plain frame: no total, not even 0, when marking is off.
  EXPECT_TRUE(ScreenRowText(9).ends_with(Repeat("═", 14) + "╗"));
}

TEST_F(PickerTest, NewSpecificationWithF4) {
  Make("A.NC");
  // A drive alone gets "*.*", an empty line turns into ".*", and a pattern is put in capitals. The
  // title shows the specification as changed.
  struct Case {
    const char* line;
    const char* spec;
    const char* title;
  } cases[] = {
      {"A:", "A:*.*", " Files A:*.* "},
      {"", ".*", " Files .* "},
      {"*.nc", "*.NC", " Files *.NC "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // F4, the line, Enter; then Esc leaves (nothing typed or highlighted).
    std::vector<KeyStroke> keys = Join({Ext(kScanF1 + 3)}, Typed(c.line));
    keys.push_back(Chr(kKeyEnter));
    keys.push_back(Chr(kKeyEsc));
    ASSERT_EQ(Run("*.*", "", keys), keys.size());
    EXPECT_EQ(picked.PickerSpec.Str(), c.spec);
    EXPECT_TRUE(ScreenRowText(9).starts_with(std::string(" ╔") + c.title + "═"))
        << ScreenRowText(9);
    // Of the three new specifications only "*.NC" finds the one file made here.
    const int count = std::string(c.spec) == "*.NC" ? 1 : 0;
    EXPECT_NE(ScreenRowText(21).find(" Total " + std::to_string(count) + " "), std::string::npos);
    // While the line is typed, the prompt stands on row 22.
    std::string typing = std::string("     Files specifications : ") + c.line;
    while (typing.back() == ' ') typing.pop_back();
    // The last two keys are Enter and Esc, so size - 2 is the Enter: the line is complete but not
    // yet taken. Dump rows carry no blanks at their end, which is why the expected text loses its
    // own.
    EXPECT_EQ(DumpRow(ScreenBeforeKey(keys.size() - 2), 22), typing);
    EXPECT_EQ(ScreenRowText(22), "     Press F4 to change files specifications");
  }
}

TEST_F(PickerTest, TooLongSpecificationIsRefusedInABox) {
  Make("A.NC");
  std::vector<test::TimedKey> keys = {{Ext(kScanF1 + 3), 1}};
  // One character more than a pattern may have.
  for (int i = 0; i < 32; ++i) keys.push_back({Chr('Q'), 1});
  keys.push_back({Chr(kKeyEnter), 1});
  keys.push_back({Chr('k'), 200});  // typed once the box waits: closes it
  keys.push_back({Chr(kKeyEsc), 1});
  // The count also shows that the box used up the "k". Had it reached the name field, the Esc
  // would only have cleared it, and the picker would have read one more.
  ASSERT_EQ(RunTimed("*.NC", "", keys), keys.size());
  // The second key from the end is the "k", so this is the screen with the box still open.
  const std::string withBox = ScreenBeforeKey(keys.size() - 2);
  EXPECT_NE(DumpRow(withBox, 21).find("Path name too long"), std::string::npos);
  // The refused line changes nothing: the old specification stays and its one file is still
  // listed.
  EXPECT_EQ(picked.PickerSpec.Str(), "*.NC");
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_EQ(picked.PickerCount, 1);
}

TEST_F(PickerTest, MoreThan150FilesListTheFirst150AndSaySo) {
  // Numbers from 1000 up have four digits each, so the names stay in number order when sorted.
  for (int i = 0; i < 160; ++i) Make("N" + std::to_string(1000 + i) + ".NC");
  ASSERT_EQ(Run("*.NC", "", {}, false), 0u);
  EXPECT_EQ(picked.PickerCount, 150);
  // " 150 of 160 " takes 12 of the 14 columns, which leaves two frame characters before the
  // corner.
  EXPECT_TRUE(ScreenRowText(21).ends_with("╧ 150 of 160 ══╝")) << ScreenRowText(21);

  // Duplicates are removed only after the 150 are taken: the extra
  // specification fills 100 places and the specification's first 50 are
  // the same files again.
  RemoveAll();
  for (int i = 0; i < 100; ++i) Make("A" + std::to_string(1000 + i) + ".ASC");
  for (int i = 0; i < 100; ++i) Make("B" + std::to_string(1000 + i) + ".TXT");
  ASSERT_EQ(Run("*.*", "*.ASC", {}, false), 0u);
  // The 150 places go to the 100 .ASC files and 50 more names that repeat them, and taking out the
  // repeats leaves 100. No .TXT file gets a place.
  EXPECT_EQ(picked.PickerCount, 100);
  EXPECT_EQ(picked.PickerList[99].Str(), "A1099.ASC    ");
  // 200 counts each file in the folder once, 100 of either kind, although the .ASC files fit both
  // specifications.
  EXPECT_TRUE(ScreenRowText(21).ends_with("╧ 100 of 200 ══╝")) << ScreenRowText(21);
}

TEST_F(PickerTest, LongLinuxNameIsListedCutAndPickedWhole) {
  const std::string longName = "a_rather_long_linux_program_name_0001.nc";
  ASSERT_EQ(longName.size(), 40u);
  std::filesystem::create_directory("progs");
  Make("progs/" + longName, 321, 2025, 11, 2, 16, 45);
  Make("progs/short.nc", 1);
  ASSERT_EQ(Run("progs\\*.NC", "", {Ext(kScanDown), Chr(kKeyEnter)}), 2u);
  ASSERT_EQ(picked.PickerCount, 2);
  // The list entry has room for 13 characters; the whole name is kept beside it in PickerFullName
  // under the same index.
  EXPECT_EQ(picked.PickerList[0].Str(), "a_rather_long");
  EXPECT_EQ(picked.PickerFullName[0].Str(), longName);
  EXPECT_EQ(CellText(1), " a_rather_long");
  // The folder is put in capitals like the rest of the specification, while the file name keeps
  // the spelling it has on disk.
  EXPECT_EQ(picked.PickerDir.Str(), "PROGS\\");
  EXPECT_EQ(picked.PickedName.Str(), "PROGS\\" + longName + " ");
  EXPECT_EQ(ScreenRowText(8), "    321 Bytes , last modified on 11-2-2025 at 16:45");
  EXPECT_EQ(ScreenRowText(kPromptRow), "Nom du fichier : PROGS\\" + longName);
  // The name opens as picked.
  DosFile file;
  // The name has the folder in capitals, a backslash and a blank at the end, and must still open
  // the file under "progs".
  ASSERT_EQ(DosOpen(picked.PickedName, file), kDosOk);
  (void)DosClose(file);
}

TEST_F(PickerTest, NameFieldStaysOnItsRow) {
  const std::string longName = "a_rather_long_linux_program_name_0001.nc";
  Make(longName, 1);
  // A prompt ending at column 59: the field has columns 60 to 79.
  ConsoleGotoXY(1, kPromptRow);
  ConsoleWrite(TextView(std::string(59, '-')));
  ConsoleGotoXY(1, kPromptRow + 1);
  // Text on the row below, so that a name running over the end of its field would be seen to
  // overwrite it.
  ConsoleWrite("next row");
  ConsoleGotoXY(60, kPromptRow);
  ASSERT_EQ(Run("*.*", "", {Ext(kScanHome), Chr(kKeyEnter)}), 2u);
  EXPECT_EQ(picked.PickedName.Str(), longName + " ");
  // The field shows the first 20 of the 40 characters, while PickedName above holds them all.
  EXPECT_EQ(ScreenRowText(kPromptRow), std::string(59, '-') + longName.substr(0, 20));
  EXPECT_EQ(ScreenRowText(kPromptRow + 1), "next row");
  EXPECT_EQ(ConsoleWhereX(), 60);
  EXPECT_EQ(ConsoleWhereY(), kPromptRow);
}

TEST_F(PickerTest, MissingFolderGivesAnEmptyList) {
  Make("A.NC");
  // Down has nothing to highlight, so Enter returns with an empty name. A.NC in the current folder
  // must not be listed in place of the missing folder's files.
  ASSERT_EQ(Run("NOWHERE\\*.NC", "", {Ext(kScanDown), Chr(kKeyEnter)}), 2u);
  EXPECT_EQ(picked.PickerCount, 0);
  EXPECT_EQ(picked.PickedName.Str(), "");
  EXPECT_NE(ScreenRowText(21).find(" Total 0 "), std::string::npos);
  EXPECT_EQ(ScreenRowText(8), "");
}

}  // namespace
}  // namespace lirvax
