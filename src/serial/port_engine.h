// The port engine: what the driver's functions do on 8250-family UARTs and
// the master 8259.
//
// Eight PortState records (port indexes 0 to 7), each with a receive and a
// transmit ring in the caller's real-mode memory; one PortInterruptHandler
// shared by every hooked IRQ, which scans the open ports (the
// ActivePortRing) until all of them are quiet; optional XON/XOFF and RTS/CTS
// handshakes; bit-7 forcing; line errors, overflow and modem changes
// reported to the registered EventHandler.
//
// All state is one record, SerialEngine(), sized by fixed limits; the driver
// allocates nothing. Ring positions and counts change only with interrupts
// disabled; every wait runs with interrupts enabled and gives the host a
// turn (HostPoll), which is where the UARTs advance and interrupts arrive.
//
// Choices this driver makes where the protocol leaves room:
// - Receive XON/XOFF: an XOFF is requested once each time the receive count
//   reaches the high-water mark; no further XOFF is requested while one is
//   owed (XOFF sent set), until ResumeReceive has sent the XON. RTS under
//   hardware handshake is dropped for every character at or above the mark.
// - A received XOFF holds sending, but a flow character we owe the remote
//   (XOFF or XON) still goes out first: the transmitter stops at the
//   transmit-empty after it.
// - Waits (a full transmit ring, an empty receive ring, the drain before a
//   close) have no time limit: they end when characters flow. They do end,
//   with status 3, when the port is closed while they wait (an EventHandler
//   may close it), since nothing could end them then. An EventHandler must
//   not wait on a port itself: the host does not advance the UARTs while a
//   handler runs, and the handler's own IRQ is still in service.
// - Events with no EventHandler and a SecondaryInterrupt set are issued
//   through that interrupt with AH = code (| 0x80 when DOS is busy), AL = the
//   port index, BL CL CH as GetPortStatus would return them (nothing
//   cleared), other registers as they were. While that vector is still the
//   driver's own PortInterruptHandler the event is lost instead: issuing it
//   would run the port scan from inside itself and acknowledge the
//   interrupt controller twice.
// - The break wait uses the host's millisecond delay for the whole duration
//   (the oldest processors' timer-channel path has no meaning here).
// - Closing a port waits, briefly and bounded, for the UART's transmitter to
//   empty before the host releases the line, as the chip on a PC would go on
//   shifting its last characters out after the driver let go.
#pragma once

#include <cstdint>

#include "platform/cpu/cpu.h"
#include "platform/uart/uart8250_registers.h"
#include "serial/driver_service.h"

namespace lirvax {

inline constexpr int kSerialPorts = 8;
inline constexpr int kIrqLines = 8;
inline constexpr uint16_t kMinimumRingSize = 16;
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

// --- PortFlags ---
inline constexpr uint16_t kPortOpen = 0x0001;
inline constexpr uint16_t kPortTransmitterRunning = 0x0002;
inline constexpr uint16_t kPortReceiveOverflow = 0x0100;
inline constexpr uint16_t kPortXoffSent = 0x0800;
inline constexpr uint16_t kPortFlowCharPending = 0x1000;
inline constexpr uint16_t kPortXoffReceived = 0x2000;
inline constexpr uint16_t kPortXonState = 0x4000;

// --- the driver's own register values (chip names: uart8250_registers.h) ---
// Interrupts enabled while the transmitter is idle (received data, line
// status, modem status) and while it sends (the same plus THR empty).
inline constexpr uint8_t kIerIdle = IerErbfi | IerElsi | IerEdssi;
inline constexpr uint8_t kIerSending = kIerIdle | IerEtbei;
// Any of IIR bits 3-7 set: no usable UART answers (an empty slot reads 0xFF).
inline constexpr uint8_t kIirNotAUart = static_cast<uint8_t>(~IirMask);
// The modem control bits a caller sets (DTR, RTS, OUT1, loopback; OUT2 is
// always on) and the value at open (DTR, RTS, OUT2).
inline constexpr uint8_t kMcrDriverBits = McrDtr | McrRts | McrOut1 | McrLoop;
inline constexpr uint8_t kMcrOpen = McrDtr | McrRts | McrOut2;
// CTS and DSR, and their delta bits: the hardware handshake.
inline constexpr uint8_t kMsrCtsDsr = MsrCts | MsrDsr;
inline constexpr uint8_t kMsrDeltaCtsDsr = MsrDcts | MsrDdsr;

static_assert(kIerIdle == 0x0D && kIerSending == 0x0F && kIirNotAUart == 0xF8 &&
              kMcrDriverBits == 0x17 && kMcrOpen == 0x0B);

// --- event byte ---
inline constexpr uint8_t kEventDelivering = 0x01;
inline constexpr uint8_t kEventHandlerRegistered = 0x80;

struct PortState {
  uint16_t defaultBase = 0;
  uint8_t defaultIrq = 0;
  uint8_t index = 0;
  uint16_t lineSettings = kDefaultLineSettings;
  uint16_t breakMs = kDefaultBreakMs;
  uint16_t base = 0;
  uint8_t irq = 0;
  uint8_t lineControl = 0;
  uint8_t modemStatus = 0;
  uint8_t errorSummary = 0;
  uint16_t flags = 0;
  uint8_t next = 0;  // index of the next open port in the ActivePortRing
  uint16_t rxSizeAsked = 0;
  uint16_t rxSize = 0;
  uint16_t rxStart = 0, rxEnd = 0, rxWrite = 0, rxRead = 0;
  uint16_t rxSegment = 0;
  uint16_t rxCount = 0;
  uint16_t rxHighWater = 0;
  uint16_t txSizeAsked = 0;
  uint16_t txSize = 0;
  uint16_t txStart = 0, txEnd = 0, txRead = 0, txWrite = 0;
  uint16_t txSegment = 0;
  uint16_t txCount = 0;
  uint8_t status = 0;

  bool IsOpen() const { return (flags & kPortOpen) != 0; }
};

struct IrqHook {
  uint16_t useCount = 0;
  InterruptVector previous = nullptr;
};

struct SerialEngineState {
  PortState ports[kSerialPorts];
  // ActivePortRing: head index and number of open ports.
  uint8_t ringHead = 0;
  uint8_t ringCount = 0;
  IrqHook irqHooks[kIrqLines];
  uint8_t serviceNumber = 0;
  InterruptVector servicePrevious = nullptr;
  uint8_t secondaryNumber = 0;
  InterruptVector secondaryPrevious = nullptr;
  FarPtr eventHandler;
  uint16_t eventDataSegment = 0;
  // The data segment the EventHandler currently runs with (what DS holds
  // during the call); 0 outside a call.
  uint16_t activeDataSegment = 0;
  const uint8_t* dosBusyFlag = nullptr;
  uint8_t eventByte = 0;
  // The base of the last OpenPort that found no UART (0: the last one did).
  uint16_t lastFailedBase = 0;
};

// The engine's state (tests look into it and may change it).
SerialEngineState& SerialEngine();
// Back to the power-on state: the ports' defaults, nothing open or hooked.
// Does not touch vectors or hardware.
void SerialEngineReset();

// --- pure rules ---
// The UART divisor of rate index 0-15 (115200 baud at divisor 1).
uint16_t DivisorForRate(uint8_t rateIndex);
// size - 16, or 8 for a 16-byte ring.
uint16_t HighWaterMark(uint16_t size);
struct NormalisedBuffer {
  bool ok = false;  // false: status 2
  uint16_t segment = 0;
  uint16_t start = 0;
  uint16_t end = 0;
  uint16_t size = 0;
};
// Segment + offset / 16 (must not pass 0xFFFF), offset mod 16, end = offset
// + size capped at 0xFFFF (the size in use shrinks to fit), size in use at
// least 16.
NormalisedBuffer NormaliseRing(FarPtr buffer, uint16_t size);
// Segment and offset only, without checks (block buffers of the caller).
FarPtr NormaliseAddress(FarPtr buffer);

// --- the functions (regs: the saved register set; status in port.status) ---
void OpenPort(Registers& regs, PortState& port);
void ClosePort(Registers& regs, PortState& port);
void GetPortSetup(Registers& regs, PortState& port);
void SetLineSettings(Registers& regs, PortState& port);
void GetLineSettings(Registers& regs, PortState& port);
void WritePort(Registers& regs, PortState& port);
void ReadPort(Registers& regs, PortState& port);
void SetModemControl(Registers& regs, PortState& port);
void GetPortStatus(Registers& regs, PortState& port);
void PortControl(Registers& regs, PortState& port);

// --- steps shared by the functions and the interrupt handler ---
void KickTransmitter(PortState& port);
void StopTransmitter(PortState& port);
void ApplyLineSettings(PortState& port);
void ResumeReceive(PortState& port);
void RebuildActivePortRing();
void HookIrq(uint8_t irq);
void ReleaseIrq(uint8_t irq);
// The error summary GetPortStatus would return in CH (nothing cleared).
uint8_t ErrorSummaryByte(const PortState& port);

// --- interrupt level ---
// The vector of every hooked IRQ (and of the SecondaryInterrupt).
void PortInterruptHandler(Registers& regs);
// Delivers one event (code 1, 2 or 4) for port, or drops it while another
// is being delivered.
void DeliverEvent(PortState& port, uint8_t code, uint8_t detail);

// --- interrupt vectors ---
// Puts back the vectors the driver holds, then hooks serviceNumber (to
// DriverService) and secondaryNumber (to PortInterruptHandler); 0 = none.
// Fetches the DOS busy flag's address anew.
void SetDriverInterrupts(uint8_t serviceNumber, uint8_t secondaryNumber);
// Closes every open port at once: no drain, no wait for the transmitter
// (the exit hook, which may run from a crash).
void CloseAllPorts();

}  // namespace lirvax
