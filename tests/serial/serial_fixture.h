// A fixture for register-level driver tests: the machine's bring-up with
// the host on the manual clock, the processor, the 8259, the four UARTs with
// in-process line peers on COM1 to COM3, and the driver installed on
// interrupt 0x14 over a recording previous holder (no BIOS).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart/line_peer.h"
#include "platform/uart/uart8250.h"
#include "serial/driver_service.h"
#include "serial/port_engine.h"
#include "support/machine.h"

namespace lirvax {

// One call of the EventHandler.
struct RecordedEvent {
  uint16_t port;
  uint16_t word;
  uint16_t dataSegment;
};

class SerialTest : public test::MachineTest<test::kHostPart | test::kProcessorPart |
                                            test::kUartsPart | test::kDriverPart> {
 protected:
  static SerialTest* current;

  LinePeer& peer1 = machine.Peer(1);  // COM1 0x3F8 IRQ 4
  LinePeer& peer2 = machine.Peer(2);  // COM2 0x2F8 IRQ 3
  LinePeer& peer3 = machine.Peer(3);  // COM3 0x3E8 IRQ 4
  FarPtr rxBuffer;
  FarPtr txBuffer;
  std::vector<RecordedEvent> events;
  // Runs inside the EventHandler after the event is recorded.
  std::function<void(uint16_t port, uint16_t word)> onEvent;
  // What the previous holder of interrupt 0x14 was called with.
  std::vector<Registers> previousCalls;

  test::MachineOptions Options() const override {
    return {.clockStart = DateTime{},
            .peerPorts = test::kPeerCom1 | test::kPeerCom2 | test::kPeerCom3,
            .serialServiceBefore = RecordingPrevious};
  }

  void SetUp() override {
    current = this;
    MachineTest::SetUp();
    rxBuffer = RealMemoryAlloc(0x10000);
    txBuffer = RealMemoryAlloc(0x10000);
  }

  // The machine closes the ports a test left open and takes everything
  // down.
  void TearDown() override {
    MachineTest::TearDown();
    current = nullptr;
  }

  static void RecordingPrevious(Registers& regs) {
    current->previousCalls.push_back(regs);
    regs.ax = 0x6060;  // the previous holder's own answer
  }

  static void RecordingHandler(uint16_t port, uint16_t word) {
    current->events.push_back({port, word, SerialEngine().activeDataSegment});
    if (current->onEvent) current->onEvent(port, word);
  }

  void RegisterHandler() {
    static int anyVariable;
    SerialSetEventHandler(FarCodeRegister(RecordingHandler), &anyVariable);
    ASSERT_EQ(DriverStatus, 0);
  }

  // Issues a request through the service interrupt; returns AL.
  static uint8_t Call(Registers& regs) {
    IntCall(kSerialServiceInterrupt, regs);
    return regs.al;
  }
  static Registers Request(uint8_t index, uint8_t function) {
    Registers regs{};
    regs.al = index;
    regs.ah = function;
    return regs;
  }

  uint8_t SetLine(uint8_t index, uint16_t lineSettings, uint16_t breakMs = 0) {
    Registers regs = Request(index, kFnSetLineSettings);
    regs.bx = lineSettings;
    regs.cx = breakMs;
    return Call(regs);
  }

  // Opens port index with rings of its own in the two test buffers (8 KiB
  // apart per port) and the line settings given (115200 8N1 unless told).
  uint8_t Open(uint8_t index, uint16_t rxSize = 256, uint16_t txSize = 256,
               uint16_t lineSettings = 0x0183, uint16_t baseAndIrq = 0) {
    EXPECT_EQ(SetLine(index, lineSettings), 0);
    Registers regs = Request(index, kFnOpenPort);
    regs.ds = static_cast<uint16_t>(rxBuffer.segment + index * 0x200);
    regs.si = rxBuffer.offset;
    regs.bx = rxSize;
    regs.es = static_cast<uint16_t>(txBuffer.segment + index * 0x200);
    regs.di = txBuffer.offset;
    regs.cx = txSize;
    regs.dx = baseAndIrq;
    return Call(regs);
  }

  uint8_t Close(uint8_t index, uint8_t options = 0) {
    Registers regs = Request(index, kFnClosePort);
    regs.bl = options;
    return Call(regs);
  }

  uint8_t Write(uint8_t index, uint8_t ch) {
    Registers regs = Request(index, kFnWritePort);
    regs.bl = ch;
    return Call(regs);
  }
  uint8_t WriteText(uint8_t index, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      *RealMemory(0x0900, static_cast<uint16_t>(i)) = text[i];
    Registers regs = Request(index, kFnWritePort);
    regs.bh = 1;
    regs.ds = 0x0900;
    regs.cx = static_cast<uint16_t>(text.size());
    return Call(regs);
  }
  uint16_t RxCount(uint8_t index) {
    Registers regs = Request(index, kFnReadPort);
    regs.bh = 3;
    Call(regs);
    return regs.cx;
  }
  // Takes what is waiting (PortControl 3) as text.
  std::string TakeReceived(uint8_t index) {
    Registers regs = Request(index, kFnPortControl);
    regs.bl = 3;
    regs.es = 0x0900;
    Call(regs);
    return std::string(reinterpret_cast<const char*>(RealMemory(0x0900, 0)), regs.cx);
  }
  Registers Status(uint8_t index) {
    Registers regs = Request(index, kFnGetPortStatus);
    Call(regs);
    return regs;
  }

  PortState& Port(uint8_t index) { return SerialEngine().ports[index]; }

  static bool RunUntil(const std::function<bool()>& done, uint64_t maxMs = 2000) {
    return test::RunUntil(done, maxMs);
  }
  static void RunFor(uint64_t ms) { test::RunFor(ms); }

  static std::string Sent(const LinePeer& peer) {
    return std::string(peer.sent.begin(), peer.sent.end());
  }
};

inline SerialTest* SerialTest::current = nullptr;

}  // namespace lirvax
