// The 8250 model over a real backend: a pseudo-terminal whose other end the
// test holds, as another program on this computer would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart/uart8250.h"
#include "support/machine.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

inline constexpr uint16_t kCom2 = 0x2F8;

// The machine up to the UARTs on the real clock, COM2 on a new pty.
class UartPtyTest
    : public test::MachineTest<test::kHostPart | test::kProcessorPart | test::kUartsPart> {
 protected:
  test::MachineOptions Options() const override { return {.manualClock = false, .peerPorts = 0}; }
  void SetUp() override {
    ASSERT_TRUE(folder.Made());
    link = folder.File("com2");
    setenv("LIRVAX_COM2", ("pty:" + link).c_str(), 1);
    MachineTest::SetUp();
  }
  void TearDown() override {
    if (slave >= 0) close(slave);
    MachineTest::TearDown();
    unsetenv("LIRVAX_COM2");
  }
  uint8_t In(uint16_t reg) { return IoIn(static_cast<uint16_t>(kCom2 + reg)); }
  void Out(uint16_t reg, uint8_t value) { IoOut(static_cast<uint16_t>(kCom2 + reg), value); }
  void OpenSlave() {
    slave = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
  }
  // Lets the host catch up until the condition holds (five seconds at most).
  template <typename Condition>
  bool WaitFor(Condition condition) {
    uint64_t deadline = ClockNowNs() + 5'000'000'000ull;
    while (!condition()) {
      if (ClockNowNs() > deadline) return false;
      HostCatchUp();
      pollfd fd{slave, POLLIN, 0};
      poll(&fd, slave >= 0 ? 1 : 0, 5);
    }
    return true;
  }
  test::TempFolder folder{"lirvax-uart-pty-"};
  std::string link;
  int slave = -1;
};

TEST_F(UartPtyTest, SevenBitFramesCrossARealLineBothWays) {
  ASSERT_TRUE(UartAttach(kCom2)) << UartAttachError(kCom2);
  OpenSlave();
  Out(3, 0x80);
  Out(0, 12);
  Out(1, 0);
  Out(3, 0x1A);  // 7E1 at 9600
  Out(4, 0x0B);
  ASSERT_TRUE(WaitFor([&] { return (In(6) & 0xB0) == 0xB0; })) << "the other end is there";

  const char text[] = "CA";
  for (const char* p = text; *p; ++p) {
    ASSERT_TRUE(WaitFor([&] { return (In(5) & 0x20) != 0; }));
    Out(0, static_cast<uint8_t>(*p));
  }
  uint8_t got[2] = {};
  size_t have = 0;
  ASSERT_TRUE(WaitFor([&] {
    ssize_t n = read(slave, got + have, sizeof got - have);
    if (n > 0) have += static_cast<size_t>(n);
    return have == sizeof got;
  }));
  EXPECT_EQ(got[0], 0xC3) << "parity in bit 7";
  EXPECT_EQ(got[1], 0x41);

  const uint8_t reply[2] = {0xC3, 0x43};  // 'C' right, then 'C' with a wrong parity bit
  ASSERT_EQ(write(slave, reply, 2), 2);
  ASSERT_TRUE(WaitFor([&] { return (In(5) & 0x01) != 0; }));
  EXPECT_EQ(In(5) & 0x04, 0);
  EXPECT_EQ(In(0), 0x43);
  uint8_t lsr = 0;
  ASSERT_TRUE(WaitFor([&] {
    lsr = In(5);  // the read clears the error bits: keep what it showed
    return (lsr & 0x01) != 0;
  }));
  EXPECT_EQ(lsr & 0x04, 0x04) << "parity error";
  EXPECT_EQ(In(0), 0x43);
}

TEST_F(UartPtyTest, OtherEndClosingDropsTheLinesWithABreak) {
  ASSERT_TRUE(UartAttach(kCom2)) << UartAttachError(kCom2);
  OpenSlave();
  Out(3, 0x03);
  ASSERT_TRUE(WaitFor([&] { return (In(6) & 0xB0) == 0xB0; }));
  close(slave);
  slave = -1;
  uint8_t msr = 0;
  uint8_t lsr = 0;
  ASSERT_TRUE(WaitFor([&] {
    msr = static_cast<uint8_t>(msr | In(6));
    lsr = static_cast<uint8_t>(lsr | In(5));
    return (msr & 0x0B) == 0x0B && (lsr & 0x01);
  }));
  EXPECT_EQ(In(6) & 0xB0, 0) << "CTS DSR DCD low";
  EXPECT_EQ(lsr & 0x11, 0x11) << "a break with data ready";
  EXPECT_EQ(In(0), 0x00);
}

}  // namespace
}  // namespace lirvax
