// The binary reception's silence and flow control, driven whole: when the
// silence closes a transmission across midnight and across steps of the
// wall clock, and which modem lines hold the machine.
#include "transfer/receive_binary.h"

#include <gtest/gtest.h>

#include "transfer/receive_fixture.h"

namespace lirvax::test {
namespace {

constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr uint64_t kMsNs = 1'000'000;

class ReceiveBinarySilence : public ReceiveTest {
 protected:
  void SetUp() override {
    ReceiveTest::SetUp();
    Session.MenuChoice = 3;
  }
};

// Sends "data" once the port is open and notes when the last byte was
// taken and when the name was asked; names the file DATA.
std::vector<ScenarioStep> SilenceSteps(LinePeer& peer, uint64_t& lastByteNs, uint64_t& promptNs,
                                       std::vector<ScenarioStep> duringSilence) {
  std::vector<ScenarioStep> steps = {
      SendWhenOpen(peer, "data"),
      When(
          [&peer] {
            return peer.toUart.empty() && SerialEngine().ports[0].rxCount == 0 &&
                   ScreenHas("#40|4");
          },
          [&] { lastByteNs = ClockNowNs(); }),
  };
  for (ScenarioStep& step : duringSilence) steps.push_back(std::move(step));
  steps.push_back(OnScreen("#37|", [&] { promptNs = ClockNowNs(); }));
  TypeLine(steps, "DATA");
  steps.push_back(KeyAfter(kEsc, 300));
  return steps;
}

// With BinaryTimeout 3 the silence must exceed 54 ticks (2.97 s); a step of
// the wall clock during the silence changes nothing.
TEST_F(ReceiveBinarySilence, OnlyTimeThatPassedClosesATransmission) {
  struct Case {
    const char* what;
    int stepHours;  // the wall clock set this many hours away 1 s into the silence
  };
  const Case cases[] = {{"no step", 0}, {"an hour back", -1}, {"an hour forward", 1}};
  for (const Case& c : cases) {
    ClearFolder();
    PickerReset();
    peer1 = LinePeer{};
    uint64_t lastByteNs = 0, promptNs = 0;
    std::vector<ScenarioStep> step;
    if (c.stepHours != 0) {
      step.push_back(
          When([&] { return lastByteNs != 0 && ClockNowNs() >= lastByteNs + 1000 * kMsNs; },
               [&] {
                 DateTime t = ClockLocalTime();
                 t.hour += c.stepHours;
                 ManualClockStepLocal(t);
               }));
    }
    ScenarioInstall(SilenceSteps(peer1, lastByteNs, promptNs, std::move(step)));
    ReceiveBinaryFile();
    EXPECT_TRUE(ScenarioDone()) << c.what;
    EXPECT_EQ(File("DATA.BIN"), "data") << c.what;
    const uint64_t silenceMs = (promptNs - lastByteNs) / kMsNs;
    EXPECT_GE(silenceMs, 2970u) << c.what;
    EXPECT_LE(silenceMs, 3100u) << c.what;
  }
}

// Midnight, where the tick count goes back to 0, makes the silence count
// from there, as the BIOS count did: the transmission still closes by
// itself, never early.
class ReceiveBinaryAtMidnight : public ReceiveBinarySilence {
 protected:
  MachineOptions Options() const override {
    MachineOptions options = ReceiveBinarySilence::Options();
    options.clockStart = DateTime{1995, 3, 6, 1, 23, 59, 59, 0};
    return options;
  }
};

TEST_F(ReceiveBinaryAtMidnight, TheSilenceClosesAcrossTheWrapOfTheTickCount) {
  uint64_t lastByteNs = 0, promptNs = 0;
  ScenarioInstall(SilenceSteps(peer1, lastByteNs, promptNs, {}));
  ReceiveBinaryFile();
  EXPECT_TRUE(ScenarioDone());
  EXPECT_EQ(File("DATA.BIN"), "data");
  // The last byte came just after 23:59:59; the silence counted from
  // midnight closes about 3 s after it, so about 4 s after the byte.
  const uint64_t silenceMs = (promptNs - lastByteNs) / kMsNs;
  EXPECT_GE(silenceMs, 2970u);
  EXPECT_LE(silenceMs, 4100u);
  EXPECT_EQ(ClockLocalTime().day, 7) << "the test ran across midnight";
}

// The binary reception holds the machine with RTS alone: DTR stays up
// through the burst and the naming; RTS drops at 4916 waiting bytes, rises
// at 1638 or fewer, and stays down from the end of the recording until the
// file has its name.
TEST_F(ReceiveBinarySilence, RtsAloneHoldsTheMachineAndStaysDownWhileTheNameIsAsked) {
  std::vector<std::string> changes;  // "DR", "Dr", ... as the lines change
  bool lastDtr = false, lastRts = false;
  std::string atPrompt;
  const std::string burst(8000, 'b');
  std::vector<ScenarioStep> steps = {
      SendWhenOpen(peer1, burst),
      // Once the line has taken the burst in, the program stalls: it all
      // waits in the driver at once.
      When([&] { return peer1.toUart.empty(); }, [] { ManualClockAdvanceNs(2'000'000'000ull); }),
      OnScreen("#37|",
               [&] { atPrompt = std::string(peer1.dtr ? "D" : "d") + (peer1.rts ? "R" : "r"); }),
  };
  TypeLine(steps, "HELD");
  steps.push_back(KeyAfter(kEsc, 300));
  ScenarioInstall(std::move(steps));
  TheScenario().watch = [&] {
    if (peer1.dtr != lastDtr || peer1.rts != lastRts) {
      changes.push_back(std::string(peer1.dtr ? "D" : "d") + (peer1.rts ? "R" : "r") + "@" +
                        std::to_string(Port(0).rxCount));
      lastDtr = peer1.dtr;
      lastRts = peer1.rts;
    }
  };
  ReceiveBinaryFile();
  TheScenario().watch = nullptr;
  EXPECT_TRUE(ScenarioDone());
  EXPECT_EQ(File("HELD.BIN"), burst);
  EXPECT_EQ(atPrompt, "Dr");
  std::string seen;
  for (const std::string& ch : changes) seen += ch.substr(0, 2) + " ";
  // Raised at the open; held and released by RTS; RTS down for the naming,
  // up again afterwards; DTR never drops until the port closes.
  ASSERT_GE(changes.size(), 5u) << seen;
  EXPECT_EQ(seen.substr(0, 15), "DR Dr DR Dr DR ") << seen;
  EXPECT_GE(std::stoi(changes[1].substr(3)) + 2, 4916) << changes[1];
  EXPECT_LE(std::stoi(changes[2].substr(3)), 1638) << changes[2];
}

}  // namespace
}  // namespace lirvax::test
