// The simulated machine on COM1 behind the 8250 model, driven at register
// level as the driver does: the UART tells it the frame (7E1 or 8N1), the
// host's idle sleep wakes for its characters and timers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "line_test_support.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/line/line_machine.h"
#include "platform/uart/uart8250.h"

namespace lirvax {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint64_t kMs = 1'000'000;

class MachineUartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManualClockInstall(DateTime{});
    HostReset();
    CpuReset();
    PicReset();
    UartInstallAll();
    UartSetBackend(1, test::MakeBackend("machine:" + dir_.path()));
  }
  void TearDown() override {
    UartRemoveAll();
    ClockInstall(RealClock());
  }

  uint8_t In(uint16_t reg) { return IoIn(static_cast<uint16_t>(kCom1 + reg)); }
  void Out(uint16_t reg, uint8_t value) { IoOut(static_cast<uint16_t>(kCom1 + reg), value); }
  // Opens the port as the driver does: attach, the line, then DTR and RTS.
  void OpenPort(uint8_t lcr) {
    ASSERT_TRUE(UartAttach(kCom1)) << UartAttachError(kCom1);
    Out(3, 0x80);
    Out(0, 12);  // 9600 baud
    Out(1, 0);
    Out(3, lcr);
    Out(4, 0x0B);  // DTR, RTS, OUT2
  }
  void SendText(const std::string& text) {
    for (unsigned char c : text) {
      while (!(In(5) & 0x20)) HostPoll();
      Out(0, c);
    }
    while (!(In(5) & 0x40)) HostPoll();
  }
  // Polls as a reception loop does for forNs, taking every character and
  // the time it was there.
  std::string Receive(uint64_t forNs) {
    uint64_t end = ClockNowNs() + forNs;
    std::string got;
    while (ClockNowNs() < end) {
      HostPoll();
      if (In(5) & 0x01) {
        got.push_back(static_cast<char>(In(0)));
        arrivalNs.push_back(ClockNowNs());
      }
    }
    return got;
  }
  std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  test::TempFolder dir_{"lirvax-line-"};
  std::vector<uint64_t> arrivalNs;
};

TEST_F(MachineUartTest, AProgramSentIn7E1IsStoredWithoutItsParityBits) {
  OpenPort(0x1A);  // 7E1
  EXPECT_EQ(In(6) & 0xB0, 0xB0) << "CTS, DSR and DCD while DTR is high";
  SendText("%1234\nG0 X10\nM30\x13");
  UartDetach(kCom1);
  EXPECT_EQ(ReadFile(fs::path(dir_.path()) / "received" / "1234.NC"), "%1234\nG0 X10\nM30\x13");
}

TEST_F(MachineUartTest, AReceptionIn8N1GetsThePunchAtTheLineRate) {
  fs::create_directories(fs::path(dir_.path()) / "punch");
  std::ofstream(fs::path(dir_.path()) / "punch" / "1234.NC") << "%1234\nG0 X1\n";
  OpenPort(0x03);  // 8N1, as both receptions open
  uint64_t start = ClockNowNs();
  std::string got = Receive(3000 * kMs);
  std::string expected;
  for (char c : std::string("%1234\nG0 X1\n\x13"))
    expected.push_back(static_cast<char>(MachineTextByte(static_cast<uint8_t>(c))));
  EXPECT_EQ(got, expected) << "even parity in bit 7";
  ASSERT_FALSE(arrivalNs.empty());
  EXPECT_GE(arrivalNs.front() - start, kMachinePunchDelayNs);
  // The idle sleep wakes for each character: one a frame, not bursts at the
  // host's polling slices.
  const uint64_t frameNs = 10 * 1'000'000'000ull / 9600;
  for (size_t i = 1; i < arrivalNs.size(); ++i) {
    EXPECT_GE(arrivalNs[i] - arrivalNs[i - 1], frameNs - 1000) << i;
    EXPECT_LE(arrivalNs[i] - arrivalNs[i - 1], frameNs + 1000) << i;
  }
  UartDetach(kCom1);
}

TEST_F(MachineUartTest, ABinaryTransmissionIsStoredWhenThePortCloses) {
  OpenPort(0x03);
  SendText(std::string("\x00\x0A\x1A\xFF", 4));
  UartDetach(kCom1);
  EXPECT_EQ(ReadFile(fs::path(dir_.path()) / "received" / "1.BIN"),
            std::string("\x00\x0A\x1A\xFF", 4));
}

}  // namespace
}  // namespace lirvax
