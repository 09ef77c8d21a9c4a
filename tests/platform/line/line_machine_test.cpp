// The simulated machine through its backend record, on the manual clock:
// what it stores, what it punches, and when.
#include "platform/line/line_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "line_test_support.h"
#include "platform/host/clock.h"

namespace lirvax {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMs = 1'000'000;
constexpr uint8_t kDc3 = 0x13;
// 9600 baud, the frames as the UART model hands them over: 7E1 travels as
// 8N1 host bytes with the parity in bit 7.
const LineFormat kText{9600, 8, 'N', 1, 7, 'E'};
const LineFormat kBinary{9600, 8, 'N', 1, 8, 'N'};
constexpr uint64_t kFrameNs = 10 * 1'000'000'000ull / 9600;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// 7-bit text as a 7E1 sender's host bytes.
std::string WithParity(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out.push_back(static_cast<char>(MachineTextByte(c)));
  return out;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManualClockInstall(DateTime{});
    // A little past 0, so that no time in a test is 0.
    ManualClockAdvanceNs(kMs);
    machine_ = test::MakeBackend("machine:" + dir_.File("mill"));
    ASSERT_NE(machine_, nullptr);
  }
  void TearDown() override {
    DestroyLineBackend(machine_);
    ClockInstall(RealClock());
  }

  fs::path Folder() const { return dir_.File("mill"); }
  fs::path Received(const std::string& name) const { return Folder() / "received" / name; }
  fs::path Punch(const std::string& name) const { return Folder() / "punch" / name; }

  // Opens the port as the PC's driver does: the frame, then DTR and RTS.
  void OpenPort(const LineFormat& format) {
    std::string reason;
    ASSERT_TRUE(machine_->open(machine_->context, reason)) << reason;
    machine_->setFormat(machine_->context, format);
    machine_->setModemControl(machine_->context, false, false);
    SetLines(true, true);
  }
  void ClosePort() { machine_->close(machine_->context); }
  void SetLines(bool dtr, bool rts) { machine_->setModemControl(machine_->context, dtr, rts); }
  void Send(const std::string& bytes) {
    auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(machine_->write(machine_->context, data, static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }
  uint8_t Lines() { return machine_->modemState(machine_->context).lines; }

  // Runs the line for forNs the way the host does: read what is there, ask
  // for the next deadline, let the clock jump to it. Returns what arrived,
  // with the time of each read in arrivalNs.
  std::string Run(uint64_t forNs) {
    uint64_t end = ClockNowNs() + forNs;
    std::string got;
    for (;;) {
      LineInput in[64];
      int n;
      while ((n = machine_->read(machine_->context, in, 64)) > 0)
        for (int i = 0; i < n; ++i) {
          got.push_back(static_cast<char>(in[i].value));
          arrivalNs.push_back(ClockNowNs());
        }
      machine_->modemState(machine_->context);
      uint64_t now = ClockNowNs();
      if (now >= end) return got;
      uint64_t deadline = machine_->nextDeadlineNs(machine_->context);
      EXPECT_GT(deadline, now) << "a deadline that is due already would never let the host sleep";
      if (deadline <= now) return got;
      ManualClockAdvanceNs(std::min(deadline, end) - now);
    }
  }

  test::TempFolder dir_{"lirvax-line-"};
  LineBackend* machine_ = nullptr;
  std::vector<uint64_t> arrivalNs;
};

TEST(MachineNames, ProgramNumbers) {
  struct Case {
    std::string program;
    std::string number;
  };
  const Case cases[] = {
      {"%1234\nG0 X0\n\x13", "1234"},
      {"%1234", "1234"},
      {"% 0042 (PART)\n", "0042"},
      {"%O1234\n", "1234"},
      {"%:77\n", "77"},
      {"%\nO1234\nG0\n", "1234"},
      {"%\r\n:5\r\n", "5"},
      {"%\n1234\n", ""},  // a bare number on the next line is a block, not a name
      {"%\nG0 X1\n", ""},
      {"%123456789\n", "123456789"},
      {"%1234567890\n", ""},
      {"%12AB\n", ""},
      {"%PART\n", ""},
      {"%", ""},
      {"G0 X1\n", ""},  // no '%': no number
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MachineProgramNumber(c.program), c.number) << "program: " << c.program;
  EXPECT_TRUE(MachineIsTextName("1234.NC"));
  EXPECT_TRUE(MachineIsTextName("part.lis"));
  EXPECT_TRUE(MachineIsTextName("A.Nc"));
  EXPECT_FALSE(MachineIsTextName("TOOLS.BIN"));
  EXPECT_FALSE(MachineIsTextName("flowsnake.ngc"));
  EXPECT_FALSE(MachineIsTextName(".NC"));
  EXPECT_EQ(MachineTextByte('%'), 0xA5);
  EXPECT_EQ(MachineTextByte(kDc3), 0x93);
  EXPECT_EQ(MachineTextByte('A'), 0x41);
  EXPECT_EQ(MachineTextByte('C'), 0xC3);
}

TEST_F(MachineTest, DsrAndDcdFollowDtrAndCtsStaysHigh) {
  std::string reason;
  ASSERT_TRUE(machine_->open(machine_->context, reason)) << reason;
  EXPECT_EQ(Lines(), kLineCts);
  SetLines(true, false);
  EXPECT_EQ(Lines(), kLineCts | kLineDsr | kLineDcd);
  SetLines(false, true);
  EXPECT_EQ(Lines(), kLineCts);
  // A short drop of DTR between two looks still shows as a pulse.
  SetLines(true, true);
  Lines();
  SetLines(false, true);
  SetLines(true, true);
  LineModemState state = machine_->modemState(machine_->context);
  EXPECT_EQ(state.lines, kLineCts | kLineDsr | kLineDcd);
  EXPECT_EQ(state.pulses, kLineDsr | kLineDcd);
  ClosePort();
  EXPECT_EQ(Lines(), 0);
  EXPECT_TRUE(fs::is_directory(Folder() / "received"));
  EXPECT_TRUE(fs::is_directory(Folder() / "punch"));
}

TEST_F(MachineTest, AFolderThatCannotBeMadeIsTheReasonOpenFails) {
  WriteFile(dir_.File("plain"), "x");
  LineBackend* other = test::MakeBackend("machine:" + dir_.File("plain"));
  std::string reason;
  EXPECT_FALSE(other->open(other->context, reason));
  EXPECT_EQ(reason, dir_.File("plain") + ": Not a directory");
  DestroyLineBackend(other);
}

TEST_F(MachineTest, TextProgramsAreStoredUnderTheirNumberAndNeverReplaced) {
  OpenPort(kText);
  // Leader and line ends before the '%' are not part of the program.
  Send(WithParity(std::string(5, '\0') + "\r\n%1234\nG0 X1\nM30\n\x13"));
  ClosePort();
  EXPECT_EQ(ReadFile(Received("1234.NC")), "%1234\nG0 X1\nM30\n\x13");

  OpenPort(kText);
  Send(WithParity("%1234\nG0 X2\n\x13"));
  Send(WithParity("%1234\nG0 X3\n\x13"));
  Send(WithParity("%\nG1 Y1\n\x13"));
  Send(WithParity("%\nG1 Y2\n\x13"));
  Send(WithParity("%\nO0042\nG1 Y3\n\x13"));
  ClosePort();
  EXPECT_EQ(ReadFile(Received("1234.NC")), "%1234\nG0 X1\nM30\n\x13") << "first kept";
  EXPECT_EQ(ReadFile(Received("1234-1.NC")), "%1234\nG0 X2\n\x13");
  EXPECT_EQ(ReadFile(Received("1234-2.NC")), "%1234\nG0 X3\n\x13");
  EXPECT_EQ(ReadFile(Received("1.NC")), "%\nG1 Y1\n\x13");
  EXPECT_EQ(ReadFile(Received("2.NC")), "%\nG1 Y2\n\x13");
  EXPECT_EQ(ReadFile(Received("0042.NC")), "%\nO0042\nG1 Y3\n\x13");

  // A file of the counter's next name made meanwhile is skipped, not replaced.
  WriteFile(Received("3.NC"), "mine");
  OpenPort(kText);
  Send(WithParity("G0 X9\n\x13"));  // no '%' at all: kept all the same
  ClosePort();
  EXPECT_EQ(ReadFile(Received("3.NC")), "mine");
  EXPECT_EQ(ReadFile(Received("4.NC")), "G0 X9\n\x13");
  EXPECT_EQ(Names(Folder() / "received"),
            (std::vector<std::string>{"0042.NC", "1.NC", "1234-1.NC", "1234-2.NC", "1234.NC",
                                      "2.NC", "3.NC", "4.NC"}));
}

TEST_F(MachineTest, ParityErrorsAndUnendedProgramsAreKeptUnderNamesThatSaySo) {
  OpenPort(kText);
  std::string wire = WithParity("%55\nG0 X1\n\x13");
  wire[5] = static_cast<char>(wire[5] ^ 0x80);  // the 'G' with its parity bit wrong
  Send(wire);
  Send(WithParity("%56\nG0 X1\nG0 X"));  // the sender stopped: no DC3
  ClosePort();
  EXPECT_EQ(ReadFile(Received("55-parity.NC")), "%55\nG0 X1\n\x13") << "data bits kept";
  EXPECT_EQ(ReadFile(Received("56-incomplete.NC")), "%56\nG0 X1\nG0 X");

  // 7O1: the parity the UART runs is the one checked.
  OpenPort(LineFormat{9600, 8, 'N', 1, 7, 'O'});
  std::string odd;
  for (char c : std::string("%57\n\x13"))
    odd.push_back(static_cast<char>(MachineTextByte(c) ^ 0x80));
  Send(odd);
  ClosePort();
  EXPECT_EQ(ReadFile(Received("57.NC")), "%57\n\x13");
}

TEST_F(MachineTest, ABatchOfNumberedProgramsIsSplitAtTheNulsAcrossOpenings) {
  // What the PC sends for a batch of two numbered programs: each file on its
  // own opening of the port followed by NULs, and one DC3 at the end.
  OpenPort(kText);
  Send(WithParity("%11\nG0 X1\nM30" + std::string(250, '\0')));
  ClosePort();
  OpenPort(kText);
  Send(WithParity("%12\nG0 X2\nM30" + std::string(250, '\0')));
  ClosePort();
  OpenPort(kText);
  Send(WithParity("\x13"));
  ClosePort();
  EXPECT_EQ(ReadFile(Received("11.NC")), "%11\nG0 X1\nM30");
  EXPECT_EQ(ReadFile(Received("12.NC")), "%12\nG0 X2\nM30\x13");
  EXPECT_EQ(Names(Folder() / "received").size(), 2u);

  // A batch whose end never comes is stored when the machine goes away.
  OpenPort(kText);
  Send(WithParity("%13\nG0 X3" + std::string(250, '\0')));
  ClosePort();
  EXPECT_FALSE(fs::exists(Received("13.NC")));
  DestroyLineBackend(machine_);
  machine_ = nullptr;
  EXPECT_EQ(ReadFile(Received("13.NC")), "%13\nG0 X3");
}

TEST_F(MachineTest, ABinaryTransmissionEndsAfterTwoSecondsOfSilence) {
  OpenPort(kBinary);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  Send(all.substr(0, 100));
  Run(1500 * kMs);
  Send(all.substr(100));
  Run(1999 * kMs);
  EXPECT_FALSE(fs::exists(Received("1.BIN"))) << "a pause under 2 s does not end it";
  Run(2 * kMs);
  EXPECT_EQ(ReadFile(Received("1.BIN")), all);
  Send("\x1A\xFF");
  ClosePort();  // closing ends the next one at once
  EXPECT_EQ(ReadFile(Received("2.BIN")), "\x1A\xFF");
}

TEST_F(MachineTest, AFileThatCannotBeWrittenIsKeptAndWrittenLater) {
  OpenPort(kBinary);
  fs::remove_all(Folder() / "received");
  WriteFile(Folder() / "received", "in the way");
  Send("DATA");
  ClosePort();
  fs::remove(Folder() / "received");
  EXPECT_FALSE(fs::exists(Received("1.BIN")));
  OpenPort(kText);
  Run(1100 * kMs);
  EXPECT_EQ(ReadFile(Received("1.BIN")), "DATA");
}

TEST_F(MachineTest, PunchesOneFilePerReceptionTextWithParityAndBinaryRaw) {
  fs::create_directories(Folder() / "punch");
  WriteFile(Punch("1234.NC"), "%1234\nG0 X1\nM30\n");
  WriteFile(Punch("TOOLS.BIN"), std::string("\x00\x13\xA5\xFF", 4));
  WriteFile(Punch("PLAIN.LIS"), "G1 X2\n\x13 after the end\r\n");
  WriteFile(Punch(".hidden"), "never");
  WriteFile(Punch("EMPTY.NC"), "");

  // A reception that ends before its punch began does not use up a file.
  OpenPort(kBinary);
  ManualClockAdvanceNs(3 * kMachinePunchDelayNs);
  ClosePort();

  OpenPort(kBinary);
  uint64_t listenNs = ClockNowNs();
  EXPECT_EQ(Run(2 * kMachinePunchDelayNs), WithParity("%1234\nG0 X1\nM30\n\x13"));
  EXPECT_EQ(arrivalNs.front(), listenNs + kMachinePunchDelayNs + kFrameNs);
  EXPECT_EQ(arrivalNs.back() - arrivalNs.front(), 16 * kFrameNs) << "one character a frame";
  EXPECT_EQ(Run(5000 * kMs), "") << "one file per reception";
  ClosePort();

  OpenPort(kBinary);
  EXPECT_EQ(Run(3000 * kMs), WithParity("%\nG1 X2\n\x13")) << "'%' put before, cut at DC3";
  ClosePort();
  OpenPort(kBinary);
  EXPECT_EQ(Run(3000 * kMs), std::string("\x00\x13\xA5\xFF", 4));
  ClosePort();
  OpenPort(kBinary);
  EXPECT_EQ(Run(3000 * kMs), WithParity("%1234\nG0 X1\nM30\n\x13")) << "round again";
  ClosePort();
}

TEST_F(MachineTest, StopsWhileRtsOrDtrIsLowAndGoesOnWhenBothRise) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7));
  fs::create_directories(Folder() / "punch");
  WriteFile(Punch("BIG.BIN"), data);
  OpenPort(kBinary);
  std::string got = Run(kMachinePunchDelayNs + 100 * kFrameNs);
  EXPECT_EQ(got.size(), 100u);
  SetLines(true, false);  // the binary reception holds RTS
  got += Run(1000 * kMs);
  EXPECT_EQ(got.size(), 100u);
  SetLines(true, true);
  got += Run(500 * kFrameNs);
  EXPECT_EQ(got.size(), 600u);
  SetLines(false, false);  // the text reception drops both
  got += Run(1000 * kMs);
  EXPECT_EQ(got.size(), 600u);
  SetLines(true, true);
  got += Run(5000 * kMs);
  EXPECT_EQ(got, data) << "every byte once, in order";
}

TEST_F(MachineTest, NeverPunchesIntoAPcThatSends) {
  fs::create_directories(Folder() / "punch");
  WriteFile(Punch("1234.NC"), "%1234\nG0 X1\n");
  WriteFile(Punch("5678.NC"), "%5678\nG0 X2\n");

  // The text send: 7E1, sending at once.
  OpenPort(kText);
  Send(WithParity("%1\nG0\n\x13"));
  EXPECT_EQ(Run(5000 * kMs), "");
  ClosePort();
  // A binary send that starts after a second.
  OpenPort(kBinary);
  Run(1000 * kMs);
  Send("payload");
  EXPECT_EQ(Run(5000 * kMs), "");
  ClosePort();
  // A send that starts while the punch runs stops it; the next reception
  // gets that file again.
  OpenPort(kBinary);
  std::string got = Run(kMachinePunchDelayNs + 4 * kFrameNs);
  EXPECT_EQ(got, WithParity("%123"));
  Send("late");
  EXPECT_EQ(Run(5000 * kMs), "");
  ClosePort();
  OpenPort(kBinary);
  EXPECT_EQ(Run(5000 * kMs), WithParity("%1234\nG0 X1\n\x13"));
  ClosePort();
  // Bytes from the PC after a whole file went do not take the file back.
  OpenPort(kBinary);
  EXPECT_EQ(Run(kMachinePunchDelayNs + 13 * kFrameNs), WithParity("%5678\nG0 X2\n\x13"));
  Send("after");
  ClosePort();
  OpenPort(kBinary);
  EXPECT_EQ(Run(5000 * kMs), WithParity("%1234\nG0 X1\n\x13"));
  ClosePort();
  EXPECT_EQ(ReadFile(Received("1.NC")), "%1\nG0\n\x13");
  EXPECT_EQ(ReadFile(Received("1.BIN")), "payload");
  EXPECT_EQ(ReadFile(Received("2.BIN")), "late");
  EXPECT_EQ(ReadFile(Received("3.BIN")), "after");
}

TEST_F(MachineTest, AnEmptyPunchFolderIsLookedAtAgain) {
  OpenPort(kBinary);
  EXPECT_EQ(Run(3000 * kMs), "");
  WriteFile(Punch("LATE.BIN"), "ok");
  EXPECT_EQ(Run(1100 * kMs), "ok");
  ClosePort();
}

TEST_F(MachineTest, RandomTrafficLosesNothing) {
  // Programs, batches, leader, bad parity, binary runs, closes and pauses
  // at random: every printable character sent as text and every byte sent
  // as binary ends up in exactly one stored file.
  std::mt19937 random(1234);
  const char interesting[] = {'%', '\x13', '\0', '\n', '\r', ' ', '1', '2', 'O', 'G', 'X'};
  std::map<char, size_t> printableSent;
  size_t binarySent = 0;
  for (int session = 0; session < 200; ++session) {
    bool text = random() % 3 != 0;
    OpenPort(text ? kText : kBinary);
    for (int burst = random() % 4; burst >= 0; --burst) {
      std::string bytes;
      for (int n = random() % 60; n > 0; --n) {
        char c = random() % 2 ? interesting[random() % sizeof interesting]
                              : static_cast<char>(random() % 128);
        if (text) {
          if (c > ' ' && c < 0x7F) ++printableSent[c];
          uint8_t host = MachineTextByte(static_cast<uint8_t>(c));
          if (random() % 50 == 0) host ^= 0x80;
          bytes.push_back(static_cast<char>(host));
        } else {
          bytes.push_back(static_cast<char>(random()));
        }
      }
      if (!text) binarySent += bytes.size();
      Send(bytes);
      Run(static_cast<uint64_t>(random() % 3000) * kMs);
    }
    ClosePort();
  }
  DestroyLineBackend(machine_);  // ends what is still open
  machine_ = nullptr;
  std::map<char, size_t> printableStored;
  size_t binaryStored = 0;
  for (const std::string& name : Names(Folder() / "received")) {
    std::string data = ReadFile(Received(name));
    if (name.size() > 4 && name.substr(name.size() - 4) == ".BIN") {
      binaryStored += data.size();
      continue;
    }
    for (char c : data)
      if (c > ' ' && c < 0x7F) ++printableStored[c];
  }
  EXPECT_EQ(printableStored, printableSent);
  EXPECT_EQ(binaryStored, binarySent);
}

}  // namespace
}  // namespace lirvax
