// Port state, the pure rules, and opening, closing and setting up a port.
#include "serial/port_engine.h"

#include "platform/cpu/iobus.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart/port_line.h"
#include "serial/port_wait.h"

namespace lirvax {

namespace {

SerialEngineState g_engine;

struct PortDefault {
  uint16_t base;
  uint8_t irq;
};
// The driver's own defaults for callers that pass 0. Ports 3 and 4 differ
// from the program's ComPortTable on purpose: the program always passes its
// table's values explicitly.
constexpr PortDefault kPortDefaults[kSerialPorts] = {
    {0x03F8, 4}, {0x02F8, 3}, {0x03E8, 2}, {0x02E8, 5},
    {0x0280, 3}, {0x0288, 3}, {0x0290, 3}, {0x0298, 3},
};

// Frame time in ns of the port's current line control and rate, for the
// bounded wait before the line is released.
uint64_t FrameTimeNs(const PortState& port) {
  const unsigned dataBits = 5 + (port.lineSettings & kLsDataBitsMask);
  const unsigned parity = (port.lineSettings & kLsParityMask) ? 1 : 0;
  const unsigned stopBits = (port.lineSettings & kLsTwoStopBits) ? 2 : 1;
  const uint64_t bits = 1 + dataBits + parity + stopBits;
  const uint64_t divisor = DivisorForRate((port.lineSettings & kLsRateMask) >> kLsRateShift);
  return bits * divisor * 1000000000ull / 115200ull;
}

// The UART on a PC keeps shifting out what it holds after the driver lets
// go; on this host the line is released at close, so give the last one or
// two characters their frame times first. Bounded: a line that does not
// drain (a device that stopped reading) must not hold the close.
void WaitTransmitterEmpty(const PortState& port) {
  const uint64_t deadline = ClockNowNs() + 3 * FrameTimeNs(port) + 200000000ull;
  while ((IoIn(port.base + Lsr) & LsrTemt) == 0 && ClockNowNs() < deadline) HostPoll();
}

}  // namespace

SerialEngineState& SerialEngine() {
  return g_engine;
}

void SerialEngineReset() {
  g_engine = SerialEngineState{};
  for (int i = 0; i < kSerialPorts; ++i) {
    PortState& port = g_engine.ports[i];
    port.defaultBase = kPortDefaults[i].base;
    port.defaultIrq = kPortDefaults[i].irq;
    port.index = static_cast<uint8_t>(i);
  }
}

namespace {
// The power-on state is in place before any code runs.
struct EngineInit {
  EngineInit() { SerialEngineReset(); }
} g_engineInit;
}  // namespace

uint16_t DivisorForRate(uint8_t rateIndex) {
  return LineRateOf(rateIndex).divisor;
}

uint16_t HighWaterMark(uint16_t size) {
  return size == kMinimumRingSize ? size / 2 : static_cast<uint16_t>(size - 16);
}

NormalisedBuffer NormaliseRing(FarPtr buffer, uint16_t size) {
  NormalisedBuffer out;
  const uint32_t segment = uint32_t{buffer.segment} + buffer.offset / 16u;
  if (segment > 0xFFFF) return out;
  out.segment = static_cast<uint16_t>(segment);
  out.start = buffer.offset % 16u;
  const uint32_t end = uint32_t{out.start} + size;
  if (end > 0xFFFF) {
    out.end = 0xFFFF;
    out.size = static_cast<uint16_t>(0xFFFF - out.start);
  } else {
    out.end = static_cast<uint16_t>(end);
    out.size = size;
  }
  out.ok = out.size >= kMinimumRingSize;
  return out;
}

FarPtr NormaliseAddress(FarPtr buffer) {
  return FarPtr{static_cast<uint16_t>(buffer.segment + buffer.offset / 16u),
                static_cast<uint16_t>(buffer.offset % 16u)};
}

// --- shared steps ---

void KickTransmitter(PortState& port) {
  IoOut(port.base + Ier, kIerSending);
}

void StopTransmitter(PortState& port) {
  IoOut(port.base + Ier, kIerIdle);
  port.flags &= ~kPortTransmitterRunning;
}

void ApplyLineSettings(PortState& port) {
  if ((port.lineSettings & kLsTransmitXonXoff) == 0) {
    port.flags &= ~(kPortXoffReceived | kPortXonState);
  }
  if ((port.lineSettings & kLsReceiveXonXoff) == 0) {
    port.flags &= ~(kPortXoffSent | kPortFlowCharPending);
  }
  const uint8_t lineControl = port.lineSettings & kLsLineControlMask;
  const uint16_t divisor = DivisorForRate((port.lineSettings & kLsRateMask) >> kLsRateShift);
  Cli();
  IoOut(port.base + Lcr, lineControl | LcrDlab);
  IoOut(port.base + Dll, divisor & 0xFF);
  IoOut(port.base + Dlm, divisor >> 8);
  IoOut(port.base + Lcr, lineControl);
  port.lineControl = lineControl;
  Sti();
}

void ResumeReceive(PortState& port) {
  if (port.rxCount != 0) return;
  if ((port.lineSettings & (kLsReceiveXonXoff | kLsHardwareHandshake)) == 0) return;
  Cli();
  if (port.lineSettings & kLsHardwareHandshake) {
    IoOut(port.base + Mcr, IoIn(port.base + Mcr) | McrRts);
  }
  if ((port.lineSettings & kLsReceiveXonXoff) && (port.flags & kPortXoffSent)) {
    port.flags &= ~kPortXoffSent;
    port.flags |= kPortFlowCharPending;
    if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
  }
  Sti();
}

void RebuildActivePortRing() {
  SerialEngineState& e = g_engine;
  int first = -1;
  int last = -1;
  uint8_t count = 0;
  for (int i = 0; i < kSerialPorts; ++i) {
    if (!e.ports[i].IsOpen()) continue;
    if (first < 0) first = i;
    if (last >= 0) e.ports[last].next = static_cast<uint8_t>(i);
    last = i;
    ++count;
  }
  if (last >= 0) e.ports[last].next = static_cast<uint8_t>(first);
  e.ringHead = first < 0 ? 0 : static_cast<uint8_t>(first);
  e.ringCount = count;
}

uint8_t ErrorSummaryByte(const PortState& port) {
  uint8_t summary = port.errorSummary;
  if (port.flags & kPortReceiveOverflow) summary |= 0x01;
  if (port.flags & kPortXoffReceived) summary |= 0x20;
  if (port.flags & kPortXonState) summary |= 0x40;
  return summary;
}

bool WaitTurn(const PortState& port) {
  if (!port.IsOpen()) return false;
  HostPoll();
  return true;
}

// --- functions ---

void OpenPort(Registers& regs, PortState& port) {
  if (port.IsOpen()) {
    port.status = kStatusAlreadyOpen;
    return;
  }
  uint8_t irq = regs.dx >> kDxIrqShift;
  if (irq == 0) irq = port.defaultIrq;
  if (irq > 7) {
    port.status = kStatusBadArgument;
    return;
  }
  uint16_t base = regs.dx & kDxBaseMask;
  if (base == 0) base = port.defaultBase;

  // The host connects the line behind the UART now, so that nothing is held
  // while no port is open; without a line the UART reads as absent.
  (void)HostConnectPortLine(base);  // a failure reads as no UART just below
  if (IoIn(base + Iir) & kIirNotAUart) {
    HostReleasePortLine(base);
    g_engine.lastFailedBase = base;
    port.status = kStatusNoUart;
    return;
  }
  g_engine.lastFailedBase = 0;
  port.base = base;
  port.irq = irq;

  port.rxSizeAsked = regs.bx;
  const NormalisedBuffer rx = NormaliseRing(FarPtr{regs.ds, regs.si}, regs.bx);
  if (!rx.ok) {
    HostReleasePortLine(base);
    port.status = kStatusBadArgument;
    return;
  }
  port.rxSegment = rx.segment;
  port.rxStart = port.rxWrite = port.rxRead = rx.start;
  port.rxEnd = rx.end;
  port.rxSize = rx.size;
  port.rxHighWater = HighWaterMark(rx.size);
  port.rxCount = 0;

  port.txSizeAsked = regs.cx;
  const NormalisedBuffer tx = NormaliseRing(FarPtr{regs.es, regs.di}, regs.cx);
  if (!tx.ok) {
    HostReleasePortLine(base);
    port.status = kStatusBadArgument;
    return;
  }
  port.txSegment = tx.segment;
  port.txStart = port.txRead = port.txWrite = tx.start;
  port.txEnd = tx.end;
  port.txSize = tx.size;
  port.txCount = 0;

  port.flags = 0;
  ApplyLineSettings(port);
  if (port.lineSettings & kLsTransmitXonXoff) port.flags |= kPortXonState;
  // XOFF "sent" at open makes ResumeReceive below send the first XON.
  if (port.lineSettings & kLsReceiveXonXoff) port.flags |= kPortXoffSent;

  Cli();
  IoOut(port.base + Mcr, kMcrOpen);
  port.modemStatus = IoIn(port.base + Msr) & MsrLines;
  (void)IoIn(port.base + Lsr);
  port.errorSummary = 0;
  (void)IoIn(port.base + Iir);
  (void)IoIn(port.base + Rbr);
  IoOut(port.base + Ier, kIerIdle);
  port.flags &= ~kPortTransmitterRunning;
  // Let whatever became pending in between arrive before the port counts as
  // open.
  Sti();
  Cli();
  port.flags |= kPortOpen;
  RebuildActivePortRing();
  Sti();

  HookIrq(port.irq);
  ResumeReceive(port);
}

namespace {

// The hardware steps of a close, and the release of the line.
void ReleasePort(PortState& port, bool letTransmitterFinish) {
  ReleaseIrq(port.irq);
  Cli();
  IoOut(port.base + Ier, 0);
  port.flags = 0;
  IoOut(port.base + Mcr, 0);
  RebuildActivePortRing();
  Sti();
  if (letTransmitterFinish) WaitTransmitterEmpty(port);
  HostReleasePortLine(port.base);
}

}  // namespace

void ClosePort(Registers& regs, PortState& port) {
  if ((regs.bl & kCloseDrain) && port.txCount != 0) {
    if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
    while (port.txCount != 0) {
      if (!WaitTurn(port)) {
        port.status = kStatusNotOpen;
        return;
      }
    }
  }
  if ((regs.bl & kCloseRefuse) && port.rxCount != 0) {
    port.status = kStatusCharsWaiting;
    return;
  }
  // Inside an EventHandler the host does not advance the UARTs, so there is
  // nothing to wait for.
  ReleasePort(port, (g_engine.eventByte & kEventDelivering) == 0);
}

void GetPortSetup(Registers& regs, PortState& port) {
  regs.bx = port.rxSizeAsked;
  regs.ds = port.rxSegment;
  regs.si = port.rxStart;
  regs.cx = port.txSizeAsked;
  regs.es = port.txSegment;
  regs.di = port.txStart;
  regs.dx = static_cast<uint16_t>((port.base & kDxBaseMask) | (port.irq << kDxIrqShift));
}

void SetLineSettings(Registers& regs, PortState& port) {
  port.lineSettings = regs.bx;
  port.breakMs = regs.cx == 0 ? kDefaultBreakMs : regs.cx;
  if (port.IsOpen()) ApplyLineSettings(port);
}

void GetLineSettings(Registers& regs, PortState& port) {
  regs.bx = port.lineSettings;
  regs.cx = port.breakMs;
}

void SetModemControl(Registers& regs, PortState& port) {
  IoOut(port.base + Mcr, (regs.bl & kMcrDriverBits) | McrOut2);
}

void GetPortStatus(Registers& regs, PortState& port) {
  regs.bl = (IoIn(port.base + Mcr) & kMcrDriverBits) | McrOut2;
  regs.cl = port.modemStatus;
  regs.ch = ErrorSummaryByte(port);
  port.modemStatus &= ~MsrDeltas;
  port.errorSummary = 0;
  port.flags &= ~kPortReceiveOverflow;
  if (regs.ch != 0) port.status = kStatusErrorRecorded;
}

void CloseAllPorts() {
  // On the way out, possibly from a crash: no waiting of any kind.
  for (PortState& port : g_engine.ports) {
    if (port.IsOpen()) ReleasePort(port, false);
  }
}

}  // namespace lirvax
