// The host's BIOS services: the serial functions over a UART wired to an
// in-process peer, the equipment list, the cursor shape and the wait.
#include <gtest/gtest.h>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/screen.h"
#include "platform/uart/line_peer.h"
#include "platform/uart/uart8250.h"
#include "support/machine.h"

namespace lirvax {
namespace {

// The machine up to the BIOS, COM1 on a peer and connected.
class BiosTest : public test::MachineTest<test::kPlatformMachine> {
 protected:
  test::MachineOptions Options() const override {
    return {.clockStart = DateTime{}, .peerPorts = test::kPeerCom1};
  }
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(UartAttach(0x3F8));
  }
  Registers Serial(uint8_t function, uint8_t al, uint16_t port = 0) {
    Registers regs{};
    regs.ah = function;
    regs.al = al;
    regs.dx = port;
    IntCall(0x14, regs);
    return regs;
  }
  LinePeer& peer = machine.Peer(1);
};

TEST_F(BiosTest, InitialiseSetsTheLineAndReportsStatus) {
  Registers r = Serial(0, 0xE3);  // 9600, no parity, 1 stop, 8 bits
  EXPECT_EQ(peer.format.baud, 9600u);
  EXPECT_EQ(peer.format.dataBits, 8);
  EXPECT_EQ(IoIn(0x3FB), 0x03);
  EXPECT_EQ(IoIn(0x3F9), 0x00) << "UART interrupts off";
  EXPECT_EQ(r.ah, 0x60);
  EXPECT_EQ(r.al, 0xB0);
  Serial(0, 0x1A);  // 110 baud, even parity, 7 bits
  EXPECT_EQ(peer.format.baud, 110u);
  EXPECT_EQ(IoIn(0x3FB), 0x1A);
}

TEST_F(BiosTest, SendWaitsForTheModemLinesAndTimesOut) {
  Serial(0, 0xE3);
  Registers r = Serial(1, 'Z');
  EXPECT_EQ(r.ah & 0x80, 0);
  EXPECT_EQ(r.al, 'Z');
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0], 'Z');
  EXPECT_TRUE(peer.dtr);
  EXPECT_TRUE(peer.rts);

  peer.lines = kLineDsr;  // no CTS
  uint64_t start = ClockNowNs();
  r = Serial(1, 'Y');
  EXPECT_EQ(r.ah & 0x80, 0x80);
  EXPECT_GE(ClockNowNs() - start, 1'000'000'000u);
  EXPECT_EQ(peer.sent.size(), 1u);
}

TEST_F(BiosTest, ReceiveTakesACharacterWithItsErrorsOrTimesOut) {
  Serial(0, 0xE3);
  peer.Send('q');
  Registers r = Serial(2, 0);
  EXPECT_EQ(r.ah, 0x00);
  EXPECT_EQ(r.al, 'q');
  EXPECT_TRUE(peer.dtr);
  EXPECT_FALSE(peer.rts);
  peer.Send('p', kLineFraming);
  r = Serial(2, 0);
  EXPECT_EQ(r.ah, 0x08);
  EXPECT_EQ(r.al, 'p');
  r = Serial(2, 0);
  EXPECT_EQ(r.ah & 0x80, 0x80);
}

TEST_F(BiosTest, StatusAndPortsWithoutAUart) {
  Serial(0, 0xE3);
  peer.Send('s');
  HostCatchUp();
  Registers r = Serial(3, 0);
  EXPECT_EQ(r.ah, 0x61);
  EXPECT_EQ(r.al, 0xB0);
  EXPECT_EQ(Serial(3, 0, 1).ah, 0x80) << "COM2 not attached: no UART answers";
  EXPECT_EQ(Serial(3, 0, 7).ah, 0x80) << "no such port";
  Registers other{};
  other.ax = 0x0412;
  IntCall(0x14, other);
  EXPECT_EQ(other.ax, 0x0412) << "other functions change nothing";
}

// The service may be called on a port whose interrupts a driver serves;
// asking for its status must not take the THR-empty interrupt away.
TEST_F(BiosTest, StatusLeavesAPendingInterruptToTheDriver) {
  Serial(0, 0xE3);
  IoOut(0x3F9, 0x02);
  Serial(3, 0);
  EXPECT_EQ(IoIn(0x3FA), 0x02);
}

TEST_F(BiosTest, VideoEquipmentAndWait) {
  Registers r{};
  IntCall(0x11, r);
  EXPECT_EQ(r.ax, BiosEquipmentList());
  r = Registers{};
  r.ah = 0x01;
  r.cx = kCursorHidden;
  IntCall(0x10, r);
  EXPECT_EQ(Screen().cursorShape, kCursorHidden);

  r = Registers{};
  r.ah = 0x86;
  r.cx = 0x0001;
  r.dx = 0x86A0;  // 100 000 us
  r.flags = kFlagCarry;
  Cli();
  uint64_t start = ClockNowNs();
  IntCall(0x15, r);
  EXPECT_GE(ClockNowNs() - start, 100'000'000u);
  EXPECT_EQ(r.flags & kFlagCarry, 0);
  EXPECT_FALSE(InterruptsEnabled()) << "the caller's flag comes back";
  Sti();
  r = Registers{};
  r.ah = 0x88;
  IntCall(0x15, r);
  EXPECT_EQ(r.flags & kFlagCarry, kFlagCarry);
  EXPECT_EQ(r.ah, 0x86);
}

}  // namespace
}  // namespace lirvax
