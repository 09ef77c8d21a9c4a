// The serial driver's service entry and the program-level serial operations.
//
// The driver is reached through software interrupt 0x14. A request is a
// register block (DriverRequest): AL the port index (port number - 1, 0 to
// 7), AH the function code. Codes 0xF6 to 0xFF are the driver's own; every
// other code goes on, untouched, to whoever held interrupt 0x14 before the
// driver (on this host, the host's minimal BIOS serial service). Results come
// back in the same registers with a status code in AL.
//
// The program-level operations (SerialSetLine ... SerialRemove) each fill
// the one shared DriverRequest, issue the service interrupt and store AL,
// zero-extended, in DriverStatus. They are what the transfers and the
// start-up use; the port engine (port_engine.h) carries the functions out.
//
// Code that runs inside an EventHandler must not use these operations: they
// share DriverRequest with the main line, which the handler may have
// interrupted half-way through filling it. A handler fills a Registers block
// of its own and calls IntCall(ServiceNumber, block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cpu/cpu.h"
#include "platform/uart/uart8250_registers.h"
#include "serial/line_rates.h"

namespace lirvax {

// --- function codes (AH) ---
// Every value from kFirstDriverFunction to 0xFF is one of them.
enum DriverFunction : uint8_t {
  kFnOpenPort = 0xF6,
  kFnGetPortSetup = 0xF7,
  kFnSetLineSettings = 0xF8,
  kFnGetLineSettings = 0xF9,
  kFnWritePort = 0xFA,
  kFnReadPort = 0xFB,
  kFnSetModemControl = 0xFC,
  kFnGetPortStatus = 0xFD,
  kFnPortControl = 0xFE,
  kFnClosePort = 0xFF,
};
inline constexpr uint8_t kFirstDriverFunction = kFnOpenPort;

// --- sub-functions ---
// WritePort (BH): queue the character in BL; queue CX characters from
// DS:SI; queue from DS:SI, at most CX, up to and including the first equal
// to BL (CX: how many); nothing (CX: how many wait to be sent). 4 or more:
// status 2.
enum class WritePortFunction : uint8_t {
  QueueChar = 0,
  QueueBlock = 1,
  QueueToTerminator = 2,
  CountWaiting = 3,
};
inline constexpr uint8_t kWritePortFunctions = 4;
// ReadPort (BH): the same four shapes for taking received characters.
enum class ReadPortFunction : uint8_t {
  TakeChar = 0,
  TakeBlock = 1,
  TakeToTerminator = 2,
  CountWaiting = 3,
};
inline constexpr uint8_t kReadPortFunctions = 4;
// PortControl (BL): 0 to 4 need an open port; 7 or more: status 2.
enum class PortControlFunction : uint8_t {
  EmptyReceiveBuffer = 0,
  EmptyTransmitBuffer = 1,
  SendBreak = 2,
  TakeReceived = 3,  // to ES:DI without waiting, at most CX (0: all)
  TakeUnsent = 4,    // out of the transmit buffer to ES:DI, same rule
  SetEventHandler = 5,
  MoveInterrupts = 6,
};
inline constexpr uint8_t kPortControlFunctions = 7;

// --- register fields of the requests ---
// OpenPort and GetPortSetup (DX): bits 0-11 the UART base, bits 12-15 the
// IRQ.
inline constexpr uint16_t kDxBaseMask = 0x0FFF;
inline constexpr int kDxIrqShift = 12;
// SetModemControl (BL) and GetPortStatus (BL) carry the modem control
// register's own bits (McrDtr, McrRts, McrOut1, McrOut2, McrLoop).
// ClosePort (BL): drain, refuse.
inline constexpr uint8_t kCloseDrain = 0x01;   // first wait until the transmit ring is empty
inline constexpr uint8_t kCloseRefuse = 0x02;  // do not close while received characters wait

// --- status codes (AL on return) ---
enum SerialStatus : uint8_t {
  kStatusDone = 0,
  kStatusBadPort = 1,      // port index 8 or more
  kStatusBadArgument = 2,  // IRQ above 7, bad buffer, sub-function too large
  kStatusNotOpen = 3,
  kStatusAlreadyOpen = 4,
  kStatusNoUart = 5,           // nothing answers at the base address
  kStatusCharsWaiting = 6,     // close refused: received characters waiting
  kStatusErrorRecorded = 0x80  // done; a line error or overflow awaits GetPortStatus
};

// --- LineSettings bits ---
// Bits 0-4 are the low five bits of the UART's line control register.
inline constexpr uint16_t kLsDataBitsMask = 0x0003;  // data bits - 5
inline constexpr uint16_t kLsTwoStopBits = 0x0004;   // stop bits - 1
inline constexpr uint16_t kLsParityMask = 0x0018;    // 0 none, 1 odd, 3 even
inline constexpr uint16_t kLsParityOdd = 0x0008;
inline constexpr uint16_t kLsParityEven = 0x0018;
inline constexpr uint16_t kLsLineControlMask = 0x001F;
inline constexpr int kLsRateShift = 5;  // bits 5-8: rate index
inline constexpr uint16_t kLsRateMask = 0x01E0;
inline constexpr uint16_t kLsReceiveXonXoff = 0x0200;
inline constexpr uint16_t kLsTransmitXonXoff = 0x0400;
inline constexpr uint16_t kLsStoreWhenFull = 0x0800;
inline constexpr uint16_t kLsOverwriteNewest = 0x1000;  // with kLsStoreWhenFull
inline constexpr uint16_t kLsHardwareHandshake = 0x2000;
inline constexpr uint16_t kLsForceBit7 = 0x4000;
inline constexpr uint16_t kLsForcedBit7Value = 0x8000;
// SerialSetLine's options bit n is LineSettings bit n + 8.
inline constexpr int kLsOptionsShift = 8;

// Every port starts at 2400 baud, 8 data bits, no parity, 1 stop bit, no
// handshake, with a 250 ms break.
inline constexpr uint16_t kDefaultLineSettings = 0x00A3;
inline constexpr uint16_t kDefaultBreakMs = 250;

// --- events ---
// The EventHandler's event word: bits 8-14 the code, bit 15 DOS was busy,
// bits 0-7 the detail (new line-status error bits; the character that found
// no room; the whole modem status byte).
inline constexpr uint8_t kLineErrorEvent = 1;
inline constexpr uint8_t kReceiveOverflowEvent = 2;
inline constexpr uint8_t kModemChangeEvent = 4;
inline constexpr uint16_t kEventDosBusy = 0x8000;
// (port number 1 to 8, event word); registered as a far address through
// FarCodeRegister.
using EventHandler = FarProcedure;

// --- the shared request, status and interrupt numbers ---
using DriverRequestBlock = Registers;
static_assert(sizeof(DriverRequestBlock) == 20);
static_assert(offsetof(DriverRequestBlock, ax) == 0 && offsetof(DriverRequestBlock, bx) == 2 &&
                  offsetof(DriverRequestBlock, cx) == 4 && offsetof(DriverRequestBlock, dx) == 6 &&
                  offsetof(DriverRequestBlock, bp) == 8 && offsetof(DriverRequestBlock, si) == 10 &&
                  offsetof(DriverRequestBlock, di) == 12 &&
                  offsetof(DriverRequestBlock, ds) == 14 &&
                  offsetof(DriverRequestBlock, es) == 16 &&
                  offsetof(DriverRequestBlock, flags) == 18,
              "the request is laid out as AX BX CX DX BP SI DI DS ES Flags");

extern DriverRequestBlock DriverRequest;
// The numbers SerialInstall hooks and the operations issue; PortControl 6
// moves the driver's interrupts and these with them.
extern uint8_t ServiceNumber;       // 0x14 once the driver has started
extern uint8_t SecondaryInterrupt;  // 0: none
// AL of the last request, zero-extended; 2 when an operation refused its
// arguments without issuing a request.
extern uint16_t DriverStatus;

inline constexpr uint8_t kSerialServiceInterrupt = 0x14;

// --- the port table the transfers open ports with ---
#pragma pack(push, 1)
struct ComPortEntry {
  uint16_t base;
  uint8_t irq;
};
#pragma pack(pop)
static_assert(sizeof(ComPortEntry) == 3, "three bytes per entry");
static_assert(offsetof(ComPortEntry, irq) == 2);
// Port numbers 1 to 4 at indexes 0 to 3.
extern const ComPortEntry ComPortTable[4];
static_assert(sizeof(ComPortEntry[4]) == 12);

// --- service entry ---
// The vector handler of the service interrupt. AH below 0xF6: calls the
// previous holder with the same register block and returns. Otherwise
// enables interrupts, checks AL (status 1 for 8 or more), clears the port's
// status, runs the function on a saved copy of the registers and returns
// that copy with AL = status and the caller's Flags word as it came.
void DriverService(Registers& regs);

// --- program-level operations (port numbers 1 to 8) ---
// Refused with DriverStatus 2 and no request when parity is not 0, 1 or 3,
// data bits are outside 5-8 or stop bits outside 1-2. Options bits 1-7 give
// LineSettings bits 9-15; bit 0 is ignored; the rate index is cut to 4 bits.
void SerialSetLine(uint8_t port, uint8_t rateIndex, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits, uint8_t options, uint16_t breakMs);
// Buffers are far addresses in real-mode memory; they stay the driver's
// until SerialClose. Refused with DriverStatus 2 and no request when base is
// negative or above 0x0FFF or irq above 7. Base or IRQ 0: the port's default.
// Status 5 means no UART answers: SerialLastOpenError() says why.
void SerialOpen(uint8_t port, FarPtr rxBuffer, uint16_t rxSize, FarPtr txBuffer, uint16_t txSize,
                int base, uint8_t irq);
void SerialSetModem(uint8_t port, bool dtr, bool rts, bool loopback);
// lineStatus: the error summary (CH); modemStatus: the last modem status
// (CL). The outputs are taken from the returned registers whether or not
// the call succeeded.
void SerialGetStatus(uint8_t port, bool& dtr, bool& rts, bool& loopback, uint16_t& lineStatus,
                     uint16_t& modemStatus);
// Characters waiting to be read / to be sent; 0 when the port is not open.
uint16_t SerialRxCount(uint8_t port);
uint16_t SerialTxCount(uint8_t port);
// drain: wait until everything queued went out; refuse: do not close while
// received characters wait (DriverStatus 6).
void SerialClose(uint8_t port, bool drain, bool refuse);
// Waits for a character; character is left as it was when the call fails.
void SerialReadChar(uint8_t port, uint8_t& character);
// Waits while the transmit buffer is full.
void SerialWriteChar(uint8_t port, uint8_t character);
// Registers (or, with a null handler, removes) the EventHandler. The
// handler runs with the data segment of anyProgramVariable, i.e. the
// program's (ProgramDataSegment()); a null variable gives segment 0.
void SerialSetEventHandler(FarPtr handler, const void* anyProgramVariable);
// Hooks the service interrupt and the SecondaryInterrupt with the numbers
// stored above; first puts back any vectors the driver holds.
void SerialInstall();
// Removes the EventHandler, then gives both interrupts back.
void SerialRemove();

// --- life cycle ---
// To be called at program start, before the program's own code: sets
// ServiceNumber 0x14 and SecondaryInterrupt 0, chains the driver's exit hook
// in front of any previous one (once per process), and SerialInstall. The
// exit hook closes any port still open (so the device and its lock are
// released and DTR drops), gives both interrupts back (a no-op when none is
// hooked) and calls the previous hook.
void SerialDriverStart();
// The reason the last OpenPort found no UART (status 5): the device path
// and the system's error text, or who holds the lock; "" when the last
// OpenPort reached a UART.
std::string SerialLastOpenError();
// How many times the host found the line of the open port gone (the other
// end of a pty closed, a USB adapter pulled, a device server lost) since
// start-up; 0 when the port is not open. The count only grows: a caller
// notes it when the port opens and compares it later. The driver itself
// sees a lost line only as a break with the modem lines low.
uint32_t SerialLineLosses(uint8_t port);
// Whether the caller stops sending on the open port when the device tells
// it to (CTS, XOFF), for the host's line behind it: while it does, as after
// every open, the line is never more than a FIFO's worth ahead of what it
// has sent; otherwise the host may hand it bigger batches. Nothing when the
// port is not open.
void SerialSetFlowControlled(uint8_t port, bool flowControlled);

}  // namespace lirvax
