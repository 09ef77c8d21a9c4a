// Text reception driven whole: the peer plays the machine, the scenario the
// operator; the files in the current directory and the screen are checked.
#include "transfer/receive_ascii.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "transfer/receive_fixture.h"

namespace lirvax::test {
namespace {

const std::string kDc3(1, '\x13');
constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr KeyStroke kF3 = Ext(kScanF1 + 2);
constexpr KeyStroke kEnter = Chr(kKeyEnter);

// Even parity in bit 7, as a 7E1 machine's bytes reach an 8N1 receiver.
std::string With7E1Parity(const std::string& text) {
  std::string out;
  for (unsigned char c : text)
    out.push_back(static_cast<char>(std::popcount(c) % 2 ? c | 0x80 : c));
  return out;
}

class ReceiveAscii : public ReceiveTest {
 protected:
  void SetUp() override {
    ReceiveTest::SetUp();
    Session.MenuChoice = 2;
  }
  // The peer sends bytes from the start; the steps follow, then Esc once
  // the operation waits again (the F3 notice on row 5).
  void Run(const std::string& bytes, std::vector<ScenarioStep> steps = {}) {
    steps.insert(steps.begin(), SendWhenOpen(peer1, bytes));
    steps.push_back(KeyAfter(kEsc, 300));
    ScenarioInstall(std::move(steps));
    ReceiveAsciiFile();
    EXPECT_TRUE(ScenarioDone());
    EXPECT_FALSE(Port(0).IsOpen());
  }
};

TEST_F(ReceiveAscii, AProgramIsSavedUnderItsNumberFromPercentToDc3) {
  Run("noise\r\n" + With7E1Parity("%1234\nN10 G0 X1\nN20 M30\n") + "\x93" + "after");
  EXPECT_EQ(Visible(File("1234.LIS")), Visible("%1234\nN10 G0 X1\nN20 M30\n" + kDc3 + "\r\n"));
  EXPECT_EQ(Names(), std::vector<std::string>{"1234.LIS"});
  EXPECT_EQ(HeaderShown(), "#4|");
  // The port: 8 data bits, no parity, opened once; the machine let go.
  EXPECT_EQ(peer1.opens, 1);
  EXPECT_EQ(peer1.format.dataBits, 8);
  // The listing of the setting's files came back with the saved program.
  ASSERT_FALSE(TheScenario().screens.empty());
  EXPECT_NE(TheScenario().screens.back().find("1234.LIS"), std::string::npos)
      << TheScenario().screens.back();
}

// Write system calls this process has made, from /proc/self/io.
uint64_t WriteCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return 0;
}

// A program of 10,000 bytes reaches the disk in blocks (a line end, a quiet
// line, a full block), not a write a character, and byte for byte: what
// came is on disk once the line has been quiet, and all of it when the
// operator is asked for the name.
TEST_F(ReceiveAscii, TheProgramReachesTheDiskInBlocksAndWholeAtEachStep) {
  std::string program;
  for (int n = 1; program.size() < 9990; ++n)
    program += "N" + std::to_string(n) + " G1 X" + std::to_string(n % 97) + ".125 Y-6.5 F300\n";
  program.resize(9999);
  program += kDc3;
  const size_t half = 5010;  // in the middle of a line
  std::string onDiskWhenQuiet, onDiskAtPrompt;
  const uint64_t writesBefore = WriteCalls();
  std::vector<ScenarioStep> steps = {
      Key(kF3, "#34|"),
      SendWhenOpen(peer1, program.substr(0, half)),
      // Once all of it came (5003 characters take 0.87 s at 57600 baud) and
      // the line was quiet for a moment.
      When([] { return ClockNowNs() >= TheScenario().lastActNs + 2'000'000'000ull; },
           [&] { onDiskWhenQuiet = ReadBytes("RECORD.LIS"); }),
      When([] { return true; }, [&] { peer1.Send(program.substr(half)); }),
      OnScreen("#37|", [&] { onDiskAtPrompt = ReadBytes("RECORD.LIS"); }),
  };
  TypeLine(steps, "BLOCKS");
  Run("", std::move(steps));
  const uint64_t writes = WriteCalls() - writesBefore;
  EXPECT_EQ(onDiskWhenQuiet, program.substr(0, half)) << "what came before a quiet line";
  EXPECT_EQ(onDiskAtPrompt, program + "\r\n") << "the file as the operator names it";
  EXPECT_EQ(ReadBytes("BLOCKS.LIS"), program + "\r\n");
  EXPECT_LT(writes, 600u) << "about a write a line, not a write a character";
}

TEST_F(ReceiveAscii, NamesAndCharactersFromTheLine) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string file;
    std::string content;
  };
  const Case cases[] = {
      {"blanks and a dot", "% PART.A \nX\n" + kDc3, "PART_A.LIS", "% PART.A \nX\n" + kDc3 + "\r\n"},
      {"inner blank", "%AB CD\r\nX\r\n" + kDc3, "AB_CD.LIS", "%AB CD\r\nX\r\n" + kDc3 + "\r\n"},
      {"twelve digits", "%123456789012\n" + kDc3, "123456789.LIS",
       "%123456789012\n" + kDc3 + "\r\n"},
      {"parity bits: A5 C1 80 NUL 93",
       std::string("\xA5"
                   "77\n\xC1\x80\x00"
                   "B\n\x93",
                   10),
       "77.LIS", "%77\nAB\n" + kDc3 + "\r\n"},
      {"a line end after DC3 belongs to no program", "%5\n" + kDc3 + "\n", "5.LIS",
       "%5\n" + kDc3 + "\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder / c.file);
    PickerReset();
    Run(c.bytes);
    EXPECT_EQ(Visible(File(c.file)), Visible(c.content)) << c.what;
    EXPECT_FALSE(Exists("RECORD.LIS")) << c.what;
    std::filesystem::remove(folder / c.file);
  }
}

TEST_F(ReceiveAscii, VersionsMoveUpWithAllTenPresentAndWithGaps) {
  struct Case {
    const char* what;
    std::vector<int> present;  // 0 = .LIS, k = .LIk
    std::vector<std::pair<std::string, std::string>> after;
  };
  const Case cases[] = {
      {"all ten",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {{"1234.LIS", "new"},
        {"1234.LI1", "v0"},
        {"1234.LI2", "v1"},
        {"1234.LI3", "v2"},
        {"1234.LI4", "v3"},
        {"1234.LI5", "v4"},
        {"1234.LI6", "v5"},
        {"1234.LI7", "v6"},
        {"1234.LI8", "v7"},
        {"1234.LI9", "v8"}}},
      {"gaps at 2 and 5",
       {0, 1, 3, 4, 6},
       {{"1234.LI1", "v0"},
        {"1234.LI2", "v1"},
        {"1234.LI4", "v3"},
        {"1234.LI5", "v4"},
        {"1234.LI7", "v6"},
        {"1234.LIS", "new"}}},
  };
  const std::string program = "%1234\nnew\n" + kDc3;
  for (const Case& c : cases) {
    for (const std::string& n : Names()) std::filesystem::remove(folder / n);
    for (int k : c.present)
      WriteFile(k == 0 ? "1234.LIS" : "1234.LI" + std::to_string(k), "v" + std::to_string(k));
    PickerReset();
    Run(program);
    std::vector<std::string> expectedNames;
    for (const auto& [name, content] : c.after) {
      expectedNames.push_back(name);
      const std::string got = File(name);
      if (content == "new") {
        EXPECT_EQ(got, program + "\r\n") << c.what << " " << name;
      } else {
        EXPECT_EQ(got, content) << c.what << " " << name;
      }
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(Names(), expectedNames) << c.what;
  }
}

// Versions that cannot move (a folder named 1234.LI9 cannot be deleted, so
// no version moves up) stay where they are; the program is then saved over
// nothing and the operator names it.
TEST_F(ReceiveAscii, VersionsThatCannotMoveLeaveTheNameToTheOperator) {
  std::vector<std::string> names = {"1234.LI9", "OTHER.LIS"};
  for (int k = 0; k <= 8; ++k) {
    const std::string name = k == 0 ? "1234.LIS" : "1234.LI" + std::to_string(k);
    WriteFile(name, "v" + std::to_string(k));
    names.push_back(name);
  }
  std::filesystem::create_directory(folder / "1234.LI9");
  std::vector<ScenarioStep> steps;
  TypeLine(steps, "OTHER", "#37|");
  Run("%1234\nnew\n" + kDc3, std::move(steps));
  for (int k = 0; k <= 8; ++k)
    EXPECT_EQ(File(k == 0 ? "1234.LIS" : "1234.LI" + std::to_string(k)), "v" + std::to_string(k));
  EXPECT_EQ(File("OTHER.LIS"), "%1234\nnew\n" + kDc3 + "\r\n");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(), names);
}

TEST_F(ReceiveAscii, Dc3WhileWaitingEndsTheCycleWithoutAFile) {
  Run(kDc3 + "junk" + kDc3 + "%8\nX\n" + kDc3);
  EXPECT_EQ(Names(), std::vector<std::string>{"8.LIS"});
}

TEST_F(ReceiveAscii, EscWhileRecordingSavesWhatCameAndEscWhileWaitingLeaves) {
  ScenarioInstall({SendWhenOpen(peer1, "%42\nN1\n"), KeyAfter(kEsc, 200), KeyAfter(kEsc, 300)});
  ReceiveAsciiFile();
  EXPECT_TRUE(ScenarioDone());
  EXPECT_EQ(Visible(File("42.LIS")), Visible("%42\nN1\n"));  // ends with LF: no CR LF added
  EXPECT_EQ(Names(), std::vector<std::string>{"42.LIS"});
  // The first Esc came while the loading notice was up.
  ASSERT_EQ(TheScenario().screens.size(), 2u);
  EXPECT_NE(TheScenario().screens[0].find("#35|"), std::string::npos);
}

TEST_F(ReceiveAscii, F3RecordsFromTheNextCharacterAndTheOperatorNamesIt) {
  std::vector<ScenarioStep> steps = {
      Key(kF3, "#34|"),
      When([] { return KeyBufferCount() == 0; }, [&] { peer1.Send("O100\nN1\n"); }),
      KeyAfter(kEsc, 200)};
  TypeLine(steps, "PROG", "#37|");
  Run("", std::move(steps));
  EXPECT_EQ(Visible(File("PROG.LIS")), Visible("O100\nN1\n"));
  EXPECT_EQ(Names(), std::vector<std::string>{"PROG.LIS"});
}

TEST_F(ReceiveAscii, ThePromptAsksUntilARenameSucceeds) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // typed in turn, each with Enter
    std::string saved;
    std::vector<std::string> boxes;  // seen at the key after each failed answer
  };
  const Case cases[] = {
      {"a bare name gets .LIS", {"PROG"}, "PROG.LIS", {}},
      {"an extension stays", {"PROG.TXT"}, "PROG.TXT", {}},
      {"an existing name, then Enter alone", {"OLD", ""}, "OLD.LIS", {"#15|"}},
      {"an existing name, then the same again", {"OLD", "OLD"}, "OLD.LIS", {"#15|"}},
      {"an existing name, then another", {"OLD", "NEW"}, "NEW.LIS", {"#15|"}},
      {"a folder that does not exist", {"NODIR/P", "P2"}, "P2.LIS", {"#14|"}},
      {"the reception file itself", {"RECORD.LIS", "", "P3"}, "P3.LIS", {"#14|"}},
      {"nothing typed", {"", "P4"}, "P4.LIS", {}},
  };
  const std::string program = "%\nN1\n" + kDc3;  // '%' then a line end: no name
  for (const Case& c : cases) {
    for (const std::string& n : Names()) std::filesystem::remove(folder / n);
    WriteFile("OLD.LIS", "old");
    PickerReset();
    std::vector<ScenarioStep> steps;
    for (size_t i = 0; i < c.answers.size(); ++i)
      TypeLine(steps, c.answers[i], i == 0 ? "#37|" : "");
    Run(program, std::move(steps));
    EXPECT_EQ(File(c.saved), program + "\r\n") << c.what;
    EXPECT_FALSE(Exists("RECORD.LIS")) << c.what;
    EXPECT_FALSE(Exists(".LIS")) << c.what;
    if (c.saved != "OLD.LIS") {
      EXPECT_EQ(File("OLD.LIS"), "old") << c.what;
    }
    for (const std::string& box : c.boxes) EXPECT_GE(ScreensWith(box), 1) << c.what << box;
    if (c.boxes.empty()) {
      EXPECT_EQ(ScreensWith("#15|"), 0) << c.what;
      EXPECT_EQ(ScreensWith("#14|"), 0) << c.what;
    }
  }
}

TEST_F(ReceiveAscii, TheMachineIsHeldFrom4916WaitingAndReleasedAt1638) {
  struct Change {
    bool dtr, rts;
    uint16_t waiting;
  };
  struct Case {
    size_t burst;
    bool held;
  };
  const Case cases[] = {{4915, false}, {4916, true}, {8000, true}};
  for (const Case& c : cases) {
    for (const std::string& n : Names()) std::filesystem::remove(folder / n);
    PickerReset();
    std::string burst;
    for (size_t i = 0; i + 1 < c.burst; ++i) burst.push_back(i % 40 == 39 ? '\n' : 'A' + i % 26);
    std::vector<Change> changes;
    bool lastDtr = false, lastRts = false;
    ScenarioInstall({
        SendWhenOpen(peer1, "%9\n"),
        // The first line is in: the burst alone counts.
        When([] { return ScreenHas("%9") && Transfer.CurrentChar == '\n'; },
             [&] { peer1.Send(burst + kDc3); }),
        // Once the line has taken the burst in, the program stalls for 2 s:
        // the whole burst waits in the driver at once.
        When([] { return true; }, [] { ManualClockAdvanceNs(2'000'000'000ull); }),
        KeyAfter(kEsc, 2500),
    });
    TheScenario().watch = [&] {
      if (peer1.dtr != lastDtr || peer1.rts != lastRts) {
        changes.push_back({peer1.dtr, peer1.rts, Port(0).rxCount});
        lastDtr = peer1.dtr;
        lastRts = peer1.rts;
      }
    };
    ReceiveAsciiFile();
    TheScenario().watch = nullptr;
    // Nothing was lost.
    EXPECT_EQ(File("9.LIS"), "%9\n" + burst + kDc3 + "\r\n") << c.burst;
    std::vector<std::string> seen;
    for (const Change& ch : changes)
      seen.push_back(std::string(ch.dtr ? "D" : "d") + (ch.rts ? "R" : "r"));
    // Raised at the open; then held (both off) and released (both on); RTS
    // alone off while the program is saved.
    ASSERT_GE(changes.size(), 2u) << c.burst;
    EXPECT_EQ(seen[0], "DR") << c.burst;
    if (c.held) {
      ASSERT_GE(changes.size(), 4u) << c.burst;
      EXPECT_EQ(seen[1], "dr") << c.burst;
      EXPECT_GE(changes[1].waiting + 2u, 4916u) << c.burst;
      EXPECT_EQ(seen[2], "DR") << c.burst;
      EXPECT_LE(changes[2].waiting, 1638u) << c.burst;
      EXPECT_GE(changes[2].waiting + 2u, 1638u) << c.burst;
      EXPECT_EQ(seen[3], "Dr") << c.burst;
    } else {
      EXPECT_EQ(seen[1], "Dr") << c.burst;
    }
  }
}

TEST_F(ReceiveAscii, ALineErrorWhileRecordingDeletesTheProgramAndSaysWhy) {
  struct Case {
    const char* what;
    uint8_t errors;
    bool unplug;
    std::string text;
  };
  const Case cases[] = {
      {"parity", kLineParity, false, "Parity Error"},
      {"framing", kLineFraming, false, "Framing Error"},
      {"line unplugged", 0, true, kLineLostText},
  };
  for (const Case& c : cases) {
    for (const std::string& n : Names()) std::filesystem::remove(folder / n);
    WriteFile("77.LIS", "earlier");
    PickerReset();
    peer1 = LinePeer{};
    ScenarioInstall({SendWhenOpen(peer1, "%77\nN1\n"),
                     OnScreen("#35|",
                              [&] {
                                if (c.unplug) {
                                  peer1.vanish = true;
                                } else {
                                  peer1.Send('X', c.errors);
                                }
                              }),
                     // The handler drops keys typed before it waits; the key
                     // that closes the box is left to the reception.
                     OnScreen(c.text, [] {}), KeyAfter(Chr(' '), 100), KeyAfter(kEsc, 300)});
    ReceiveAsciiFile();
    EXPECT_TRUE(ScenarioDone()) << c.what;
    ASSERT_EQ(TheScenario().screens.size(), 2u) << c.what;
    EXPECT_NE(TheScenario().screens[0].find("#12|"), std::string::npos) << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"77.LIS"}) << c.what;
    EXPECT_EQ(File("77.LIS"), "earlier") << c.what;
    EXPECT_FALSE(Port(0).IsOpen()) << c.what;
    EXPECT_FALSE(peer1.dtr) << c.what;
    // The echo of the lost program is gone from the screen that follows.
    const std::string& after = TheScenario().screens[1];
    EXPECT_EQ(after.find("%77"), std::string::npos) << c.what << "\n" << after;
    EXPECT_EQ(after.find("N1"), std::string::npos) << c.what << "\n" << after;
  }
}

TEST_F(ReceiveAscii, AReceptionFileThatCannotBeCreatedIsReportedAndEndsTheOperation) {
  std::filesystem::create_directory(folder / "RECORD.LIS");
  ScenarioInstall(
      {SendWhenOpen(peer1, "%5\nX\n" + kDc3), OnScreen("#12|", [] {}), KeyAfter(Chr(' '), 100)});
  ReceiveAsciiFile();
  EXPECT_TRUE(ScenarioDone());
  ASSERT_EQ(TheScenario().screens.size(), 1u);
  EXPECT_NE(TheScenario().screens[0].find("IO Error # 5"), std::string::npos);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_EQ(Names(), std::vector<std::string>{"RECORD.LIS"});
}

TEST_F(ReceiveAscii, APortThatDoesNotOpenIsReportedAndNothingIsRecorded) {
  peer1.openFailReason = "COM1: /dev/ttyS0: No such file or directory";
  ScenarioInstall({OnScreen("No such file", [] {}), KeyAfter(Chr(' '), 100)});
  ReceiveAsciiFile();
  EXPECT_TRUE(ScenarioDone());
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace lirvax::test
