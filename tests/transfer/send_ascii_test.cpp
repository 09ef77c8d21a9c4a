// Text sending driven whole: the scripted picker chooses the files, a line
// peer records the wire, and the expected bytes come from a small
// re-statement of the line and comment rules written here.
#include "transfer/send_ascii.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "transfer/transfer_fixture.h"

namespace lirvax::test {
namespace {

constexpr char kDc3 = 0x13;
const std::string kNuls(250, '\0');

// --- the reference: what the rules give for one file ---

void ReferenceComments(std::string& line, bool& inside, bool& send) {
  const bool emptyAsRead = line.empty();
  size_t p = line.find("(:");
  if (p != std::string::npos) {
    const size_t q = line.find(')', p + 2);
    line.erase(p, q == std::string::npos ? std::string::npos : q - p + 1);
  }
  p = line.find(';');
  if (p != std::string::npos) {
    line.erase(p);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    for (char& c : line)
      if (c == '\t') c = ' ';
  }
  if (inside) {
    p = line.find("*/");
    if (p != std::string::npos) {
      line.erase(0, p + 2);
      inside = false;
    } else {
      line.clear();
    }
  }
  p = line.find("/*");
  if (p != std::string::npos) {
    const size_t q = line.find("*/");
    if (q != std::string::npos && q > p) {
      line.erase(p, q - p + 2);
    } else {
      line.erase(p);
      inside = true;
    }
  }
  send = !(line.empty() && (!emptyAsRead || inside));
}

struct ReferenceFile {
  std::string wire;  // the lines with their LFs, without the end mark
  int lines = 0;     // lines handled (the remainder after a final LF is none)
  std::string firstSent;
};

ReferenceFile Reference(const std::string& bytes, bool commented) {
  ReferenceFile out;
  size_t pos = 0;
  bool end = false;
  bool inside = false;
  bool first = true;
  while (!end) {
    std::string line;
    bool taken = false;
    for (;;) {
      if (pos == bytes.size()) {
        end = true;
        break;
      }
      const unsigned char b = static_cast<unsigned char>(bytes[pos++]);
      taken = true;
      if (b == '\n') break;
      if (b == 0x04) {
        end = true;
        break;
      }
      if (b == 0x13) {
        end = true;
      } else if (b == '\r' || b == 0x1A) {
      } else if (b >= 0x80) {
        line.append(b - 127u, ' ');
      } else {
        line.push_back(static_cast<char>(b));
      }
    }
    if (!taken) break;
    if (line.size() > 255) line.resize(255);
    ++out.lines;
    bool send = true;
    if (commented) ReferenceComments(line, inside, send);
    if (!send) continue;
    if (first) out.firstSent = line;
    first = false;
    out.wire += line;
    if (!end) out.wire += '\n';
  }
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys for the file picker.
const KeyStroke kRight = Ext(kScanRight);
const KeyStroke kEnter = Chr(kKeyEnter);
const KeyStroke kEsc = Chr(kKeyEsc);
const KeyStroke kSpace = Chr(' ');

class SendAscii : public TransferTest {
 protected:
  // The screens as each key of the last run was typed.
  std::vector<std::string> screensOfLastRun;

  // Runs the operation with the keys given; returns the wire (parity
  // checked and taken off).
  std::string Run(std::vector<TimedKey> keys) {
    KeyBufferClear();
    // Should the operation take keys it was not meant to (the sending
    // reads them), Escs at the end still bring it back to the test.
    for (int i = 0; i < 3; ++i) keys.push_back({kEsc, 10000});
    TimedKeySourceInstall(std::move(keys));
    peer1.sent.clear();
    SendAsciiFile();
    // Keys the operation did not need are not typed any more; the line
    // gets the time to hand over its last characters.
    screensOfLastRun = TimedKeys().screens;
    TimedKeySourceInstall({});
    RunFor(5);
    return Wire7E1(peer1);
  }
  // The keys that pick the first file of the list, then leave the picker
  // once the sending had time to end (two Escs: the first may only clear a
  // name the picker shows).
  static std::vector<TimedKey> PickFirst(uint64_t sendingMs = 1000) {
    return {{kRight, 10}, {kEnter, 10}, {kEsc, sendingMs}, {kEsc, 10}};
  }
  // Marks the first `count` files of the list and sends them.
  static std::vector<TimedKey> MarkAndSend(int count, uint64_t sendingMs = 3000) {
    std::vector<TimedKey> keys;
    for (int i = 0; i < count; ++i) {
      keys.push_back({kRight, 10});
      keys.push_back({kSpace, 10});
    }
    keys.push_back({kEnter, 10});
    keys.push_back({kEsc, sendingMs});
    keys.push_back({kEsc, 10});
    return keys;
  }
  // The screen when key index of the last run was typed.
  std::string ScreenAt(size_t index) const {
    EXPECT_GT(screensOfLastRun.size(), index);
    return index < screensOfLastRun.size() ? screensOfLastRun[index] : std::string();
  }
  // The only file of the folder, picked and sent.
  std::string RunFile(const std::string& name, const std::string& bytes) {
    ClearFolder();
    WriteFile(name, bytes);
    return Run(PickFirst(1000 + bytes.size() / 5));
  }
};

// A specification changed in the picker (F4) is what the setting keeps,
// in upper case, once the file picked under it went.
TEST_F(SendAscii, ThePickersFinalSpecificationGoesBackIntoTheSetting) {
  WriteFile("P1.NC", "%\nN10 G0 X1\nN20 M30\n");
  WriteFile("P2.TXT", "%\nN10 M30\n");
  std::vector<TimedKey> keys = {{Ext(kScanF1 + 3), 10}};
  for (char c : std::string("*.nc")) keys.push_back({Chr(static_cast<uint8_t>(c)), 10});
  keys.push_back({kEnter, 10});
  for (const TimedKey& k : PickFirst()) keys.push_back(k);
  const std::string wire = Run(keys);
  EXPECT_EQ(Visible(wire), Visible("%\nN10 G0 X1\nN20 M30\n" + std::string(1, kDc3)));
  EXPECT_EQ(Settings.SendAsciiSpec.Str(), "*.NC");
}

TEST_F(SendAscii, OneFileGoesAsItsLinesThenDc3) {
  WriteFile("P1.NC", "%\nN10 G0 X1\nN20 M30\n");
  const std::string wire = Run(PickFirst());
  EXPECT_EQ(Visible(wire), Visible("%\nN10 G0 X1\nN20 M30\n" + std::string(1, kDc3)));
  // The picker listed the setting's files and "*.ASC".
  ASSERT_FALSE(screensOfLastRun.empty());
  EXPECT_NE(screensOfLastRun[0].find("*.*, *.ASC"), std::string::npos) << screensOfLastRun[0];
  EXPECT_EQ(HeaderShown(), "#6|");
  EXPECT_EQ(DosGetOpenMode(), OpenMode::ReadOnly);
  // The port opened and closed once, and nothing is left open.
  EXPECT_EQ(peer1.opens, 1);
  EXPECT_EQ(peer1.closes, 1);
  EXPECT_FALSE(Port(0).IsOpen());
}

TEST_F(SendAscii, TheScreenShowsTheCountAndTheRemainingLinesEndAtZero) {
  const std::string path = WriteFile("P2.NC", "A\nB\nC\n");
  SendRunState run;
  ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
  EXPECT_EQ(ScreenRowText(5), "    #45|" + path + ":3");
  EXPECT_EQ(ScreenRowText(6), "    3#43|0#44|");
  std::string bar;
  for (int i = 0; i < 80; ++i) bar += "\xE2\x95\x90";  // '═'
  EXPECT_EQ(ScreenRowText(8), bar);
  // The first line echoes on row 9, the later ones from row 11.
  EXPECT_EQ(ScreenRowText(9), "A");
  EXPECT_EQ(ScreenRowText(10), "");
  EXPECT_EQ(ScreenRowText(11), "B");
  EXPECT_EQ(ScreenRowText(12), "C");
}

TEST_F(SendAscii, LineRulesOnTheWire) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string wire;
  };
  const std::string dc3(1, kDc3);
  const Case cases[] = {
      {"ending with LF", "A\nB\n", "A\nB\n" + dc3},
      {"ending without LF", "A\nB", "A\nB" + dc3},
      {"EOT in the middle",
       std::string("A\nB\x04"
                   "C\nD\n"),
       "A\nB" + dc3},
      {"DC3 inside a line",
       std::string("A\nB\x13"
                   "C\nD\n"),
       "A\nBC" + dc3},
      {"0x85 as six spaces", "X\x85Y\n", "X      Y\n" + dc3},
      {"255 characters", std::string(255, 'x') + "\nY", std::string(255, 'x') + "\nY" + dc3},
      {"CR LF and CR CR LF", "A\r\nB\r\r\nC", "A\nB\nC" + dc3},
      {"empty lines go as bare LFs", "\nA\n\nB\n", "\nA\n\nB\n" + dc3},
      {"an empty file sends only DC3", "", dc3},
      {"NUL and other controls go as they are",
       std::string("A\0\x01\x1B"
                   "B\n",
                   6),
       std::string("A\0\x01\x1B"
                   "B\n",
                   6) +
           dc3},
  };
  for (const Case& c : cases) {
    PickerReset();
    EXPECT_EQ(Visible(RunFile("CASE.NC", c.bytes)), Visible(c.wire)) << c.name;
  }
}

TEST_F(SendAscii, CommentsAreRemovedFromCmtAndAscFilesOnly) {
  const std::string text =
      "N10 G01 X5 ; approach\n"
      "(:tool change)T2\n"
      "\n"
      "/* start\n"
      "N20 dropped\n"
      "N30 dropped */ N40\n"
      "/* alone\n"
      "*/\n"
      "N50\n";
  const std::string dc3(1, kDc3);
  PickerReset();
  EXPECT_EQ(Visible(RunFile("PART.CMT", text)), Visible("N10 G01 X5\nT2\n\n N40\nN50\n" + dc3));
  PickerReset();
  EXPECT_EQ(Visible(RunFile("part.asc", text)), Visible("N10 G01 X5\nT2\n\n N40\nN50\n" + dc3));
  PickerReset();
  EXPECT_EQ(Visible(RunFile("PART.NC", text)), Visible(text + dc3));
}

TEST_F(SendAscii, ABatchOfNumberedProgramsIsSeparatedByNulsAndEndedByOneDc3) {
  WriteFile("A.NC", "%1\nX1\n");
  WriteFile("B.NC", "%2\nX2");
  WriteFile("C.NC", "%3\nX3\n");
  const std::string wire = Run(MarkAndSend(2));
  EXPECT_EQ(Visible(wire), Visible("%1\nX1\n" + kNuls + "%2\nX2" + kNuls + std::string(1, kDc3)));
  EXPECT_EQ(peer1.opens, 3);  // each file, then the end mark on the port opened anew
}

TEST_F(SendAscii, ABatchOfUnnumberedProgramsEndsEachWithDc3AndNuls) {
  WriteFile("A.NC", "O1\nX1\n");
  WriteFile("B.NC", "%\nX2\n%\n");
  const std::string dc3(1, kDc3);
  const std::string wire = Run(MarkAndSend(2));
  EXPECT_EQ(Visible(wire), Visible("O1\nX1\n" + dc3 + kNuls + "%\nX2\n%\n" + dc3 + kNuls));
  EXPECT_EQ(peer1.opens, 2);
}

TEST_F(SendAscii, EachFileOfABatchIsNumberedOrNotByItsOwnFirstLine) {
  // A '%' alone after a numbered program: the unnumbered file gets its own
  // DC3, and the batch no end mark of the numbered kind.
  WriteFile("A.NC", "%1\nX1\n");
  WriteFile("B.NC", "%\nX2\n");
  const std::string dc3(1, kDc3);
  const std::string wire = Run(MarkAndSend(2));
  EXPECT_EQ(Visible(wire), Visible("%1\nX1\n" + kNuls + "%\nX2\n" + dc3 + kNuls));
  EXPECT_EQ(peer1.opens, 2);
}

TEST_F(SendAscii, ANameThatCannotBeOpenedEndsItsCycleAndAMarkedOneIsNamed) {
  // A typed "*", then a batch whose first marked file is removed before
  // Enter: a box names it, and the file that exists goes out.
  WriteFile("A.NC", "%0\n");
  WriteFile("B.NC", "%1\nX\n");
  const std::string removed = (folder / "A.NC").string();
  AtModelTime removal(ClockNowNs() + 300'000'000ull, [&] { std::filesystem::remove(removed); });
  const std::string wire = Run({{Chr('*'), 10},
                                {kEnter, 10},
                                {kRight, 10},
                                {kSpace, 10},
                                {kRight, 10},
                                {kSpace, 10},
                                {kEnter, 500},
                                {Chr('k'), 200},
                                {kEsc, 3000},
                                {kEsc, 10}});
  EXPECT_TRUE(removal.Done());
  EXPECT_EQ(Visible(wire), Visible("%1\nX\n" + kNuls + std::string(1, kDc3)));
  EXPECT_EQ(peer1.opens, 2);  // B.NC and the end mark; never for "*" or A.NC
  ASSERT_GE(screensOfLastRun.size(), 8u);
  EXPECT_NE(screensOfLastRun[7].find("A.NC"), std::string::npos) << screensOfLastRun[7];
  EXPECT_NE(screensOfLastRun[7].find(kFileGoneText), std::string::npos) << screensOfLastRun[7];
}

TEST_F(SendAscii, APortThatDoesNotOpenSendsNothingAndDropsTheBatch) {
  WriteFile("A.NC", "A\n");
  WriteFile("B.NC", "B\n");
  peer1.openFailReason = "COM1: /dev/ttyS0: No such file or directory";
  std::vector<TimedKey> keys = {{kRight, 10}, {kSpace, 10},    {kRight, 10}, {kSpace, 10},
                                {kEnter, 10}, {Chr('k'), 100}, {kEsc, 100},  {kEsc, 10}};
  const std::string wire = Run(keys);
  EXPECT_EQ(wire, "");
  // One box for the batch: the second file was not tried; the key that
  // closed it was the sixth, and the picker came back for the Esc.
  ASSERT_GE(screensOfLastRun.size(), 7u);
  EXPECT_NE(screensOfLastRun[5].find("COM1: /dev/ttyS0: No such file or directory"),
            std::string::npos)
      << screensOfLastRun[5];
  EXPECT_EQ(screensOfLastRun[6].find("COM1: /dev/ttyS0"), std::string::npos);
  EXPECT_EQ(peer1.opens, 0);
}

TEST_F(SendAscii, EscAtTheReadyWaitOrWhileCtsIsLowSendsNothingMoreAndDropsTheBatch) {
  struct Case {
    const char* name;
    uint8_t lines;  // what the device shows
  };
  const Case cases[] = {{"device not ready", kLineCts}, {"ready, CTS low", kLineDsr}};
  Settings.ControlSignals = 2;
  WriteFile("A.NC", "%1\nX1\n");
  WriteFile("B.NC", "%2\nX2\n");
  for (const Case& c : cases) {
    peer1.lines = c.lines;
    peer1.opens = 0;
    std::vector<TimedKey> keys = {{kRight, 10}, {kSpace, 10}, {kRight, 10}, {kSpace, 10},
                                  {kEnter, 10}, {kEsc, 300},  {kEsc, 300},  {kEsc, 10}};
    const std::string wire = Run(keys);
    EXPECT_EQ(wire, "") << c.name;        // no line, no LF, no DC3, no NULs
    EXPECT_EQ(peer1.opens, 1) << c.name;  // B.NC was not tried, no end mark
    EXPECT_FALSE(Port(0).IsOpen()) << c.name;
  }
}

LinePeer* readyPeer = nullptr;

TEST_F(SendAscii, ASingleFileAfterABatchDroppedAtTheReadyWaitGoesAlone) {
  Settings.ControlSignals = 2;
  peer1.lines = kLineCts;  // not ready
  WriteFile("A.NC", "%1\nA\n");
  WriteFile("B.NC", "%2\nB\n");
  WriteFile("C.NC", "%3\nC\n");
  TimedKeys().beforeKey = nullptr;
  std::vector<TimedKey> keys = {{kRight, 10}, {kSpace, 10}, {kRight, 10},  {kSpace, 10},
                                {kEnter, 10}, {kEsc, 300},  {kRight, 300}, {kRight, 10},
                                {kRight, 10}, {kEnter, 10}, {kEsc, 2000},  {kEsc, 10}};
  readyPeer = &peer1;
  // The device is ready once the batch was dropped.
  AtModelTime ready(ClockNowNs() + 500'000'000ull,
                    [] { readyPeer->lines = kLineCts | kLineDsr | kLineDcd; });
  EXPECT_EQ(Visible(Run(keys)), Visible("%3\nC\n\x13"));
}

// Delivers one key once the counting notice is on the screen.
bool KeyDuringCountingPump() {
  static bool delivered = false;
  if (!delivered && ScreenRowText(7).find("#79|") != std::string::npos) {
    KeyBufferPush(Chr(kKeyEnter));
    delivered = true;
    return true;
  }
  if (ScreenRowText(7).find("#79|") == std::string::npos) delivered = false;
  return false;
}

TEST_F(SendAscii, AKeyDuringCountingLeavesOnlyTheLinesSentFigure) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "N" + std::to_string(i) + " G1 X1\n";
  const std::string path = WriteFile("BIG.NC", bytes);
  KeySourceInstall(
      KeySourceOps{KeyDuringCountingPump, [] { return -1; }, [] { return UINT64_MAX; }});
  SendRunState run;
  ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
  EXPECT_EQ(ScreenRowText(5), "    #55|" + path);
  EXPECT_EQ(ScreenRowText(6), "    2000#43|");
  RunFor(5);
  EXPECT_EQ(Wire7E1(peer1), bytes + std::string(1, kDc3));
  // The sending read the key and went on: only Esc stops it.
  EXPECT_EQ(KeyBufferCount(), 0u);
}

TEST_F(SendAscii, AMarkedNameIsTheFileOfTheListedFolder) {
  // The current folder holds a file of the same name: the marked one of
  // SUB is sent, never the other.
  WriteFile("A.NC", "%0\nTOP\n");
  std::filesystem::create_directory(folder / "SUB");
  WriteFile("SUB/A.NC", "%1\nSUB\n");
  Settings.SendAsciiSpec = "SUB\\*.*";
  const std::string wire = Run(MarkAndSend(1));
  EXPECT_EQ(Visible(wire), Visible("%1\nSUB\n" + kNuls + std::string(1, kDc3)));
}

TEST_F(SendAscii, MarksOfAListLeftWithAnFKeyMakeNoBatch) {
  WriteFile("A.NC", "%1\nA\n");
  WriteFile("B.NC", "B\n");
  const KeyStroke kF1 = Ext(kScanF1);
  // A.NC alone; then B.NC marked, F1 (the list comes back unmarked), and
  // B.NC picked with Enter.
  const std::string wire = Run({{kRight, 10},
                                {kEnter, 10},
                                {kRight, 1000},
                                {kRight, 10},
                                {kSpace, 10},
                                {kF1, 10},
                                {kRight, 10},
                                {kRight, 10},
                                {kEnter, 10},
                                {kEsc, 1000},
                                {kEsc, 10}});
  EXPECT_EQ(Visible(wire), Visible("%1\nA\n\x13"
                                   "B\n\x13"));
}

TEST_F(SendAscii, SlowLinesGetTheirLastCharactersBeforeThePortCloses) {
  // 7E1 at 300 and 600 baud: the 16 characters still queued at the end
  // need up to half a second.
  const std::string program = "%1\nN10 G01 X5\nN20 Y7\nN30 M30\n";
  for (const uint8_t rate : {kRate300, kRate600}) {
    Settings.SendRate = rate;
    PickerReset();
    ClearFolder();
    WriteFile("SLOW.NC", program);
    EXPECT_EQ(Visible(Run(PickFirst(4000))), Visible(program + std::string(1, kDc3))) << int(rate);
  }
}

TEST_F(SendAscii, AUtf8FileGoesWithItsLettersUnaccented) {
  const std::string dc3(1, kDc3);
  EXPECT_EQ(Visible(RunFile("U.NC", "%56\n(\xC3\x89 \xC3\xA9 \xC3\x89)G1 X10 Y20 Z5\nM30\n")),
            Visible("%56\n(E e E)G1 X10 Y20 Z5\nM30\n" + dc3));
  // Bytes of an old file that is no UTF-8 still become runs of spaces.
  PickerReset();
  EXPECT_EQ(Visible(RunFile("L.NC", "(\xC9)G1\n")),
            Visible("(" + std::string(74, ' ') + ")G1\n" + dc3));
}

TEST_F(SendAscii, AFileWithALineTooLongIsNotSentAndABatchGoesOn) {
  const std::string tooLong = "X" + std::string(300, '1') + "\n";
  // Alone: nothing of it goes out; the box names the file and the line.
  WriteFile("LONG.NC", "%2\nA\n" + tooLong + "M30\n");
  std::string wire = Run({{kRight, 10}, {kEnter, 10}, {Chr('k'), 500}, {kEsc, 500}, {kEsc, 10}});
  EXPECT_EQ(Visible(wire), "");
  EXPECT_NE(ScreenAt(2).find("LONG.NC"), std::string::npos) << ScreenAt(2);
  EXPECT_NE(ScreenAt(2).find("line 3 is longer than 255 characters"), std::string::npos)
      << ScreenAt(2);
  EXPECT_EQ(peer1.opens, 0);

  // In a batch of numbered programs the others go, and the batch ends.
  ClearFolder();
  PickerReset();
  WriteFile("A.NC", "%1\nA\n");
  WriteFile("B.NC", "%2\n" + tooLong);
  WriteFile("C.NC", "%3\nC\n");
  std::vector<TimedKey> keys = MarkAndSend(3);
  keys.insert(keys.end() - 2, {Chr('k'), 10});  // the box of B.NC waits for it
  keys[keys.size() - 3].afterMs = 1000;
  wire = Run(keys);
  EXPECT_EQ(Visible(wire), Visible("%1\nA\n" + kNuls + "%3\nC\n" + kNuls + std::string(1, kDc3)));
}

TEST_F(SendAscii, AKeyDuringCountingStillLetsTheScanFindALongLine) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "N" + std::to_string(i) + " G1 X1\n";
  bytes += std::string(256, 'x') + "\n";
  const std::string path = WriteFile("BIG.NC", bytes);
  KeySourceInstall(
      KeySourceOps{KeyDuringCountingPump, [] { return -1; }, [] { return UINT64_MAX; }});
  ConsoleGotoXY(1, 7);
  ConsoleWrite(Message(79));
  const LineCount count = CountLinesOfFile(TextView(path), static_cast<int64_t>(bytes.size()), 60);
  EXPECT_TRUE(count.interrupted);
  EXPECT_EQ(count.firstLongLine, 20001);
  EXPECT_EQ(count.failure, "");
}

// A batch of A.NC and B.NC whose sending a key or the line stops; then
// C.NC alone, which goes as a single file with its DC3.
class SendAsciiStopped : public SendAscii {
 protected:
  void SetUp() override {
    SendAscii::SetUp();
    Settings.SendRate = kRate1200;  // 120 characters a second
  }
  static std::vector<TimedKey> BatchThenC(std::vector<TimedKey> during) {
    std::vector<TimedKey> keys = {
        {kRight, 10}, {kSpace, 10}, {kRight, 10}, {kSpace, 10}, {kEnter, 10}};
    keys.insert(keys.end(), during.begin(), during.end());
    for (int i = 0; i < 3; ++i) keys.push_back({kRight, i == 0 ? 300u : 10u});
    keys.push_back({kEnter, 10});
    keys.push_back({kEsc, 3000});
    keys.push_back({kEsc, 10});
    return keys;
  }
  // The wire before C.NC, and C.NC as a single file at its end.
  std::string BeforeC(const std::string& wire) {
    const std::string c = "%3\nC\n\x13";
    EXPECT_GE(wire.size(), c.size()) << Visible(wire);
    if (wire.size() < c.size()) return wire;
    EXPECT_EQ(Visible(wire.substr(wire.size() - c.size())), Visible(c));
    return wire.substr(0, wire.size() - c.size());
  }
};

TEST_F(SendAsciiStopped, EscStopsASendingInEveryModeAndDropsTheBatch) {
  std::string longA = "%1\n";
  for (int i = 0; i < 200; ++i) longA += "N" + std::to_string(1000 + i) + " X1\n";
  struct Case {
    const char* name;
    uint8_t controlSignals;
    std::string a;
    bool inNuls;  // Esc comes during the NULs after A.NC
  };
  const Case cases[] = {
      {"signals off, during the lines", 1, longA, false},
      {"signals on, during the lines", 2, longA, false},
      {"signals off, during the NULs", 1, "%1\nX1\n", true},
      {"signals on, during the NULs", 2, "%1\nX1\n", true},
  };
  for (const Case& c : cases) {
    Settings.ControlSignals = c.controlSignals;
    ClearFolder();
    PickerReset();
    WriteFile("A.NC", c.a);
    WriteFile("B.NC", "%2\nB\n");
    WriteFile("C.NC", "%3\nC\n");
    const std::string before = BeforeC(Run(BatchThenC({{kEsc, 1000}})));
    if (c.inNuls) {
      ASSERT_GT(before.size(), c.a.size()) << c.name;
      EXPECT_EQ(Visible(before.substr(0, c.a.size())), Visible(c.a)) << c.name;
      const std::string nuls = before.substr(c.a.size());
      EXPECT_LT(nuls.size(), 250u) << c.name;
      EXPECT_EQ(nuls, std::string(nuls.size(), '\0')) << c.name;
    } else {
      // A part of A.NC, and nothing after it: no LF of its own, no DC3, no NULs.
      EXPECT_GT(before.size(), 3u) << c.name;
      EXPECT_LT(before.size(), c.a.size() - 1) << c.name;
      EXPECT_EQ(Visible(before), Visible(c.a.substr(0, before.size()))) << c.name;
    }
  }
}

TEST_F(SendAsciiStopped, ALineThatGoesEndsTheSendWithABox) {
  std::string longA = "%1\n";
  for (int i = 0; i < 100; ++i) longA += "N" + std::to_string(1000 + i) + " X1\n";
  for (const uint8_t signals : {uint8_t{1}, uint8_t{2}}) {
    Settings.ControlSignals = signals;
    ClearFolder();
    PickerReset();
    WriteFile("A.NC", longA);
    WriteFile("B.NC", "%2\nB\n");
    // The line goes half a second into A.NC (its other end closed).
    AtModelTime vanish(ClockNowNs() + 600'000'000ull, [this] {
      peer1.vanish = true;
      peer1.present = false;
    });
    const std::string wire = Run({{kRight, 10},
                                  {kSpace, 10},
                                  {kRight, 10},
                                  {kSpace, 10},
                                  {kEnter, 10},
                                  {Chr('k'), 4000},
                                  {kEsc, 500},
                                  {kEsc, 10}});
    peer1.present = true;
    EXPECT_TRUE(vanish.Done());
    EXPECT_NE(ScreenAt(5).find(kLineLostText), std::string::npos) << ScreenAt(5);
    EXPECT_NE(ScreenAt(5).find("A.NC"), std::string::npos) << ScreenAt(5);
    // A part of A.NC, then nothing: no DC3, no NULs, no B.NC.
    EXPECT_LT(wire.size(), longA.size()) << int(signals);
    EXPECT_EQ(Visible(wire), Visible(longA.substr(0, wire.size()))) << int(signals);
  }
}

TEST_F(SendAscii, AFileThatCannotBeReadToItsEndGetsNoEndMarkAndEndsTheBatch) {
  Settings.SendRate = kRate115200;
  // Longer than one read of the sending, so that the sending reads again.
  std::string big = "%1\n";
  while (big.size() < kSendChunkBytes + 4096) big += "N" + std::to_string(big.size()) + " X1\n";
  const std::string shortA = "%1\nX\n";
  const std::string endsAtEot = "%1\nX\n\x04" + std::string(kSendChunkBytes + 4096, 'J');
  struct Case {
    const char* name;
    std::string a;
    bool duringCounting;  // the fault is there before the first byte
    std::function<void(const std::string& path)> fault;
    std::string reason;  // empty: no box, A.NC goes whole
  };
  const auto truncate = [](const std::string& path) { std::filesystem::resize_file(path, 1000); };
  const auto failReads = [](const std::string& path) { DosFailReadsOf(TextView(path), EIO, 0); };
  const Case cases[] = {
      {"cut short while it is sent", big, false, truncate, kFileShorterText},
      {"a read fails while it is sent", big, false, failReads, "Read error: Input/output error"},
      {"a read fails while it is counted", shortA, true, failReads,
       "Read error: Input/output error"},
      {"an EOT before the cut", endsAtEot, false, truncate, ""},
  };
  for (const Case& c : cases) {
    ClearFolder();
    PickerReset();
    const std::string path = WriteFile("A.NC", c.a);
    WriteFile("B.NC", "%2\nB\n");
    peer1.opens = 0;
    if (c.duringCounting) c.fault(path);
    // While the first part of A.NC goes out.
    AtModelTime fault(ClockNowNs() + 1'500'000'000ull, [&] {
      if (!c.duringCounting) c.fault(path);
    });
    std::vector<TimedKey> keys = MarkAndSend(2, 20000);
    if (!c.reason.empty()) keys.insert(keys.end() - 2, {Chr('k'), 20000});
    const std::string wire = Run(keys);
    DosFailReadsOf(TextView(""), 0, 0);
    if (c.reason.empty()) {
      EXPECT_EQ(Visible(wire), Visible("%1\nX\n" + kNuls + "%2\nB\n" + kNuls + "\x13")) << c.name;
      continue;
    }
    const std::string box = ScreenAt(5);
    EXPECT_NE(box.find(c.reason), std::string::npos) << c.name << "\n" << box;
    EXPECT_NE(box.find("A.NC"), std::string::npos) << c.name << "\n" << box;
    // What went is whole lines of A.NC, and nothing after them.
    EXPECT_LT(wire.size(), c.a.size()) << c.name;
    EXPECT_EQ(wire, c.a.substr(0, wire.size())) << c.name;
    EXPECT_TRUE(wire.empty() || wire.back() == '\n') << c.name;
    if (c.duringCounting) {
      EXPECT_EQ(peer1.opens, 0) << c.name;
    }
  }
}

TEST_F(SendAscii, RealPartProgramsGoAsTheRulesSay) {
  const char* files[] = {
      "Insulpro.Piping.-.115mm.OD.-.40mm.WT.txt",
      "test.ngc",
      "ShapeOko_Calibration_Pattern_01b.ngc",
      "comments.gcode",
      "special-fields.gcode",
      "threading.ngc",
      "cam.ngc",
      "lathe_pawn.ngc",
      "flowsnake.ngc",
      "arc_rword_test.gcode",
      "tiny_cat_outline.ngc",
      "communicator.nc",
  };
  for (const char* file : files) {
    const std::string bytes =
        ReadBytes(std::string(LIRVAX_SOURCE_DIR) + "/tests/transfer/data/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    for (const bool commented : {false, true}) {
      PickerReset();
      const std::string name = std::string(file) + (commented ? ".CMT" : "");
      const ReferenceFile expected = Reference(bytes, commented);
      const std::string wire = RunFile(name, bytes);
      EXPECT_EQ(wire.size(), expected.wire.size() + 1) << name;
      EXPECT_TRUE(wire == expected.wire + std::string(1, kDc3)) << name;
    }
  }
}

}  // namespace
}  // namespace lirvax::test
