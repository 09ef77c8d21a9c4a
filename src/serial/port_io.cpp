// Moving characters between the caller and a port's rings: WritePort,
// ReadPort and PortControl.
#include "platform/cpu/iobus.h"
#include "platform/host/host.h"
#include "serial/port_engine.h"
#include "serial/port_wait.h"

namespace lirvax {

namespace {

uint8_t& RingByte(uint16_t segment, uint16_t offset) {
  return *RealMemory(segment, offset);
}

// A caller's block buffer, byte by byte; the offset wraps inside the segment
// as the processor's would.
uint8_t& BlockByte(FarPtr block, uint16_t i) {
  return *RealMemory(block.segment, static_cast<uint16_t>(block.offset + i));
}

// The end is exclusive: in a ring from 0 to 16, position 15 is followed by 0.
uint16_t Advance(uint16_t position, uint16_t start, uint16_t end) {
  ++position;
  return position == end ? start : position;
}

// Only looks at the record and clears nothing, so later calls go on reporting the error until
// something else clears it.
bool ErrorRecorded(const PortState& port) {
  return (port.flags & kPortReceiveOverflow) || port.errorSummary != 0;
}

// With forcing on, 0x41 becomes 0xC1 when the forced value is 1, and 0xC1 becomes 0x41 when it is
// 0.
uint8_t ForceBit7(const PortState& port, uint8_t ch) {
  if ((port.lineSettings & kLsForceBit7) == 0) return ch;
  return (port.lineSettings & kLsForcedBit7Value) ? (ch | 0x80) : (ch & 0x7F);
}

// Queues ch (already forced); false when the port was closed while the
// call waited for room.
bool QueueChar(PortState& port, uint8_t ch) {
  // txCount and the positions are shared with ServeThrEmpty, so they are tested and changed with
  // interrupts off.
  Cli();
  if (port.txCount >= port.txSize) {
    // The ring drains only through a running transmitter, so an idle one is started before the
    // wait.
    if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
    Sti();
    while (port.txCount >= port.txSize) {
      if (!WaitTurn(port)) return false;
    }
    Cli();
  }
  RingByte(port.txSegment, port.txWrite) = ch;
  port.txWrite = Advance(port.txWrite, port.txStart, port.txEnd);
  ++port.txCount;
  // The kick follows the count increase: a transmit-empty that found txCount at 0 would stop the
  // transmitter again.
  if ((port.flags & kPortTransmitterRunning) == 0) KickTransmitter(port);
  Sti();
  return true;
}

// Takes one received character, waiting for it; false when the port was
// closed while the call waited.
bool TakeChar(PortState& port, uint8_t& ch) {
  Sti();
  // Comes before the wait because a remote held off by XOFF or RTS would send nothing, and an
  // empty ring would then never fill.
  ResumeReceive(port);
  while (port.rxCount == 0) {
    if (!WaitTurn(port)) return false;
  }
  // The interrupt handler raises rxCount while this call lowers it. With interrupts on, an arrival
  // between the read and the write of the count would be lost from it.
  Cli();
  ch = RingByte(port.rxSegment, port.rxRead);
  port.rxRead = Advance(port.rxRead, port.rxStart, port.rxEnd);
  --port.rxCount;
  Sti();
  return true;
}

// Moves up to limit characters (0 = all) from a ring into the caller's
// block; returns how many.
struct RingView {
  // The fixed bounds are copies, while read and count point into the PortState, so TakeBack works
  // on the receive or transmit ring alike and updates the port itself.
  uint16_t segment, start, end;
  uint16_t* read;
  uint16_t* count;
};
// Removes characters oldest first: with 10 in the ring and a limit of 4, the four oldest go to the
// block and 6 remain.
uint16_t TakeBack(RingView ring, uint16_t limit, FarPtr block) {
  uint16_t n = *ring.count;
  if (limit != 0 && limit < n) n = limit;
  if (n == 0) return 0;
  // Moving most of the offset into the segment, as 2000:1234 becomes 2123:0004, leaves nearly 64
  // KB before the block's offset wraps.
  const FarPtr to = NormaliseAddress(block);
  Cli();
  for (uint16_t i = 0; i < n; ++i) {
    BlockByte(to, i) = RingByte(ring.segment, *ring.read);
    *ring.read = Advance(*ring.read, ring.start, ring.end);
  }
  *ring.count -= n;
  Sti();
  return n;
}

// PortControl's sub-functions that work on a port's buffers or line; the
// event handler and the interrupt numbers belong to the driver.
bool PortControlNeedsOpenPort(PortControlFunction function) {
  // Lists the functions without a default, so a compiler that warns about unhandled enumerators
  // can point out a new one that needs a decision here.
  switch (function) {
    case PortControlFunction::EmptyReceiveBuffer:
    case PortControlFunction::EmptyTransmitBuffer:
    case PortControlFunction::SendBreak:
    case PortControlFunction::TakeReceived:
    case PortControlFunction::TakeUnsent:
      return true;
    case PortControlFunction::SetEventHandler:
    case PortControlFunction::MoveInterrupts:
      return false;
  }
  return false;
}

}  // namespace

void WritePort(Registers& regs, PortState& port) {
  if (regs.bh >= kWritePortFunctions) {
    port.status = kStatusBadArgument;
    return;
  }
  const FarPtr from = NormaliseAddress(FarPtr{regs.ds, regs.si});
  switch (static_cast<WritePortFunction>(regs.bh)) {
    case WritePortFunction::QueueChar:
      // When the port closes during the wait, CX keeps the caller's value and the check after the
      // switch sets the status.
      if (!QueueChar(port, ForceBit7(port, regs.bl))) break;
      regs.cx = 1;
      break;
    case WritePortFunction::QueueBlock:
      for (uint16_t i = 0; i < regs.cx; ++i) {
        if (!QueueChar(port, ForceBit7(port, BlockByte(from, i)))) break;
      }
      break;
    // The terminator is itself queued and counted: "AB" followed by the terminator, with CX 10,
    // returns CX 3. Without a match the call stops at the CX limit.
    case WritePortFunction::QueueToTerminator: {
      uint16_t queued = 0;
      while (queued < regs.cx) {
        // BL is compared with the character after bit 7 has been forced. With the bit forced to 1,
        // a stored 0x0D is queued as 0x8D and matches only a BL of 0x8D.
        const uint8_t ch = ForceBit7(port, BlockByte(from, queued));
        if (!QueueChar(port, ch)) break;
        ++queued;
        if (ch == regs.bl) break;
      }
      regs.cx = queued;
      break;
    }
    case WritePortFunction::CountWaiting:
      regs.cx = port.txCount;
      break;
  }
  // Tested after the switch, since an event handler can close the port during a wait; a closed
  // port takes precedence over a recorded error.
  if (!port.IsOpen()) {
    port.status = kStatusNotOpen;
    return;
  }
  if (ErrorRecorded(port)) port.status = kStatusErrorRecorded;
}

void ReadPort(Registers& regs, PortState& port) {
  if (regs.bh >= kReadPortFunctions) {
    port.status = kStatusBadArgument;
    return;
  }
  const FarPtr to = NormaliseAddress(FarPtr{regs.ds, regs.si});
  switch (static_cast<ReadPortFunction>(regs.bh)) {
    case ReadPortFunction::TakeChar: {
      uint8_t ch = 0;
      if (!TakeChar(port, ch)) break;
      regs.bl = ch;
      regs.cx = 1;
      break;
    }
    case ReadPortFunction::TakeBlock:
      // CX is not updated here, so when the port closes early only the status tells the caller
      // that the block is incomplete.
      for (uint16_t i = 0; i < regs.cx; ++i) {
        if (!TakeChar(port, BlockByte(to, i))) break;
      }
      break;
    case ReadPortFunction::TakeToTerminator: {
      uint16_t taken = 0;
      while (taken < regs.cx) {
        // Received into a local first, so the caller's block is written only once a character has
        // really been taken.
        uint8_t ch = 0;
        if (!TakeChar(port, ch)) break;
        BlockByte(to, taken) = ch;
        ++taken;
        if (ch == regs.bl) break;
      }
      regs.cx = taken;
      break;
    }
    case ReadPortFunction::CountWaiting:
      regs.cx = port.rxCount;
      break;
  }
  if (!port.IsOpen()) {
    port.status = kStatusNotOpen;
    return;
  }
  // TakeChar resumes reception before it removes a character. This second call counts the room
  // made by the last one, so the remote need not wait for the next read.
  ResumeReceive(port);
  if (ErrorRecorded(port)) port.status = kStatusErrorRecorded;
}

void PortControl(Registers& regs, PortState& port) {
  if (regs.bl >= kPortControlFunctions) {
    port.status = kStatusBadArgument;
    return;
  }
  const auto function = static_cast<PortControlFunction>(regs.bl);
  if (PortControlNeedsOpenPort(function) && !port.IsOpen()) {
    port.status = kStatusNotOpen;
    return;
  }
  SerialEngineState& e = SerialEngine();
  switch (function) {
    case PortControlFunction::EmptyReceiveBuffer:
      Cli();
      // Both positions and the count must change together with interrupts off; a character
      // arriving halfway would be stored under a count that no longer matches the positions.
      port.rxWrite = port.rxRead = port.rxStart;
      port.rxCount = 0;
      Sti();
      break;
    case PortControlFunction::EmptyTransmitBuffer:
      Cli();
      port.txWrite = port.txRead = port.txStart;
      port.txCount = 0;
      Sti();
      break;
    case PortControlFunction::SendBreak:
      Cli();
      // Only the break bit is changed, so word length, parity and stop bits stay as set.
      IoOut(port.base + Lcr, IoIn(port.base + Lcr) | LcrBreak);
      // Interrupts are on during the delay so that the other ports are still served while this
      // line is held in break.
      Sti();
      HostDelayMs(port.breakMs);
      Cli();
      // The register is read again instead of restored from a saved copy, which keeps a line
      // setting changed during the delay.
      IoOut(port.base + Lcr, IoIn(port.base + Lcr) & ~LcrBreak);
      Sti();
      break;
    case PortControlFunction::TakeReceived:
      regs.cx =
          TakeBack(RingView{port.rxSegment, port.rxStart, port.rxEnd, &port.rxRead, &port.rxCount},
                   regs.cx, FarPtr{regs.es, regs.di});
      break;
    case PortControlFunction::TakeUnsent:
      regs.cx =
          TakeBack(RingView{port.txSegment, port.txStart, port.txEnd, &port.txRead, &port.txCount},
                   regs.cx, FarPtr{regs.es, regs.di});
      break;
    case PortControlFunction::SetEventHandler:
      // Address, data segment and registered bit change as one step. An event arriving between
      // them could call the new handler with the old data segment.
      Cli();
      e.eventHandler = FarPtr{regs.es, regs.di};
      e.eventDataSegment = regs.cx;
      if (e.eventHandler.IsNull()) {
        // Clears the registered bit, after which DeliverEvent turns to the secondary interrupt if
        // one is set.
        e.eventByte = 0;
      } else {
        e.eventByte |= kEventHandlerRegistered;
      }
      Sti();
      break;
    case PortControlFunction::MoveInterrupts:
      // CL is the service interrupt and CH the secondary one; 0 in either leaves that one
      // unhooked.
      SetDriverInterrupts(regs.cl, regs.ch);
      // The program-level operations and a later SerialInstall follow the
      // move; otherwise they would go on issuing the old number, whose
      // holder is no longer the driver.
      ServiceNumber = regs.cl;
      SecondaryInterrupt = regs.ch;
      break;
  }
}

}  // namespace lirvax
