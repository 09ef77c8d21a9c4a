// Binary sending and binary reception driven whole against a line peer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include "transfer/receive_binary.h"
#include "transfer/receive_fixture.h"
#include "transfer/send_ascii.h"
#include "transfer/send_binary.h"

namespace lirvax::test {
namespace {

constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr KeyStroke kF3 = Ext(kScanF1 + 2);
constexpr KeyStroke kEnter = Chr(kKeyEnter);
constexpr KeyStroke kRight = Ext(kScanRight);
constexpr KeyStroke kSpace = Chr(' ');

std::string Wire(const LinePeer& peer) {
  return std::string(peer.sent.begin(), peer.sent.end());
}

// --- sending ---

class SendBinary : public ReceiveTest {
 protected:
  // Runs the operation with the steps; then Esc twice to leave the picker.
  std::string Run(std::vector<ScenarioStep> steps, uint64_t leaveAfterMs = 2000) {
    peer1.sent.clear();
    steps.push_back(KeyAfter(kEsc, leaveAfterMs));
    steps.push_back(KeyAfter(kEsc, 10));
    ScenarioInstall(std::move(steps));
    SendBinaryFile();
    KeySourceInstall(NoKeySource());
    EXPECT_FALSE(Port(0).IsOpen());
    return Wire(peer1);
  }
  // Picks the first file of the list.
  static std::vector<ScenarioStep> PickFirst() {
    return {KeyAfter(kRight, 10), KeyAfter(kEnter, 10)};
  }
};

TEST_F(SendBinary, AFileGoesByteForByteWithNothingAdded) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += AllBytes();
  WriteFile("P.BIN", bytes);
  EXPECT_EQ(Run(PickFirst()), bytes);
  EXPECT_EQ(HeaderShown(), "#7|");
  EXPECT_EQ(peer1.format.dataBits, 8);
  EXPECT_EQ(peer1.opens, 1);
}

TEST_F(SendBinary, AnEmptyFileSendsNothingAndABatchGoesWithNothingBetween) {
  WriteFile("A.BIN", "first");
  WriteFile("B.BIN", std::string("\x00second\x0A", 8));
  WriteFile("C.BIN", "");
  EXPECT_EQ(
      Run({KeyAfter(kRight, 10), KeyAfter(kSpace, 10), KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
           KeyAfter(kRight, 10), KeyAfter(kSpace, 10), KeyAfter(kEnter, 10)}),
      "first" + std::string("\x00second\x0A", 8));
}

// With the modem signals in use the machine stops reading (CTS low) once it
// has `readBytes` bytes; the steps end with Esc when the file does not end.
struct EndOfDataCase {
  const char* what;
  std::string file;
  size_t readBytes;
  bool endsAsSent;
  std::string figure;  // the remaining figure shown at the time-out
};

TEST_F(SendBinary, AMachineThatStopsAtAFillerTailHasTheWholeFile) {
  std::string data(700, 'D');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26);
  std::string bigTail =
      std::string(1000, 'E') + std::string(123, '\0') + "X" + std::string(76, '\0');
  const EndOfDataCase cases[] = {
      {"300 NUL after byte 700", data + std::string(300, '\0'), 700, true, "300"},
      {"NUL and LF", data + std::string(150, '\0') + std::string(150, '\n'), 700, true, "300"},
      {"403 bytes left", std::string(597, 'D') + std::string(403, '\0'), 597, false, "403"},
      {"402 bytes left", std::string(598, 'D') + std::string(402, '\0'), 598, true, "402"},
      // 1200 bytes: the time-out at byte 1000 (200 left) sees only NUL in
      // the rest of the second block, but an 'X' in the third.
      {"data in the next block", bigTail, 1000, false, "200"},
  };
  for (const EndOfDataCase& c : cases) {
    for (const std::string& n : Names()) std::filesystem::remove(folder / n);
    WriteFile("P.BIN", c.file);
    Settings.ControlSignals = 2;
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    const size_t read = c.readBytes;
    std::vector<ScenarioStep> steps = PickFirst();
    TheScenario().watch = nullptr;
    std::string timeoutScreen;
    // One byte is queued while the one before it is still on the wire: CTS
    // drops as the machine takes the byte before its last.
    steps.push_back(When([&, read] { return peer1.sent.size() + 1 >= read; },
                         [&] { peer1.lines = kLineDsr | kLineDcd; }));
    // The time-out notice shows after about two seconds, the figure with it.
    steps.push_back(OnScreen("#42|", [] {}));
    steps.push_back(When([] { return ClockNowNs() > TheScenario().lastActNs + 100'000'000ull; },
                         [&] { timeoutScreen = ScreenDumpText(); }));
    if (!c.endsAsSent) {
      // The notice stays and the byte is offered again: the machine reads on.
      steps.push_back(KeyAfter(Chr('x'), 3000));
      steps.push_back(When([] { return true; }, [&] { peer1.lines |= kLineCts; }));
    }
    const std::string wire = Run(std::move(steps), c.endsAsSent ? 500 : 3000);
    if (c.endsAsSent) {
      // The file ended at its first time-out: the picker is back and no
      // notice is left when the operator leaves.
      EXPECT_EQ(wire, c.file.substr(0, c.readBytes)) << c.what;
      ASSERT_GE(TheScenario().screens.size(), 3u) << c.what;
      const std::string& atEsc = TheScenario().screens[2];
      EXPECT_NE(atEsc.find("#41|"), std::string::npos) << c.what << "\n" << atEsc;
      EXPECT_EQ(atEsc.find("#42|"), std::string::npos) << c.what << "\n" << atEsc;
    } else {
      // The notice stayed with the bytes left; nothing ended the file
      // early, and the look-ahead left the file where it was: the rest
      // followed unchanged.
      EXPECT_NE(timeoutScreen.find("#47|" + c.figure), std::string::npos) << c.what << "\n"
                                                                          << timeoutScreen;
      EXPECT_EQ(wire, c.file) << c.what;
    }
  }
}

// The remaining figure after byte 17 of a file beyond 2 GiB (a sparse
// file): the figures are the file's own, not cut at 2 GiB.
TEST_F(SendBinary, TheFigureIsRedrawnEvery17BytesOfAFileBeyond2GiB) {
  const std::string path = WriteFile("HUGE.BIN", "");
  const uint64_t size = (uint64_t{1} << 31) + 100;
  std::filesystem::resize_file(path, size);
  std::string atByte20;
  std::vector<ScenarioStep> steps = PickFirst();
  steps.push_back(
      When([this] { return peer1.sent.size() >= 20; }, [&] { atByte20 = ScreenDumpText(); }));
  steps.push_back(KeyAfter(kEsc, 0));  // Esc ends the sending
  EXPECT_LT(Run(std::move(steps), 500).size(), size_t{4096});
  const size_t at = atByte20.find("#47|");
  ASSERT_NE(at, std::string::npos) << atByte20;
  const uint64_t figure = std::stoull(atByte20.substr(at + 4));
  // Redrawn at byte 17, and at byte 34 when it was queued already.
  EXPECT_TRUE(figure == size - 17 || figure == size - 34) << figure;
}

TEST_F(SendBinary, EscAtTheReadyWaitDropsTheBatch) {
  Settings.ControlSignals = 2;
  peer1.lines = kLineCts;  // no ready sign
  WriteFile("A.BIN", "first");
  WriteFile("B.BIN", "second");
  std::vector<ScenarioStep> steps = {KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                     KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                     KeyAfter(kEnter, 10), Key(kEsc, "#46|")};
  // The device is ready from now on: B.BIN would go if the batch went on.
  steps.push_back(When([] { return true; }, [this] { peer1.lines = kLineCts | kLineDsr; }));
  EXPECT_EQ(Run(std::move(steps)), "");
}

TEST_F(SendBinary, EscWhileSendingStopsTheFileAndDropsTheBatchInEveryMode) {
  std::string a;
  for (int i = 0; i < 20000; ++i) a.push_back(static_cast<char>('A' + i % 26));
  WriteFile("A.BIN", a);
  WriteFile("B.BIN", "second");
  for (const int16_t signals : {int16_t{1}, int16_t{2}}) {
    Settings.ControlSignals = signals;
    PickerReset();
    std::vector<ScenarioStep> steps = {KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kEnter, 10)};
    steps.push_back(When([this] { return peer1.sent.size() >= 1000; }, [] {}));
    steps.push_back(KeyAfter(kEsc, 0));
    const std::string wire = Run(std::move(steps));
    EXPECT_GE(wire.size(), 1000u) << signals;
    EXPECT_LT(wire.size(), a.size()) << signals;
    EXPECT_EQ(wire, a.substr(0, wire.size())) << signals;
  }
}

TEST_F(SendBinary, ThePortClosesOnlyOnceTheLastBytesWent) {
  Settings.SendRate = kRate1200;
  const std::string bytes = "0123456789AB";  // queued at once, 100 ms on the line
  WriteFile("P.BIN", bytes);
  EXPECT_EQ(Run(PickFirst(), 10), bytes);
}

TEST_F(SendBinary, AFileThatCannotBeReadToItsEndStopsAndEndsTheBatch) {
  std::string a;
  for (int i = 0; i < 5000; ++i) a.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> fault;
    std::string reason;
  };
  const Case cases[] = {
      {"cut short while it is sent",
       [](const std::string& path) { std::filesystem::resize_file(path, 1500); }, kFileShorterText},
      {"a read fails while it is sent",
       [](const std::string& path) { DosFailReadsOf(TextView(path), EIO, 0); },
       "Read error: Input/output error"},
  };
  for (const Case& c : cases) {
    PickerReset();
    const std::string path = WriteFile("A.BIN", a);
    WriteFile("B.BIN", "second");
    std::vector<ScenarioStep> steps = {KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kEnter, 10)};
    steps.push_back(
        When([this] { return peer1.sent.size() >= 1100; }, [&c, path] { c.fault(path); }));
    steps.push_back(Key(Chr('k'), c.reason));
    const std::string wire = Run(std::move(steps));
    DosFailReadsOf(TextView(""), 0, 0);
    ASSERT_GE(TheScenario().screens.size(), 6u) << c.name;
    EXPECT_NE(TheScenario().screens[5].find("A.BIN"), std::string::npos) << c.name;
    // The blocks read before the fault, and nothing of B.BIN.
    EXPECT_GE(wire.size(), 1100u) << c.name;
    EXPECT_LE(wire.size(), 2048u) << c.name;
    EXPECT_EQ(wire, a.substr(0, wire.size())) << c.name;
  }
}

TEST_F(SendBinary, ALineThatGoesEndsTheSendWithABox) {
  std::string a(20000, 'z');
  WriteFile("A.BIN", a);
  WriteFile("B.BIN", "second");
  for (const int16_t signals : {int16_t{1}, int16_t{2}}) {
    Settings.ControlSignals = signals;
    PickerReset();
    peer1.present = true;
    std::vector<ScenarioStep> steps = {KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kEnter, 10)};
    steps.push_back(When([this] { return peer1.sent.size() >= 1000; },
                         [this] {
                           peer1.vanish = true;
                           peer1.present = false;
                         }));
    steps.push_back(Key(Chr('k'), kLineLostText));
    const std::string wire = Run(std::move(steps));
    peer1.present = true;
    EXPECT_LT(wire.size(), a.size()) << signals;
    EXPECT_EQ(wire, a.substr(0, wire.size())) << signals;
    // It stopped within a block of the loss: most of the file is left.
    ASSERT_GE(TheScenario().screens.size(), 6u) << signals;
    const std::string& box = TheScenario().screens[5];
    const size_t at = box.find("#47|");
    ASSERT_NE(at, std::string::npos) << box;
    EXPECT_GT(std::stoll(box.substr(at + 4)), 10000) << box;
  }
}

// --- receiving ---

class ReceiveBinary : public ReceiveTest {
 protected:
  void SetUp() override {
    ReceiveTest::SetUp();
    Session.MenuChoice = 3;
  }
  void Run(std::vector<ScenarioStep> steps) {
    ScenarioInstall(std::move(steps));
    ReceiveBinaryFile();
    EXPECT_TRUE(ScenarioDone());
    EXPECT_FALSE(Port(0).IsOpen());
  }
};

TEST_F(ReceiveBinary, EveryByteIsStoredUnchangedAndTheSilenceClosesAfterMoreThan54Ticks) {
  const std::string bytes = AllBytes() + AllBytes();
  uint32_t lastByteTick = 0, promptTick = 0;
  std::vector<ScenarioStep> steps = {
      SendWhenOpen(peer1, bytes),
      When([&] { return peer1.toUart.empty() && Port(0).rxCount == 0 && ScreenHas("#40|"); },
           [&] { lastByteTick = ClockTickCount(); }),
      OnScreen("#37|", [&] { promptTick = ClockTickCount(); }),
  };
  TypeLine(steps, "DATA");
  steps.push_back(KeyAfter(kEsc, 300));
  Run(std::move(steps));
  EXPECT_EQ(File("DATA.BIN"), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"DATA.BIN"});
  EXPECT_EQ(HeaderShown(), "#5|");
  // 18 ticks per second of BinaryTimeout 3 is 54; the silence must exceed it.
  EXPECT_GE(promptTick - lastByteTick, 55u);
  EXPECT_LE(promptTick - lastByteTick, 57u);
  // The count as it stood while naming.
  ASSERT_FALSE(TheScenario().screens.empty());
  EXPECT_NE(TheScenario().screens[0].find("#40|" + std::to_string(bytes.size())), std::string::npos)
      << TheScenario().screens[0];
}

TEST_F(ReceiveBinary, F3BeforeTheDataKeepsTheRecordingOpenUntilEsc) {
  std::vector<ScenarioStep> steps = {
      Key(kF3, "#17|"),
      When([] { return KeyBufferCount() == 0 && ScreenHas("#19|"); }, [&] { peer1.Send("bytes"); }),
      // Long after the time-out the recording still runs, with message 18.
      KeyAfter(kEsc, 6000),
  };
  TypeLine(steps, "KEPT", "#37|");
  Run(std::move(steps));
  ASSERT_GE(TheScenario().screens.size(), 2u);
  EXPECT_NE(TheScenario().screens[1].find("#18|"), std::string::npos) << TheScenario().screens[1];
  EXPECT_EQ(File("KEPT.BIN"), "bytes");
  // Esc ended the operation too: no further waiting after the name.
  EXPECT_EQ(TheScenario().screens.size(), 2u + 5u);
}

TEST_F(ReceiveBinary, F3WhileRecordingChangesNothing) {
  std::vector<ScenarioStep> steps = {SendWhenOpen(peer1, std::string(3000, 'b')), Key(kF3, "#39|")};
  TypeLine(steps, "AUTO", "#37|");
  steps.push_back(KeyAfter(kEsc, 300));
  Run(std::move(steps));
  EXPECT_EQ(File("AUTO.BIN"), std::string(3000, 'b'));
}

TEST_F(ReceiveBinary, AnExistingNameAsksForConfirmation) {
  WriteFile("DATA.BIN", "old");
  std::vector<ScenarioStep> steps = {SendWhenOpen(peer1, "new")};
  TypeLine(steps, "DATA", "#37|");
  TypeLine(steps, "");  // Enter alone confirms
  steps.push_back(KeyAfter(kEsc, 300));
  Run(std::move(steps));
  EXPECT_EQ(ScreensWith("#15|"), 1);
  EXPECT_EQ(File("DATA.BIN"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"DATA.BIN"});
}

TEST_F(ReceiveBinary, EscWhileWaitingLeavesAtOnce) {
  Run({KeyAfter(kEsc, 100)});
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(peer1.opens, 1);
}

TEST_F(ReceiveBinary, ALineErrorDeletesThePartialFile) {
  std::vector<ScenarioStep> steps = {
      SendWhenOpen(peer1, "partial"), OnScreen("#39|", [&] { peer1.Send('Z', kLineOverrun); }),
      OnScreen("Overrun Error", [] {}), KeyAfter(kSpace, 100), KeyAfter(kEsc, 300)};
  Run(std::move(steps));
  EXPECT_TRUE(Names().empty());
  EXPECT_NE(TheScenario().screens[0].find("#12|"), std::string::npos);
}

// A disk that fills up during a transmission: one box, one key, the partial
// file gone, the operation back at the menu.
TEST_F(ReceiveBinary, ADiskThatFillsUpDeletesThePartialFileAfterOneBox) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::filesystem::path disk = folder / "disk";
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  std::filesystem::current_path(disk);
  // Most of the disk is taken already, so that a short transmission fills it.
  WriteFile("disk/FILLER", std::string(56 * 1024, 'x'));
  std::vector<ScenarioStep> steps = {SendWhenOpen(peer1, std::string(20000, 'f')),
                                     OnScreen("#72|", [] {}), KeyAfter(kSpace, 100)};
  ScenarioInstall(std::move(steps));
  ReceiveBinaryFile();
  const bool done = ScenarioDone();
  const bool gone = !std::filesystem::exists(disk / "RECORD.BIN");
  const bool fillerKept = std::filesystem::file_size(disk / "FILLER") == 56 * 1024;
  const int boxes = ScreensWith("#72|");
  std::filesystem::current_path(folder);
  umount(disk.c_str());
  EXPECT_TRUE(done);
  EXPECT_TRUE(gone);
  EXPECT_TRUE(fillerKept);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(TheScenario().screens[0].find("#12|"), std::string::npos);
  EXPECT_FALSE(Port(0).IsOpen());
}

}  // namespace
}  // namespace lirvax::test
