// The service entry of interrupt 0x14 and the program-level operations.
#include "serial/driver_service.h"

#include <cstdio>

#include "platform/host/host.h"
#include "platform/uart/port_line.h"
#include "serial/port_engine.h"

namespace lirvax {

DriverRequestBlock DriverRequest{};
uint8_t ServiceNumber = 0;
uint8_t SecondaryInterrupt = 0;
uint16_t DriverStatus = 0;

// COM1 and COM3 share IRQ 4 here, COM2 and COM4 IRQ 3. A caller passing these values to SerialOpen
// overrides the engine's own defaults, which apply only where base or IRQ is 0.
const ComPortEntry ComPortTable[4] = {
    {0x03F8, 4},
    {0x02F8, 3},
    {0x03E8, 4},
    {0x02E8, 3},
};

namespace {

ExitHook g_previousExitHook = nullptr;
// Kept apart from the pointer because the previous hook may be null. Chaining twice would store
// SerialExitHook as its own predecessor, and it would then call itself without end.
bool g_exitHookChained = false;

// Functions that need an open port (PortControl decides per sub-function).
bool NeedsOpenPort(DriverFunction function) {
  switch (function) {
    case kFnGetPortSetup:
    case kFnWritePort:
    case kFnReadPort:
    case kFnSetModemControl:
    case kFnGetPortStatus:
    case kFnClosePort:
      return true;
    // Opening expects a closed port, and line settings are kept in the PortState, so they can be
    // set before the open that applies them.
    case kFnOpenPort:
    case kFnSetLineSettings:
    case kFnGetLineSettings:
    case kFnPortControl:
      return false;
  }
  return false;
}

// function is one of the driver's own (DriverService passed the others on).
void RunFunction(DriverFunction function, Registers& regs, PortState& port) {
  // Checked once here, before dispatch, because functions such as SetModemControl and
  // GetPortStatus go straight to the registers at port.base without a check of their own.
  if (NeedsOpenPort(function) && !port.IsOpen()) {
    port.status = kStatusNotOpen;
    return;
  }
  switch (function) {
    case kFnOpenPort:
      OpenPort(regs, port);
      break;
    case kFnGetPortSetup:
      GetPortSetup(regs, port);
      break;
    case kFnSetLineSettings:
      SetLineSettings(regs, port);
      break;
    case kFnGetLineSettings:
      GetLineSettings(regs, port);
      break;
    case kFnWritePort:
      WritePort(regs, port);
      break;
    case kFnReadPort:
      ReadPort(regs, port);
      break;
    case kFnSetModemControl:
      SetModemControl(regs, port);
      break;
    case kFnGetPortStatus:
      GetPortStatus(regs, port);
      break;
    case kFnPortControl:
      PortControl(regs, port);
      break;
    case kFnClosePort:
      ClosePort(regs, port);
      break;
  }
}

// Issues the shared request and keeps its status.
void Issue() {
  IntCall(ServiceNumber, DriverRequest);
  DriverStatus = DriverRequest.al;
}

void Prepare(uint8_t port, DriverFunction function) {
  // Port 0 wraps to 255, which DriverService answers with status 1, so the operations need no
  // range check of their own.
  DriverRequest.al = static_cast<uint8_t>(port - 1);
  DriverRequest.ah = function;
}

// Ports are closed first, while the driver still holds its interrupts; the previous hook runs
// last, when the driver has let go of everything.
void SerialExitHook() {
  CloseAllPorts();
  SetDriverInterrupts(0, 0);
  if (g_previousExitHook) g_previousExitHook();
}

}  // namespace

void DriverService(Registers& regs) {
  if (regs.ah < kFirstDriverFunction) {
    // Not ours: the previous holder sees the request exactly as it came.
    if (InterruptVector previous = SerialEngine().servicePrevious) previous(regs);
    return;
  }
  Sti();
  // The function reads its arguments from this copy and writes its results into it; the caller's
  // block changes only at the end. For a bad port index, AL is therefore the only register that
  // differs.
  Registers saved = regs;
  if (saved.al >= kSerialPorts) {
    saved.al = kStatusBadPort;
  } else {
    PortState& port = SerialEngine().ports[saved.al];
    // A request from an EventHandler can run while a request of the main
    // line on the same port waits; each gets its own status back.
    const uint8_t interruptedStatus = port.status;
    port.status = kStatusDone;
    RunFunction(static_cast<DriverFunction>(saved.ah), saved, port);
    saved.al = port.status;
    port.status = interruptedStatus;
  }
  saved.flags = regs.flags;
  regs = saved;
}

void SerialSetLine(uint8_t port, uint8_t rateIndex, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits, uint8_t options, uint16_t breakMs) {
  if ((parity != 0 && parity != 1 && parity != 3) || dataBits < 5 || dataBits > 8 || stopBits < 1 ||
      stopBits > 2) {
    DriverStatus = kStatusBadArgument;
    return;
  }
  // Example for the word packed below: rate index 5, 8 data bits, no parity, 1 stop bit and
  // options 0 give 0x00A0 | 0x0003 = 0x00A3, the default settings. Options 0x20 would add 0x2000,
  // the hardware handshake.
  Prepare(port, kFnSetLineSettings);
  // Parity 0, 1 or 3 is none, odd or even; options bit 0 has no LineSettings
  // bit of its own.
  DriverRequest.bx = static_cast<uint16_t>(
      ((options & 0xFE) << kLsOptionsShift) | ((rateIndex << kLsRateShift) & kLsRateMask) |
      (parity * kLsParityOdd) | ((stopBits - 1) * kLsTwoStopBits) | (dataBits - 5));
  // A break time of 0 makes SetLineSettings store the default of 250 ms.
  DriverRequest.cx = breakMs;
  Issue();
}

void SerialOpen(uint8_t port, FarPtr rxBuffer, uint16_t rxSize, FarPtr txBuffer, uint16_t txSize,
                int base, uint8_t irq) {
  // Base and IRQ travel together in DX, so a base wider than 12 bits would spill into the IRQ
  // field.
  if (base < 0 || base > kDxBaseMask || irq > 7) {
    DriverStatus = kStatusBadArgument;
    return;
  }
  Prepare(port, kFnOpenPort);
  DriverRequest.ds = rxBuffer.segment;
  DriverRequest.si = rxBuffer.offset;
  DriverRequest.bx = rxSize;
  DriverRequest.es = txBuffer.segment;
  DriverRequest.di = txBuffer.offset;
  DriverRequest.cx = txSize;
  // The shift binds tighter than the OR: base 0x03F8 with IRQ 4 gives 0x43F8.
  DriverRequest.dx = static_cast<uint16_t>(base | irq << kDxIrqShift);
  Issue();
}

void SerialSetModem(uint8_t port, bool dtr, bool rts, bool loopback) {
  Prepare(port, kFnSetModemControl);
  // OUT2 is set in each request because on a PC it gates the UART's interrupt line; without it the
  // port would fall silent.
  DriverRequest.bl = static_cast<uint8_t>((dtr ? McrDtr : 0) | (rts ? McrRts : 0) | McrOut2 |
                                          (loopback ? McrLoop : 0));
  Issue();
}

void SerialGetStatus(uint8_t port, bool& dtr, bool& rts, bool& loopback, uint16_t& lineStatus,
                     uint16_t& modemStatus) {
  Prepare(port, kFnGetPortStatus);
  // A successful call also clears the recorded errors, the overflow flag and the modem delta bits,
  // so each is reported once. DriverStatus 0x80 is still success here.
  Issue();
  dtr = (DriverRequest.bl & McrDtr) != 0;
  rts = (DriverRequest.bl & McrRts) != 0;
  loopback = (DriverRequest.bl & McrLoop) != 0;
  lineStatus = DriverRequest.ch;
  modemStatus = DriverRequest.cl;
}

uint16_t SerialRxCount(uint8_t port) {
  Prepare(port, kFnReadPort);
  DriverRequest.bh = static_cast<uint8_t>(ReadPortFunction::CountWaiting);
  // A request refused for a bad or closed port leaves CX alone, so presetting it to 0 makes the
  // count 0 in those cases.
  DriverRequest.cx = 0;
  Issue();
  return DriverRequest.cx;
}

uint16_t SerialTxCount(uint8_t port) {
  Prepare(port, kFnWritePort);
  DriverRequest.bh = static_cast<uint8_t>(WritePortFunction::CountWaiting);
  DriverRequest.cx = 0;
  Issue();
  return DriverRequest.cx;
}

void SerialClose(uint8_t port, bool drain, bool refuse) {
  Prepare(port, kFnClosePort);
  // With both bits set, ClosePort drains first and only then looks for received characters, so a
  // refused close may already have waited for the output to go.
  DriverRequest.bl = static_cast<uint8_t>((drain ? kCloseDrain : 0) | (refuse ? kCloseRefuse : 0));
  Issue();
}

void SerialReadChar(uint8_t port, uint8_t& character) {
  Prepare(port, kFnReadPort);
  DriverRequest.bh = static_cast<uint8_t>(ReadPortFunction::TakeChar);
  Issue();
  character = DriverRequest.bl;
}

void SerialWriteChar(uint8_t port, uint8_t character) {
  Prepare(port, kFnWritePort);
  DriverRequest.bl = character;
  DriverRequest.bh = static_cast<uint8_t>(WritePortFunction::QueueChar);
  Issue();
}

void SerialSetEventHandler(FarPtr handler, const void* anyProgramVariable) {
  // Port index 0: the handler is the driver's, not a port's.
  DriverRequest.al = 0;
  DriverRequest.ah = kFnPortControl;
  DriverRequest.bl = static_cast<uint8_t>(PortControlFunction::SetEventHandler);
  DriverRequest.es = handler.segment;
  DriverRequest.di = handler.offset;
  // Every variable of the program lives in its data segment.
  DriverRequest.cx = anyProgramVariable ? ProgramDataSegment() : 0;
  Issue();
}

void SerialInstall() {
  SetDriverInterrupts(ServiceNumber, SecondaryInterrupt);
}

void SerialRemove() {
  // This must come first: it is itself a request through the service interrupt, which the next
  // step gives back.
  SerialSetEventHandler(FarPtr{}, nullptr);
  SetDriverInterrupts(0, 0);
}

void SerialDriverStart() {
  ServiceNumber = kSerialServiceInterrupt;
  SecondaryInterrupt = 0;
  if (!g_exitHookChained) {
    g_previousExitHook = HostSwapExitHook(SerialExitHook);
    g_exitHookChained = true;
  }
  SerialInstall();
}

std::string SerialLastOpenError() {
  // OpenPort sets this when no UART answers and zeroes it when one does. An open refused earlier,
  // for example because the port is already open, leaves the old value, so ask only after status
  // 5.
  const uint16_t base = SerialEngine().lastFailedBase;
  if (base == 0) return "";
  std::string reason = HostPortLineError(base);
  if (reason.empty()) {
    char text[64];
    snprintf(text, sizeof text, "no serial port answers at address %03Xh", base);
    reason = text;
  }
  return reason;
}

uint32_t SerialLineLosses(uint8_t port) {
  // Port numbers start at 1, so 0 would index before the array. The state is read directly,
  // without a request, which leaves DriverRequest and DriverStatus untouched.
  if (port < 1 || port > kSerialPorts) return 0;
  const PortState& state = SerialEngine().ports[port - 1];
  return state.IsOpen() ? HostPortLineLosses(state.base) : 0;
}

void SerialSetFlowControlled(uint8_t port, bool flowControlled) {
  if (port < 1 || port > kSerialPorts) return;
  const PortState& state = SerialEngine().ports[port - 1];
  // The open check matters because closing clears the port's flags but leaves its old base in
  // place.
  if (state.IsOpen()) HostSetPortLineFlowControlled(state.base, flowControlled);
}

}  // namespace lirvax
