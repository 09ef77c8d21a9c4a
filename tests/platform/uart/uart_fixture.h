// A UART on COM1 wired to an in-process peer, on the manual clock, with the
// 8259 and the processor in their power-on state (the machine's bring-up up
// to the UARTs; the other ports keep LIRVAX_COMn).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart/line_peer.h"
#include "platform/uart/uart8250.h"
#include "platform/uart/uart_framing.h"
#include "support/machine.h"

namespace lirvax {

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint16_t kCom3 = 0x3E8;
inline constexpr uint64_t kMs = 1'000'000;

class UartTest
    : public test::MachineTest<test::kHostPart | test::kProcessorPart | test::kUartsPart> {
 protected:
  test::MachineOptions Options() const override {
    return {.clockStart = DateTime{}, .peerPorts = test::kPeerCom1};
  }
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(UartAttach(kCom1));
    SetLine(0x03, 12);  // 8N1 at 9600 unless a test says otherwise
  }

  uint8_t In(uint16_t reg) { return IoIn(static_cast<uint16_t>(kCom1 + reg)); }
  void Out(uint16_t reg, uint8_t value) { IoOut(static_cast<uint16_t>(kCom1 + reg), value); }
  // Programs the line as a driver does: DLAB, divisor, then the frame.
  void SetLine(uint8_t lcr, uint16_t divisor) {
    Out(3, 0x80);
    Out(0, static_cast<uint8_t>(divisor & 0xFF));
    Out(1, static_cast<uint8_t>(divisor >> 8));
    Out(3, lcr);
  }
  // Lets the devices catch up at the current time (no delivery while the
  // flag is clear).
  void CatchUp() { HostCatchUp(); }
  void Advance(uint64_t ns) {
    ManualClockAdvanceNs(ns);
    HostCatchUp();
  }

  LinePeer& peer = machine.Peer(1);
};

}  // namespace lirvax
