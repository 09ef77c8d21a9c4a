// The machine's start-up and stop (platform/machine.h) and the host's port
// line service (platform/uart/port_line.h) the driver reaches the UARTs' lines
// through.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/host/clock.h"
#include "platform/terminal/screen.h"
#include "platform/uart/line_peer.h"
#include "platform/uart/port_line.h"
#include "platform/uart/uart8250.h"
#include "platform/uart/uart8250_registers.h"

namespace lirvax {
namespace {

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint16_t kCom2 = 0x2F8;

// What an exit hook saw of COM1 when the machine stopped.
uint8_t g_iirInExitHook = 0;
void ReadCom1InExitHook() {
  g_iirInExitHook = IoIn(kCom1 + Iir);
}

class MachineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ManualClockInstall(DateTime{});
    HostReset();
    RendererInstall(NullRenderer());
    CpuReset();
  }
  void TearDown() override {
    MachineStop();
    HostReset();
    CpuReset();
    ClockInstall(RealClock());
  }
  LinePeer peer1;
  LinePeer peer2;
};

TEST_F(MachineStartTest, BringsUpTheUartsAndTheBiosAndStopsThemInReverse) {
  ASSERT_TRUE(MachineStart(HostConfig{.useTerminal = false}));
  UartSetBackend(1, CreatePeerBackend(&peer1));

  // The BIOS holds its vectors and has filled the COM base table.
  EXPECT_NE(GetVector(0x14), nullptr);
  EXPECT_EQ(*RealMemory(0x0040, 0) | *RealMemory(0x0040, 1) << 8, kCom1);
  Registers regs{};
  IntCall(0x11, regs);
  EXPECT_EQ(regs.ax, BiosEquipmentList());

  // The UART is on the bus, absent until its line is connected.
  EXPECT_EQ(IoIn(kCom1 + Iir), 0xFF);
  ASSERT_TRUE(HostConnectPortLine(kCom1)) << HostPortLineError(kCom1);
  EXPECT_TRUE(peer1.isOpen);
  EXPECT_EQ(HostPortLineError(kCom1), "");
  EXPECT_EQ(IoIn(kCom1 + Iir), IirNoInterrupt);
  EXPECT_EQ(IoIn(kCom1 + Lsr), LsrThre | LsrTemt);

  // Stopping runs the exit hooks while the UARTs are still there, then
  // removes them with their backends.
  g_iirInExitHook = 0;
  HostSwapExitHook(ReadCom1InExitHook);
  MachineStop();
  EXPECT_EQ(g_iirInExitHook, IirNoInterrupt);
  EXPECT_FALSE(peer1.isOpen);
  EXPECT_EQ(IoIn(kCom1 + Iir), 0xFF) << "no UART on the bus any more";
}

TEST_F(MachineStartTest, PortLineServiceConnectsReleasesAndKeepsTheReason) {
  ASSERT_TRUE(MachineStart(HostConfig{.useTerminal = false}));
  UartSetBackend(2, CreatePeerBackend(&peer2));

  peer2.openFailReason = "/dev/ttyUSB1: locked by process 4321 (minicom)";
  EXPECT_FALSE(HostConnectPortLine(kCom2));
  EXPECT_EQ(HostPortLineError(kCom2), "/dev/ttyUSB1: locked by process 4321 (minicom)");
  EXPECT_EQ(IoIn(kCom2 + Iir), 0xFF) << "a line that cannot be connected: no UART";

  peer2.openFailReason.clear();
  ASSERT_TRUE(HostConnectPortLine(kCom2));
  EXPECT_EQ(HostPortLineError(kCom2), "");
  EXPECT_TRUE(HostConnectPortLine(kCom2)) << "connected already";
  EXPECT_EQ(peer2.opens, 1);

  HostReleasePortLine(kCom2);
  EXPECT_FALSE(peer2.isOpen);
  EXPECT_EQ(peer2.closes, 1);
  EXPECT_EQ(IoIn(kCom2 + Iir), 0xFF);
  HostReleasePortLine(kCom2);  // not connected: nothing
  EXPECT_EQ(peer2.closes, 1);

  EXPECT_FALSE(HostConnectPortLine(0x1234)) << "no COM port there";
  EXPECT_NE(HostPortLineError(0x1234), "");
}

}  // namespace
}  // namespace lirvax
