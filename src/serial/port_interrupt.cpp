// Interrupt level: the shared PortInterruptHandler with its four sources,
// event delivery, and the driver's interrupt vectors and IRQ hooks.
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/host.h"
#include "serial/port_engine.h"

namespace lirvax {

namespace {

// Steps a ring position by one. The end is exclusive, so reaching it wraps to start: with start 4
// and end 20, position 19 becomes 20 and is returned as 4. The position passed in must already lie
// from start up to end - 1, because the test is for equality only.
uint16_t Advance(uint16_t position, uint16_t start, uint16_t end) {
  ++position;
  return position == end ? start : position;
}

// Reading the line status register clears the chip's error bits and its interrupt, so the bits are
// gathered into errorSummary before the event goes out. They stay recorded there even when
// DeliverEvent drops the event.
void ServeLineStatus(PortState& port) {
  const uint8_t errors = IoIn(port.base + Lsr) & LsrErrors;
  port.errorSummary |= errors;
  DeliverEvent(port, kLineErrorEvent, errors);
}

// The read of the receive register comes first because it also ends the chip's received-data
// request. XON and XOFF are consumed here only under kLsTransmitXonXoff; without that setting 0x11
// and 0x13 go into the ring like data.
void ServeReceivedData(PortState& port) {
  const uint8_t ch = IoIn(port.base + Rbr);
  if (port.lineSettings & kLsTransmitXonXoff) {
    if (ch == kXoff) {
      port.flags &= ~kPortXonState;
      port.flags |= kPortXoffReceived;
      // A flow character we owe the remote still goes out: the transmit
      // path sends it first and stops on the next transmit-empty.
      if ((port.flags & kPortFlowCharPending) == 0) StopTransmitter(port);
      return;
    }
    if (ch == kXon) {
      port.flags &= ~kPortXoffReceived;
      port.flags |= kPortXonState;
      // A transmitter that is already running picks up the cleared hold at its next
      // transmit-empty, so only an idle one is kicked.
      if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
      return;
    }
  }
  // A full ring reports the character in the event's detail byte first, and decides its fate only
  // after the handler has had a chance to read from the port.
  if (port.rxCount >= port.rxSize) {
    port.flags |= kPortReceiveOverflow;
    DeliverEvent(port, kReceiveOverflowEvent, ch);
    // The handler may have closed the port: its ring is no longer ours.
    if (!port.IsOpen()) return;
    if (port.rxCount < port.rxSize) {
      // The handler made room: the character is kept after all.
      port.flags &= ~kPortReceiveOverflow;
    } else {
      if (port.lineSettings & kLsStoreWhenFull) {
        // In a full ring rxWrite has come round to rxRead, so this slot holds the oldest unread
        // character. The store replaces it in place; position and count stay unchanged.
        uint16_t at = port.rxWrite;
        if (port.lineSettings & kLsOverwriteNewest) {
          // Steps back to the newest character, wrapping at the start: with start 4, end 20 and
          // rxWrite 4, the slot is 20 - 1 = 19.
          at = (at == port.rxStart ? port.rxEnd : at) - 1;
        }
        *RealMemory(port.rxSegment, at) = ch;
      }
      return;
    }
  }
  // The count is tested before this character is added. A 32-byte ring has its mark at 16, so the
  // 17th unread character is the first to trigger the handshake, and it is still stored below.
  if (port.rxCount >= port.rxHighWater &&
      (port.lineSettings & (kLsReceiveXonXoff | kLsHardwareHandshake))) {
    if (port.lineSettings & kLsHardwareHandshake) {
      IoOut(port.base + Mcr, IoIn(port.base + Mcr) & ~McrRts);
    }
    // One XOFF each time the mark is reached; none while one is owed.
    if ((port.lineSettings & kLsReceiveXonXoff) && (port.flags & kPortXoffSent) == 0) {
      // The two flags work together: the pending flag makes ServeThrEmpty send a flow character
      // ahead of data, and kPortXoffSent makes that character an XOFF.
      port.flags |= kPortXoffSent | kPortFlowCharPending;
      if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
    }
  }
  *RealMemory(port.rxSegment, port.rxWrite) = ch;
  port.rxWrite = Advance(port.rxWrite, port.rxStart, port.rxEnd);
  ++port.rxCount;
}

// Sends at most one character per transmit-empty interrupt, and the order of the tests sets the
// priority: the CTS/DSR handshake holds back everything, a flow character passes a received XOFF,
// and ring data comes last.
void ServeThrEmpty(PortState& port) {
  port.flags |= kPortTransmitterRunning;
  if ((port.lineSettings & kLsHardwareHandshake) && (port.modemStatus & kMsrCtsDsr) != kMsrCtsDsr) {
    StopTransmitter(port);
    return;
  }
  if (port.flags & kPortFlowCharPending) {
    IoOut(port.base + Thr, (port.flags & kPortXoffSent) ? kXoff : kXon);
    port.flags &= ~kPortFlowCharPending;
    return;
  }
  if ((port.lineSettings & kLsTransmitXonXoff) && (port.flags & kPortXoffReceived)) {
    StopTransmitter(port);
    return;
  }
  if (port.txCount == 0) {
    StopTransmitter(port);
    return;
  }
  IoOut(port.base + Thr, *RealMemory(port.txSegment, port.txRead));
  port.txRead = Advance(port.txRead, port.txStart, port.txEnd);
  --port.txCount;
}

// Reading the modem status register also clears its delta bits, so this one read must serve both
// the stored copy and the tests below.
void ServeModemStatus(PortState& port) {
  const uint8_t status = IoIn(port.base + Msr);
  port.modemStatus = status;
  if ((port.lineSettings & kLsHardwareHandshake) == 0) return;
  if (status & kMsrDeltaCtsDsr) {
    // Both lines must be up to send. Status 0x31 (CTS changed, CTS and DSR on) restarts the
    // transmitter; 0x11 (CTS on, DSR off) stops it.
    if ((status & kMsrCtsDsr) == kMsrCtsDsr) {
      if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
    } else {
      StopTransmitter(port);
    }
    return;
  }
  // Reached only under hardware handshake and when neither CTS nor DSR changed, which leaves the
  // ring and carrier lines.
  DeliverEvent(port, kModemChangeEvent, status);
}

// The secondary route of an event (no EventHandler registered).
void IssueSecondaryEvent(PortState& port, uint8_t code) {
  SerialEngineState& e = SerialEngine();
  if (GetVector(e.secondaryNumber) == PortInterruptHandler) return;  // would re-enter the scan
  Registers regs{};
  regs.ah = code;
  if (e.dosBusyFlag && *e.dosBusyFlag) regs.ah |= 0x80;
  regs.al = port.index;
  regs.bl = (IoIn(port.base + Mcr) & kMcrDriverBits) | McrOut2;
  regs.cl = port.modemStatus;
  regs.ch = ErrorSummaryByte(port);
  IntCall(e.secondaryNumber, regs);
}

}  // namespace

// The delivering bit admits one event at a time. A second one raised meanwhile is dropped, not
// queued.
void DeliverEvent(PortState& port, uint8_t code, uint8_t detail) {
  SerialEngineState& e = SerialEngine();
  if (e.eventByte & kEventDelivering) return;
  e.eventByte |= kEventDelivering;
  if (e.eventByte & kEventHandlerRegistered) {
    // Code in the high byte, detail in the low byte: code 1 with detail 0x02 gives 0x0102.
    uint16_t word = static_cast<uint16_t>(code << 8 | detail);
    if (e.dosBusyFlag && *e.dosBusyFlag) word |= kEventDosBusy;
    if (FarProcedure handler = FarCodeLookup(e.eventHandler)) {
      const uint16_t interruptedDs = e.activeDataSegment;
      e.activeDataSegment = e.eventDataSegment;
      // The handler counts ports from 1, whereas the secondary route passes the index from 0.
      handler(static_cast<uint16_t>(port.index + 1), word);
      e.activeDataSegment = interruptedDs;
    }
  } else if (e.secondaryNumber != 0) {
    IssueSecondaryEvent(port, code);
  }
  // A handler may return with interrupts enabled, but the port scan and its ring updates need them
  // off.
  Cli();
  e.eventByte &= ~kEventDelivering;
}

// The counter holds how many quiet ports in a row are still needed. Serving a port sets it back to
// the full ring count, so with three open ports the scan ends only after three successive ports
// report nothing. The 8259 is edge-triggered on a PC: leaving with a request still raised would
// bring no new edge, and the line would fall silent.
void PortInterruptHandler(Registers&) {
  Cli();
  SerialEngineState& e = SerialEngine();
  if (e.ringCount != 0) {
    uint8_t current = e.ringHead;
    int counter = e.ringCount;
    for (;;) {
      PortState& port = e.ports[current];
      const uint8_t iir = IoIn(port.base + Iir);
      if (iir & IirNoInterrupt) {
        current = port.next;
        if (--counter == 0) break;
        continue;
      }
      switch (iir & IirIdMask) {
        case IirModemStatus:
          ServeModemStatus(port);
          break;
        case IirThre:
          ServeThrEmpty(port);
          break;
        case IirReceivedData:
          ServeReceivedData(port);
          break;
        case IirLineStatus:
          ServeLineStatus(port);
          break;
      }
      if (e.ringCount == 0) break;
      // Counted afresh because an event handler may have changed the number of open ports.
      counter = e.ringCount;
      // A port the EventHandler closed is out of the ring: go on from the
      // ring's head instead of its stale link.
      current = port.IsOpen() ? port.next : e.ringHead;
    }
  }
  IoOut(kPicCommandPort, kPicEoi);
}

// Ports can share an IRQ, so only the first user saves and replaces the vector; a second save
// would record PortInterruptHandler as its own predecessor. IRQ 4 uses vector 12 and mask bit
// 0x10.
void HookIrq(uint8_t irq) {
  IrqHook& hook = SerialEngine().irqHooks[irq];
  if (hook.useCount == 0) {
    hook.previous = GetVector(8 + irq);
    SetVector(8 + irq, PortInterruptHandler);
  }
  Cli();
  IoOut(kPicMaskPort, IoIn(kPicMaskPort) & ~(1u << irq));
  IoOut(kPicCommandPort, kPicEoi);
  Sti();
  ++hook.useCount;
}

// Only the last user gives the line back. It is masked before the old vector returns, so no
// interrupt from the UART reaches the previous handler in between.
void ReleaseIrq(uint8_t irq) {
  IrqHook& hook = SerialEngine().irqHooks[irq];
  if (hook.useCount == 0) return;
  if (hook.useCount > 1) {
    --hook.useCount;
    return;
  }
  Cli();
  IoOut(kPicMaskPort, IoIn(kPicMaskPort) | (1u << irq));
  Sti();
  SetVector(8 + irq, hook.previous);
  hook.previous = nullptr;
  hook.useCount = 0;
}

void SetDriverInterrupts(uint8_t serviceNumber, uint8_t secondaryNumber) {
  SerialEngineState& e = SerialEngine();
  Cli();
  // The old vector goes back before the new one is read. Otherwise asking for the number already
  // held would save DriverService as its own predecessor.
  if (e.serviceNumber != 0) SetVector(e.serviceNumber, e.servicePrevious);
  e.serviceNumber = serviceNumber;
  if (serviceNumber != 0) {
    e.servicePrevious = GetVector(serviceNumber);
    SetVector(serviceNumber, DriverService);
  }
  if (e.secondaryNumber != 0) SetVector(e.secondaryNumber, e.secondaryPrevious);
  e.secondaryNumber = secondaryNumber;
  if (secondaryNumber != 0) {
    e.secondaryPrevious = GetVector(secondaryNumber);
    SetVector(secondaryNumber, PortInterruptHandler);
  }
  Sti();
  e.dosBusyFlag = HostDosBusyFlag();
}

}  // namespace lirvax
