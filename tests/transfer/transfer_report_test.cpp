// The report a command runs the transfers with: the waits that give up at
// its limit, with the failure and its reason, and nothing of it while the
// report is inactive (the interactive program).
#include "transfer/transfer_report.h"

#include <string>
#include <vector>

#include "console/toolkit.h"
#include "transfer/send_ascii.h"
#include "transfer/transfer_fixture.h"

namespace lirvax::test {
namespace {

struct Reported {
  TransferFailure failure;
  std::string file;
  std::string reason;
};
std::vector<Reported> reported;

void Record(TransferFailure failure, const std::string& file, const std::string& reason) {
  reported.push_back({failure, file, reason});
}

class TransferReportTest : public TransferTest {
 protected:
  void TearDown() override {
    TransferReportReset();
    SetToolkitUnattended(false);
    TransferTest::TearDown();
  }
};

TEST_F(TransferReportTest, ACommandsWaitsGiveUpAtTheirLimitWithTheirReason) {
  struct Case {
    const char* name;
    uint8_t lines;  // what the device shows
    TransferFailure failure;
    const char* reason;
  };
  const Case cases[] = {
      {"device not ready", kLineCts, TransferFailure::kDeviceNotReady,
       "the device was not ready (no DSR, RI or DCD) for 1 s"},
      {"ready, CTS low", kLineDsr, TransferFailure::kLineFault,
       "time-out: the device held CTS low for 1 s"},
  };
  Settings.ControlSignals = 2;
  const std::string path = WriteFile("A.NC", "%1\nX1\n");
  for (const Case& c : cases) {
    reported.clear();
    peer1.lines = c.lines;
    peer1.sent.clear();
    SetToolkitUnattended(true);
    TransferReportStart(TransferReportHooks{.failed = Record}, 1'000'000'000ull, 0);
    // The bound of a wait that would not give up: Esc after 5 s.
    TimedKeySourceInstall({{Chr(kKeyEsc), 5000}});
    SendRunState run;
    ASSERT_TRUE(SendOneAsciiFile(TextView(path), false, run)) << c.name;
    ASSERT_EQ(reported.size(), 1u) << c.name;
    EXPECT_EQ(reported[0].failure, c.failure) << c.name;
    EXPECT_EQ(reported[0].file, path) << c.name;
    EXPECT_EQ(reported[0].reason, c.reason) << c.name;
    EXPECT_TRUE(run.lastResult == kSendAbandoned || !run.deviceReady) << c.name;
    EXPECT_TRUE(peer1.sent.empty()) << c.name << ": no line, no end mark";
    EXPECT_TRUE(TransferRunEnded()) << c.name;
    EXPECT_FALSE(Port(0).IsOpen()) << c.name;
    TransferReportReset();
  }
}

TEST_F(TransferReportTest, InactiveItChangesNothing) {
  uint64_t since = 1;
  EXPECT_FALSE(TransferWaitGivenUp(since, TransferFailure::kLineFault, "x"));
  EXPECT_EQ(since, 1u);
  EXPECT_FALSE(TransferRunEnded());
  EXPECT_FALSE(TransferStopRequested());
  TransferReportFailed(TransferFailure::kDisk, "x");
  EXPECT_EQ(TransferReport.failureCount, 0);
  // Active without a wait limit, a wait lasts as long as on screen.
  TransferReportStart(TransferReportHooks{}, 0, 0);
  since = 1;
  EXPECT_FALSE(TransferWaitGivenUp(since, TransferFailure::kLineFault, "x"));
}

}  // namespace
}  // namespace lirvax::test
