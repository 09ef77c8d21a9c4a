// The reception rules and the binary sender's end-of-data rule, as tables.
#include "transfer/receive_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lirvax {
namespace {

// Checks the reception rules by calling each one with fixed inputs and comparing the result with a
// value written in the test: byte translation, the program name taken from the first line, the
// shifting of earlier versions, the answer to a name prompt, flow control, the end of data and the
// silence limit. The version tests touch no disk; they play the list from VersionSteps against a
// map of file name to content, so a wrong order shows as content lost or in the wrong place. The
// first line and the program name are tested apart, though the name rule has to cope with what the
// first-line rule leaves in.
TEST(ReceiveTranslation, TableOfBytes) {
  struct Case {
    uint8_t byte;
    uint8_t ch;
    bool starts;
    bool ends;
  };
  // The expected character is the byte with its top bit cleared: 0xA5 & 0x7F = 0x25, 0xFF & 0x7F =
  // 0x7F. The flags follow that result, so '%' starts and 0x13 ends a program with or without the
  // top bit.
  const Case cases[] = {
      {0x25, '%', true, false},   {0xA5, '%', true, false},   {0x13, 0x13, false, true},
      {0x93, 0x13, false, true},  {0xC1, 'A', false, false},  {0x80, 0x00, false, false},
      {0x00, 0x00, false, false}, {0x0A, 0x0A, false, false}, {0x8A, 0x0A, false, false},
      {0x0D, 0x0D, false, false}, {0xFF, 0x7F, false, false}, {'N', 'N', false, false},
      {0x53, 'S', false, false},
  };
  for (const Case& c : cases) {
    const ReceivedChar r = TranslateReceived(c.byte);
    EXPECT_EQ(r.ch, c.ch) << std::hex << int(c.byte);
    EXPECT_EQ(r.startsProgram, c.starts) << std::hex << int(c.byte);
    EXPECT_EQ(r.endsProgram, c.ends) << std::hex << int(c.byte);
  }
}

TEST(ProgramName, FromTheFirstLine) {
  struct Case {
    std::string firstLine;
    std::string name;
  };
  // The name begins after the first '%' wherever it stands, so "N5 %77" gives 77 and the second
  // '%' of "%1%2" stays. Blanks at the end go, while an inner blank or a character that is not
  // allowed becomes '_'. At most nine characters are kept: "%123456789012" gives 123456789. The
  // reception file's name is matched whole, so RECORD1 passes.
  const Case cases[] = {
      {"%1234\n", "1234"},
      {"% PART.A \n", "PART_A"},
      {"%AB CD\n", "AB_CD"},
      {"%123456789012\n", "123456789"},
      {"%12\nN10 G0", "12"},
      {"N5 %77\n", "77"},
      {"%1%2\n", "1%2"},
      {"%\n", ""},     // a line end straight after '%': ask the operator
      {"%   \n", ""},  // blanks only
      {"no percent at all\n", ""},
      {"%O1/2:3\\4\n", "O1_2_3_4"},  // no separator or drive can come from the machine
      {"%A\tB*?\n", "A_B__"},
      {"%record\n", ""},  // the reception file's own name
      {"%RECORD1\n", "RECORD1"},
      {"%!#$&'()-\n", "!#$&'()-"},
      {"%@^_`{}~\n", "@^_`{}~"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgramNameOf(TextView(c.firstLine)).Str(), c.name) << c.firstLine;
}

TEST(ProgramName, FirstLineIsUpToTheFirstCrAtMost80) {
  const std::string text = "%1234\r\nN10\r\n";
  EXPECT_EQ(FirstLineOf(reinterpret_cast<const uint8_t*>(text.data()), text.size()).Str(), "%1234");
  // A bare LF does not end the first line, so this text comes back whole. ProgramNameOf must
  // therefore stop at the LF itself, as its "%12\nN10 G0" row expects.
  const std::string lfOnly = "%55\nN10\nN20\n";
  EXPECT_EQ(FirstLineOf(reinterpret_cast<const uint8_t*>(lfOnly.data()), lfOnly.size()).Str(),
            lfOnly);
  const std::string longLine(100, 'x');
  EXPECT_EQ(FirstLineOf(reinterpret_cast<const uint8_t*>(longLine.data()), 100).Length(), 80u);
}

TEST(ProgramName, AllowedCharactersAreExactlyTheListedOnes) {
  const std::string allowed =
      "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz{}~";
  // All 256 values are tried, so a character too many fails as surely as one missing. '%' is in
  // the list, which is why it survives inside a name; '.' and the blank are not.
  for (int c = 0; c < 256; ++c) {
    const bool listed = allowed.find(static_cast<char>(c)) != std::string::npos && c != 0;
    EXPECT_EQ(IsProgramNameCharacter(static_cast<uint8_t>(c)), listed) << c;
  }
}

// Plays the version steps on a set of file names, with renames that never
// replace, and returns the set afterwards.
std::map<std::string, std::string> PlaySteps(std::map<std::string, std::string> files,
                                             bool& saved) {
  for (const VersionStep& step : VersionSteps("1234", "RECORD.LIS")) {
    const std::string from = step.from.Str();
    const std::string to = step.to.Str();
    // An empty target stands for a delete. Erasing a name that is not there does nothing, and the
    // delete leaves saved as it was.
    if (to.empty()) {
      files.erase(from);
      continue;
    }
    // A rename needs its source present and its target free. Without the second condition an order
    // that overwrites a version would go unnoticed.
    const bool done = files.count(from) && !files.count(to);
    if (done) {
      files[to] = files[from];
      files.erase(from);
    }
    saved = done;  // the last step decides
  }
  return files;
}

TEST(Versions, StepsInOrder) {
  std::vector<std::string> seen;
  for (const VersionStep& step : VersionSteps("P", "RECORD.LIS"))
    seen.push_back(step.from.Str() + ">" + step.to.Str());
  // Oldest first: each rename moves into the name the step before has just freed. If P.LIS>P.LI1
  // came before P.LI1>P.LI2, LI1 would still be taken and the rename would fail.
  const std::vector<std::string> expected = {
      "P.LI9>",      "P.LI8>P.LI9", "P.LI7>P.LI8", "P.LI6>P.LI7", "P.LI5>P.LI6",      "P.LI4>P.LI5",
      "P.LI3>P.LI4", "P.LI2>P.LI3", "P.LI1>P.LI2", "P.LIS>P.LI1", "RECORD.LIS>P.LIS",
  };
  EXPECT_EQ(seen, expected);
}

TEST(Versions, AllTenPresentAndWithGaps) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // of LIS, LI1 ... LI9, each holding its own name
    std::map<std::string, std::string> after;
  };
  // Gaps are not closed up; every version simply moves one place. In the second row LI6 goes to
  // LI7, LI4 to LI5, LI3 to LI4, LI1 to LI2 and LIS to LI1, so LI3 and LI6 are free afterwards.
  // The maps are compared whole, so RECORD.LIS must be gone too, and with all ten present only the
  // old LI9 disappears.
  const Case cases[] = {
      {"all ten",
       {"LIS", "LI1", "LI2", "LI3", "LI4", "LI5", "LI6", "LI7", "LI8", "LI9"},
       {{"1234.LIS", "new"},
        {"1234.LI1", "LIS"},
        {"1234.LI2", "LI1"},
        {"1234.LI3", "LI2"},
        {"1234.LI4", "LI3"},
        {"1234.LI5", "LI4"},
        {"1234.LI6", "LI5"},
        {"1234.LI7", "LI6"},
        {"1234.LI8", "LI7"},
        {"1234.LI9", "LI8"}}},
      {"gaps at LI2 and LI5",
       {"LIS", "LI1", "LI3", "LI4", "LI6"},
       {{"1234.LIS", "new"},
        {"1234.LI1", "LIS"},
        {"1234.LI2", "LI1"},
        {"1234.LI4", "LI3"},
        {"1234.LI5", "LI4"},
        {"1234.LI7", "LI6"}}},
      {"only LIS", {"LIS"}, {{"1234.LIS", "new"}, {"1234.LI1", "LIS"}}},
      {"LIS missing, LI1 present",  // not reached by the operation, still no loss
       {"LI1"},
       {{"1234.LIS", "new"}, {"1234.LI2", "LI1"}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> files = {{"RECORD.LIS", "new"}};
    // The content is the old extension, so the map afterwards tells where each version came from.
    for (const std::string& ext : c.present) files["1234." + ext] = ext;
    bool saved = false;
    EXPECT_EQ(PlaySteps(files, saved), c.after) << c.name;
    EXPECT_TRUE(saved) << c.name;
  }
}

TEST(Versions, AnOldestVersionThatCannotGoBlocksTheChainAndLosesNothing) {
  // LI9 cannot be deleted (read-only folder entry): every rename finds its
  // target there, and the recording stays in the reception file.
  std::map<std::string, std::string> files = {{"RECORD.LIS", "new"}};
  for (const char* ext : {"LIS", "LI1", "LI2", "LI3", "LI4", "LI5", "LI6", "LI7", "LI8", "LI9"})
    files[std::string("1234.") + ext] = ext;
  std::map<std::string, std::string> after = files;
  // Starts as true, so the check after the loop passes only if a rename step has set it to false.
  bool saved = true;
  for (const VersionStep& step : VersionSteps("1234", "RECORD.LIS")) {
    // PlaySteps would erase LI9 here. Left in place, it blocks LI8, which then blocks LI7, and so
    // on down to RECORD.LIS, whose target 1234.LIS is still taken.
    if (step.to.Empty()) continue;  // the delete fails
    const bool done = after.count(step.from.Str()) && !after.count(step.to.Str());
    EXPECT_FALSE(done) << step.from.Str();
    saved = done;
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(after, files);
}

TEST(NamePrompt, Answers) {
  struct Case {
    std::string entered, previous, ext;
    bool askAgain;
    std::string name;
    bool replace;
  };
  // The extension is added before the comparison with the previous name, so PROG and PROG.LIS both
  // count as a repeat of PROG.LIS and set replaceFirst. A name with its own extension keeps it,
  // and the 32-character entry comes back without one.
  const Case cases[] = {
      {"", "", ".LIS", true, "", false},
      {"PROG", "", ".LIS", false, "PROG.LIS", false},
      {"PROG.TXT", "", ".LIS", false, "PROG.TXT", false},
      {"PROG", "PROG.LIS", ".LIS", false, "PROG.LIS", true},
      {"PROG.LIS", "PROG.LIS", ".LIS", false, "PROG.LIS", true},
      {"PROG2", "PROG.LIS", ".LIS", false, "PROG2.LIS", false},
      {"DATA", "", ".BIN", false, "DATA.BIN", false},
      {"DATA", "DATA.BIN", ".BIN", false, "DATA.BIN", true},
      {"C:\\NC\\P1", "", ".LIS", false, "C:\\NC\\P1.LIS", false},
      {std::string(32, 'A'), "", ".LIS", false, std::string(32, 'A'), false},
  };
  for (const Case& c : cases) {
    const PromptAnswer a =
        ReadPromptAnswer(TextView(c.entered), TextView(c.previous), TextView(c.ext));
    EXPECT_EQ(a.askAgain, c.askAgain) << c.entered;
    // The name is compared only when the answer is accepted; replaceFirst is checked in either
    // case.
    if (!c.askAgain) {
      EXPECT_EQ(a.name.Str(), c.name) << c.entered;
    }
    EXPECT_EQ(a.replaceFirst, c.replace) << c.entered;
  }
  EXPECT_TRUE(NamesReceptionFile("record.lis", "RECORD.LIS"));
  EXPECT_FALSE(NamesReceptionFile("RECORD.LI1", "RECORD.LIS"));
}

TEST(NamePrompt, RenameFailureBoxes) {
  EXPECT_EQ(RenameFailure(3).messageFirst, 14);
  EXPECT_EQ(RenameFailure(5).messageFirst, 15);
  EXPECT_EQ(RenameFailure(5).messageSecond, 16);
  // Code 101 has no numbered message, so messageFirst is 0 and the box text is built from the
  // code. The three blanks at its end are part of the expected text.
  EXPECT_EQ(RenameFailure(101).messageFirst, 0);
  EXPECT_EQ(RenameFailure(101).text.Str(), "IO Error # 101   ");
}

TEST(FlowControl, HoldAt4916ReleaseAt1638) {
  struct Case {
    bool held;
    uint16_t waiting;
    FlowChange change;
  };
  // Both limits are inclusive and act only on a change of state: 4916 waiting holds a free line
  // but gives None on a held one. From 1639 to 4915 neither state changes, which keeps the line
  // from switching back and forth around a single limit.
  const Case cases[] = {
      {false, 0, FlowChange::None},      {false, 4915, FlowChange::None},
      {false, 4916, FlowChange::Hold},   {false, 8192, FlowChange::Hold},
      {true, 4916, FlowChange::None},    {true, 1639, FlowChange::None},
      {true, 1638, FlowChange::Release}, {true, 0, FlowChange::Release},
      {false, 1638, FlowChange::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlowControl(c.held, c.waiting), c.change) << c.held << " " << c.waiting;
}

TEST(EndOfData, FillerAndLookAhead) {
  const uint8_t filler[] = {0x00, 0x0A, 0x00, 0x00};
  const uint8_t data[] = {0x00, 0x0A, 0x1A};
  EXPECT_TRUE(OnlyFiller(filler, sizeof filler));
  // No bytes at all count as filler, although the same array fails at its full length because of
  // the 0x1A.
  EXPECT_TRUE(OnlyFiller(data, 0));
  EXPECT_FALSE(OnlyFiller(data, sizeof data));
  // 402 bytes left, the current one at index 300 of a full block: 211 after
  // it in this block, 190 in the next.
  EXPECT_EQ(LookAheadBytes(402, 211), 190);
  // The current byte is taken off as well: 100 - 1 - 99 = 0, so nothing is needed from the next
  // block.
  EXPECT_EQ(LookAheadBytes(100, 99), 0);
  EXPECT_EQ(LookAheadBytes(1, 0), 0);
  EXPECT_EQ(kEndOfDataWindow, 402);
}

TEST(BinaryTimeout, EighteenTicksASecondAndMoreThanThat) {
  EXPECT_EQ(BinaryTimeoutTicks(3), 54);
  // Silence must exceed the limit: 3 seconds give 3 * 18 = 54 ticks, 54 is still tolerated and 55
  // ends it. With 0 seconds the first tick is enough.
  EXPECT_FALSE(SilenceEnds(54, BinaryTimeoutTicks(3)));
  EXPECT_TRUE(SilenceEnds(55, BinaryTimeoutTicks(3)));
  EXPECT_EQ(BinaryTimeoutTicks(1), 18);
  EXPECT_TRUE(SilenceEnds(1, BinaryTimeoutTicks(0)));
}

}  // namespace
}  // namespace lirvax
