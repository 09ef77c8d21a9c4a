// The journal as the transfers write it: one record per transfer with the
// figures, the outcome and the digest of the file as it stands on disk, the
// versions a reception moved, and a journal that cannot be written said in
// one box while the line carries the same bytes as without it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "session/session.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/receive_fixture.h"
#include "transfer/send_ascii.h"
#include "transfer/send_binary.h"

namespace lirvax::test {
namespace {

constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr KeyStroke kEnter = Chr(kKeyEnter);
constexpr KeyStroke kRight = Ext(kScanRight);
constexpr KeyStroke kSpace = Chr(' ');

std::string Sha256sum(const std::string& path) {
  FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return "no sha256sum";
  char out[65] = {};
  const size_t got = fread(out, 1, 64, pipe);
  pclose(pipe);
  return std::string(out, got);
}

// The raw text of a field of a record: a number as it stands, a string
// with its quotes, null, or an array.
std::string Field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "<no " + name + ">";
  size_t end = at + key.size();
  if (line[end] == '"') {
    end = line.find('"', end + 1) + 1;
  } else if (line[end] == '[') {
    end = line.find(']', end) + 1;
  } else {
    end = line.find_first_of(",}", end);
  }
  return line.substr(at + key.size(), end - at - key.size());
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

class JournalTransfer : public ReceiveTest {
 protected:
  TempFolder journalFolder{"lirvax-jt-"};
  std::string journal = journalFolder.File("transfers.jsonl");

  void SetUp() override {
    ReceiveTest::SetUp();
    ASSERT_TRUE(journalFolder.Made());
    JournalReset();
    setenv("LIRVAX_JOURNAL", journal.c_str(), 1);
    unsetenv("LIRVAX_COM1");
  }
  void TearDown() override {
    unsetenv("LIRVAX_JOURNAL");
    JournalReset();
    ReceiveTest::TearDown();
  }

  std::vector<std::string> Records() {
    std::vector<std::string> lines;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Path(const std::string& name) { return (folder / name).string(); }

  // Runs the operation with the steps. A sending ends in its file picker,
  // which may take one Esc or two (the first may only clear a name it
  // shows): Escs long after the last step bring it back to the test.
  void RunScenario(std::vector<ScenarioStep> steps, void (*operation)(), bool sending = false) {
    const size_t count = steps.size();
    if (sending)
      for (int i = 0; i < 3; ++i) steps.push_back(KeyAfter(kEsc, 10000));
    ScenarioInstall(std::move(steps));
    operation();
    EXPECT_GE(TheScenario().next, count) << "the operation ended before its steps";
    KeySourceInstall(NoKeySource());
    EXPECT_FALSE(Port(0).IsOpen());
  }
};

TEST_F(JournalTransfer, TextSendingRecordsTheFileWithSha256sumsDigest) {
  const std::string path = WriteFile("P1.NC", "%\r\nN10 G0 X1\r\nN20 M30\r\n");
  SendRunState run;
  ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  EXPECT_EQ(Field(r, "operation"), "\"send\"");
  EXPECT_EQ(Field(r, "port"), "\"COM1\"");
  EXPECT_EQ(Field(r, "line"), "\"/dev/ttyS0\"");
  EXPECT_EQ(Field(r, "file"), Quoted(path));
  EXPECT_EQ(Field(r, "bytes"), "23");
  EXPECT_EQ(Field(r, "lines"), "3");
  EXPECT_EQ(Field(r, "result"), "\"done\"");
  EXPECT_EQ(Field(r, "reason"), "\"\"");
  EXPECT_EQ(Field(r, "sha256"), Quoted(Sha256sum(path)));
  EXPECT_EQ(Field(r, "versions_moved"), "<no versions_moved>");
  EXPECT_LE(Field(r, "start"), Field(r, "end"));
  EXPECT_EQ(Field(r, "start").size(), std::string("\"2026-12-25T21:01:02.808+01:00\"").size()) << r;
  // Off: nothing more.
  unsetenv("LIRVAX_JOURNAL");
  ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(JournalTransfer, TextReceptionRecordsTheSavedFileAndTheVersionsMoved) {
  Session.MenuChoice = 2;
  WriteFile("1234.LIS", "older");
  WriteFile("1234.LI1", "oldest");
  RunScenario({SendWhenOpen(peer1, "%1234\nN1 G0 X1\nN2\x13"), KeyAfter(kEsc, 1000)},
              ReceiveAsciiFile);
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  EXPECT_EQ(Field(r, "operation"), "\"receive\"");
  EXPECT_EQ(Field(r, "file"), Quoted(Path("1234.LIS")));
  EXPECT_EQ(Field(r, "result"), "\"done\"");
  EXPECT_EQ(Field(r, "bytes"), "18");  // as received; the CR LF the save adds is not counted
  EXPECT_EQ(Field(r, "lines"), "3");
  EXPECT_EQ(Field(r, "sha256"), Quoted(Sha256sum(Path("1234.LIS"))));
  EXPECT_EQ(Field(r, "versions_moved"),
            "[{\"from\":\"1234.LI1\",\"to\":\"1234.LI2\"},{\"from\":\"1234.LIS\",\"to\":"
            "\"1234.LI1\"}]");
  EXPECT_EQ(File("1234.LI1"), "older");
}

TEST_F(JournalTransfer, BinaryBothWaysGiveOneDigestForTheSameBytes) {
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += AllBytes();
  WriteFile("OUT.BIN", bytes);
  Settings.SendBinarySpec = "OUT.BIN";
  Session.MenuChoice = 5;
  RunScenario({KeyAfter(kRight, 10), KeyAfter(kEnter, 10), KeyAfter(kEsc, 2000)}, SendBinaryFile,
              true);
  ASSERT_EQ(std::string(peer1.sent.begin(), peer1.sent.end()), bytes);

  Session.MenuChoice = 3;
  std::vector<ScenarioStep> steps = {SendWhenOpen(peer1, bytes)};
  TypeLine(steps, "BACK", "#37|");
  steps.push_back(KeyAfter(kEsc, 300));
  RunScenario(std::move(steps), ReceiveBinaryFile);
  ASSERT_EQ(File("BACK.BIN"), bytes);

  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Field(records[0], "operation"), "\"send-binary\"");
  EXPECT_EQ(Field(records[1], "operation"), "\"receive-binary\"");
  EXPECT_EQ(Field(records[0], "file"), Quoted(Path("OUT.BIN")));
  EXPECT_EQ(Field(records[1], "file"), Quoted(Path("BACK.BIN")));
  for (const std::string& r : records) {
    EXPECT_EQ(Field(r, "result"), "\"done\"") << r;
    EXPECT_EQ(Field(r, "bytes"), std::to_string(bytes.size())) << r;
    EXPECT_EQ(Field(r, "sha256"), Quoted(Sha256sum(Path("OUT.BIN")))) << r;
  }
  EXPECT_EQ(Field(records[1], "versions_moved"), "[]");
}

TEST_F(JournalTransfer, ALineErrorAndALostLineAreRecordedAsFailedWithTheirReasons) {
  // A parity error while a program is recorded: the program is dropped.
  Session.MenuChoice = 2;
  RunScenario(
      {SendWhenOpen(peer1, "%77\nN1\n"), OnScreen("#35|", [&] { peer1.Send('X', kLineParity); }),
       OnScreen("Parity Error", [] {}), KeyAfter(Chr(' '), 100), KeyAfter(kEsc, 300)},
      ReceiveAsciiFile);
  // A line that goes while a file is sent.
  WriteFile("A.BIN", std::string(20000, 'z'));
  Settings.SendBinarySpec = "A.BIN";
  Session.MenuChoice = 5;
  peer1 = LinePeer{};
  peer1.present = true;
  RunScenario({KeyAfter(kRight, 10), KeyAfter(kEnter, 10),
               When([this] { return peer1.sent.size() >= 1000; },
                    [this] {
                      peer1.vanish = true;
                      peer1.present = false;
                    }),
               Key(Chr('k'), kLineLostText), KeyAfter(kEsc, 2000)},
              SendBinaryFile, true);
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Field(records[0], "result"), "\"failed\"");
  EXPECT_EQ(Field(records[0], "reason"), "\"Parity Error\"");
  EXPECT_EQ(Field(records[0], "sha256"), "null") << "the dropped program is no file";
  EXPECT_EQ(Field(records[0], "bytes"), "7");
  EXPECT_EQ(Field(records[1], "result"), "\"failed\"");
  EXPECT_EQ(Field(records[1], "reason"), Quoted(kLineLostText));
  const long long sent = std::stoll(Field(records[1], "bytes"));
  EXPECT_GE(sent, 1000);
  EXPECT_LT(sent, 20000);
}

TEST_F(JournalTransfer, EscWhileSendingIsRecordedAsCancelled) {
  WriteFile("LONG.NC", std::string(3000, 'A') + "\n");
  std::string program;
  for (int i = 0; i < 2000; ++i) program += "N" + std::to_string(i) + " G1 X1\n";
  const std::string path = WriteFile("LONG.NC", program);
  TimedKeySourceInstall({{kEsc, 200}});
  SendRunState run;
  ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
  TimedKeySourceInstall({});
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Field(records[0], "result"), "\"cancelled\"") << records[0];
  EXPECT_LT(std::stoll(Field(records[0], "lines")), 2000);
}

// A batch of two files with a journal in a folder that does not exist: one
// box says so, after the first file; the line carries what it carries
// without a journal.
TEST_F(JournalTransfer, AnUnwritableJournalIsSaidInOneBoxAndTheWireIsUnchanged) {
  WriteFile("A.NC", "%1\nN1 G0 X1\n");
  WriteFile("B.NC", "%2\nN2 G0 X2\n");
  const auto runBatch = [&](bool boxExpected) {
    PickerReset();
    peer1.sent.clear();
    std::vector<ScenarioStep> steps = {KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kRight, 10), KeyAfter(kSpace, 10),
                                       KeyAfter(kEnter, 10)};
    if (boxExpected) {
      // The box drops the keys typed before it waits.
      steps.push_back(OnScreen("journal not written", [] {}));
      steps.push_back(KeyAfter(Chr('k'), 100));
    }
    Session.MenuChoice = 4;
    RunScenario(std::move(steps), SendAsciiFile, true);
    RunFor(5);
    return Wire7E1(peer1);
  };
  unsetenv("LIRVAX_JOURNAL");
  const std::string plain = runBatch(false);
  ASSERT_NE(plain.find("N2 G0 X2"), std::string::npos) << Visible(plain);
  const std::string unwritable = journalFolder.File("gone/transfers.jsonl");
  setenv("LIRVAX_JOURNAL", unwritable.c_str(), 1);
  const std::string journaled = runBatch(true);
  EXPECT_EQ(Visible(journaled), Visible(plain));
  EXPECT_EQ(ScreensWith("journal not written"), 1);
  EXPECT_EQ(ScreensWith("gone/transfers.jsonl"), 1);
}

std::vector<std::string> reported;
void Report(const std::string& text) {
  reported.push_back(text);
}

// A command sets a reporter: the failure goes to it once, and no box waits
// for a key that no operator would type.
TEST_F(JournalTransfer, AReporterSaysTheFailureInPlaceOfTheBox) {
  const std::string unwritable = journalFolder.File("gone/transfers.jsonl");
  setenv("LIRVAX_JOURNAL", unwritable.c_str(), 1);
  reported.clear();
  JournalSetReporter(Report);
  // No keys: a box would wait, and the scenario then fails with its own
  // message after a minute of model time.
  ScenarioInstall({});
  for (const char* name : {"A.NC", "B.NC"}) {
    const std::string path = WriteFile(name, "%1\nN1 G0 X1\n");
    peer1.sent.clear();
    SendRunState run;
    KeyBufferClear();
    ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run));
    EXPECT_EQ(Wire7E1(peer1), "%1\nN1 G0 X1\n\x13") << name;
    EXPECT_EQ(KeyBufferCount(), 0);
  }
  KeySourceInstall(NoKeySource());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], JournalFailureText(unwritable, "No such file or directory"));
}

}  // namespace
}  // namespace lirvax::test
