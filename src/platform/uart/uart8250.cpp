// The four 8250 models: registers, interrupt identification, the transmit
// and receive clocks, modem lines, and the backend each UART's line goes to.
//
// Shape: every UART keeps its raw register bytes in one record; after every
// change of state UpdateInterrupt recomputes the identification register and
// drives the IRQ line, gated by OUT2. Each register access first brings the
// model up to ClockNowNs() (frames that ended, characters due), so a loop
// that reads the line status sees THR-empty come; the host's catch-up
// (service) also reads the backend and its modem lines.
//
// Transmit: a holding register and a shift register. A character enters the
// shift register at the later of its THR write and the end of the previous
// frame, never earlier, and is handed to the backend then (the host byte of
// its frame); its frame ends Tc later. When the backend takes nothing, the
// shift register holds the character (TEMT 0) and the frame starts when a
// retry succeeds. TEMT also waits until the backend's output queue is empty.
// Over a backend the host watches through fds the bytes of the frames that
// start go out in batches (see kBatchMaxFrames), and the host may sleep past
// frame ends and step through them afterwards.
// In loopback the character goes to the UART's own receiver at its frame end
// and the line stays at mark; what the line sends meanwhile is not read
// until loopback ends.
//
// Receive: bytes read from the backend wait in a host buffer (64 Ki
// characters). The head enters the receive register only while it is empty,
// and at most one per Tc: character k is due at the later of its arrival
// and one frame after character k-1 was due. The characters of one read
// arrived since the previous read, a frame apart up to the read's time (so
// after a late read the older ones are due at once). A service therefore
// moves one character; reading the receive register then pulls the next one at
// once if it is already due, so an interrupt handler that loops until the
// identification register reports nothing pending takes every character
// whose frame has ended, one after another, each only after the previous one
// was read. A full host buffer stops reading the backend (and leaves its
// input out of the idle sleep), so what comes next waits in the host's own
// queues, and a peer that writes faster than the line rate (a pty, TCP) is
// held back instead of losing data.
//
// Departures from the chip, on purpose: nothing is ever overrun in the
// receive register (the host buffers instead, because the model cannot run
// the handler asynchronously); the line and modem status registers are read
// only (the 8250's test writes are ignored); the divisor latch starts at 12
// (9600 baud), which the chip leaves undefined.
#include "platform/uart/uart8250.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/line/line_address.h"
#include "platform/uart/uart8250_registers.h"
#include "platform/uart/uart_framing.h"

namespace lirvax {

namespace {

// The registers the model claims on the bus, RBR to MSR: the 8250 has no
// scratch register.
inline constexpr uint16_t kRegisterCount = Msr + 1;

// Backends report line errors and modem lines in the chip's own positions,
// so the model takes them in as they come.
static_assert(kLineOverrun == LsrOe && kLineParity == LsrPe && kLineFraming == LsrFe &&
              kLineBreak == LsrBi);
static_assert(kLineCts == MsrCts && kLineDsr == MsrDsr && kLineRi == MsrRi && kLineDcd == MsrDcd);

// What an absent UART (or an empty slot) reads.
inline constexpr uint8_t kAbsent = 0xFF;

inline constexpr size_t kRxBufferLimit = 64 * 1024;
inline constexpr int kReadChunk = 256;
// A held character is retried this often at the latest; a backend that can
// tell when it takes output again wakes the idle sleep sooner through its
// fds. (Retrying every frame time would wake the host thousands of times a
// second at high rates while the other side is away.)
inline constexpr uint64_t kHeldRetryNs = 10'000'000;
// How many chunks one service reads at most, so a flooding backend cannot
// hold the program in one catch-up.
inline constexpr int kReadChunksPerService = 16;
// The modem lines of a backend the host looks at through fds are asked
// (system calls) at most this often while the program is busy, and at
// least this often while it sleeps. A backend keeps the changes in between
// (kernel counters, notifications), so the delta bits still come; a backend
// without fds (in-process) is asked at every service.
inline constexpr uint64_t kModemPollBusyNs = 1'000'000;
inline constexpr uint64_t kModemPollIdleNs = 10'000'000;
// Batching: while the transmit interrupt keeps the holding register fed, the
// host may sleep past a frame end and step through the frames afterwards
// (HostDevice::stepTo); the bytes of those frames go to the backend in one
// write. The window grows (1, 2, 4, 8, 13 frames, never beyond 3 ms) after every
// kBatchGrowFrames frames that found the holding register full, and falls
// back to one frame for kBatchHoldOffNs when the line ran dry inside a batch
// (the program's ring could not feed that far). Only backends the host
// watches through fds are batched; the in-process peer keeps one frame.
// A transmit batch is at most kTxBatchMaxFrames: with the bound below, a
// batch of 15 would leave a host that wakes a little late unable to hand
// over the frames that passed, and the line would fall behind its rate.
inline constexpr int kBatchMaxFrames = 16;
inline constexpr int kTxBatchMaxFrames = 13;
inline constexpr uint64_t kBatchMaxNs = 3'000'000;
// Received characters are handed to the program up to this much later.
inline constexpr uint64_t kRxBatchMaxNs = 2'000'000;
// The line is never handed a byte while this many it was handed are still
// unsent (by the estimate of one frame a byte): with the holding register,
// a device that drops CTS, or sends XOFF, gets at most a FIFO's worth (16
// characters) more, however late the host wakes and however many frame
// ends it then steps through at once. A frame that would go over it waits
// as a held frame does, until the line has room.
inline constexpr size_t kLineAheadLimit = 15;
// A line whose device nothing listens to (the program does not stop on its
// signals: HostSetPortLineFlowControlled) has no such bound, and its batches
// grow further (fewer wake-ups and writes at the same rate), up to
// kFreeBatchMaxFrames or kFreeBatchMaxNs.
inline constexpr int kFreeBatchMaxFrames = 64;
inline constexpr uint64_t kFreeBatchMaxNs = 8'000'000;
inline constexpr int kBatchGrowFrames = 16;
inline constexpr uint64_t kBatchHoldOffNs = 1'000'000'000;

struct PortInfo {
  uint16_t base;
  int irq;
};
inline constexpr std::array<PortInfo, kComPorts> kPorts = {PortInfo{0x3F8, 4}, PortInfo{0x2F8, 3},
                                                           PortInfo{0x3E8, 4}, PortInfo{0x2E8, 3}};

// The registers as the chip holds them, with their reset values.
struct UartRegisters {
  uint8_t rbr = 0;
  uint8_t thr = 0;
  uint8_t tsr = 0;  // the host byte of the character in the shift register
  uint8_t ier = 0;
  uint8_t iir = IirNoInterrupt;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t lsr = LsrThre | LsrTemt;
  uint8_t msr = 0;  // lines are filled from the inputs at attach
  uint8_t dll = 12;
  uint8_t dlm = 0;
  bool thrFull = false;
  bool tsrFull = false;
  bool thrIpending = false;  // THR-empty interrupt armed
};

struct RxEntry {
  uint64_t arrivalNs = 0;
  LineInput input;
};

// The chip and its clocks as the program sees them, with their power-on
// values: the registers, the transmit and receive clocks, the host's receive
// buffer, what the looks at the backend's fds found, the batching and its
// estimate of the line, the modem inputs and what was pushed to the
// backend. A reset is one assignment of a fresh record.
struct UartChip {
  UartRegisters regs;
  // Transmit clock.
  uint64_t thrWrittenNs = 0;
  uint64_t txFrameEndNs = 0;  // end of the frame in the shift register (when started)
  uint64_t txLastEndNs = 0;   // end of the previous frame
  bool txHeld = false;        // shift register loaded, backend has not taken it yet
  bool txLooped = false;      // the frame in the shift register goes to our own receiver
  // Receive clock and host buffer.
  std::deque<RxEntry> rx;
  uint64_t rxLastDueNs = 0;
  bool rxHaveLast = false;
  uint64_t rxLastReadNs = 0;  // when the backend was last read
  // What the host's looks at the backend's fds found. A backend that gave
  // fds is read only when they reported input (or the last read filled its
  // chunk, so more may wait), and a held character is retried only when
  // they reported room (or the held-retry time came); one that gave none is
  // asked at every service.
  int watchedFds = 0;
  bool inputReady = true;
  bool outputReady = false;
  uint64_t txRetryNs = 0;
  uint64_t modemPolledNs = 0;
  // A transmitter that is empty but whose bytes still wait in the host's
  // output queue is looked at again then (0: not waiting).
  uint64_t drainCheckNs = 0;
  // Batching: frames started while the host steps go to txBatch and are
  // written when the catch-up reaches the present.
  bool stepping = false;
  std::vector<uint8_t> txBatch;
  uint64_t txBatchSinceNs = 0;  // when its oldest byte's frame started
  bool txStuck = false;         // the backend did not take all of it
  int batchFrames = 1;
  int batchGoodFrames = 0;
  uint64_t batchHoldOffNs = 0;
  uint64_t batchEndNs = 0;  // the latest frame end the last sleep let pass
  // When the line will have sent every byte handed to the backend, at one
  // frame a byte from each write on (clock time): what it has not sent yet
  // is what a device that stops us would still get.
  uint64_t lineSentByNs = 0;
  // Whether the program stops sending on the device's signals, so that the
  // bound above holds (until it says otherwise, it does).
  bool flowControlled = true;
  // Modem inputs as last seen (MSR line positions).
  uint8_t inputs = 0;
  // A line connected for a port's open keeps its input in the host until
  // the driver writes IER, the open's step after its clearing reads of
  // LSR, IIR and RBR: what a device sends the moment the line connects
  // (a TCP peer) is its first character, not stale data to discard.
  bool inputHeldForOpen = false;
  // What has been pushed to the backend.
  bool pushedFormatValid = false;
  LineFormat pushedFormat;
  bool pushedDtr = false;
  bool pushedRts = false;
  bool pushedBreak = false;
};

// A UART: its chip, and what outlives a reset of the chip (the port's
// place on the bus, its backend and the counts callers compare).
struct Uart : UartChip {
  int com = 0;
  uint16_t base = 0;
  int irq = 0;
  LineBackend* backend = nullptr;
  bool attached = false;
  std::string attachError;
  // Times the backend reported the line gone (a read or write of -1),
  // since the UART was installed; never reset, so callers compare counts.
  uint32_t lineLosses = 0;
  // Host and bus registration.
  bool installed = false;
  int hostHandle = -1;
  bool irqLine = false;
  uint64_t activity = 0;  // bumped by everything the host should count as activity
};

struct UartState {
  std::array<Uart, kComPorts> uarts;
};

UartState& State() {
  static UartState state;
  return state;
}

Uart* UartAtBase(uint16_t base) {
  for (Uart& u : State().uarts)
    if (u.base == base && u.installed) return &u;
  return nullptr;
}

uint16_t Divisor(const Uart& u) {
  return static_cast<uint16_t>(u.regs.dll | (u.regs.dlm << 8));
}
uint64_t FrameNs(const Uart& u) {
  return FrameTimeNs(u.regs.lcr, Divisor(u));
}
bool Loopback(const Uart& u) {
  return (u.regs.mcr & McrLoop) != 0;
}

// --- the interrupt output ---

void DriveIrq(int irq) {
  bool level = false;
  for (const Uart& u : State().uarts)
    if (u.installed && u.irq == irq && u.irqLine) level = true;
  PicSetLine(irq, level);
}

void UpdateInterrupt(Uart& u) {
  UartRegisters& r = u.regs;
  uint8_t iir = IirNoInterrupt;
  if ((r.ier & IerElsi) && (r.lsr & LsrErrors))
    iir = IirLineStatus;
  else if ((r.ier & IerErbfi) && (r.lsr & LsrDr))
    iir = IirReceivedData;
  else if ((r.ier & IerEtbei) && r.thrIpending)
    iir = IirThre;
  else if ((r.ier & IerEdssi) && (r.msr & MsrDeltas))
    iir = IirModemStatus;
  r.iir = iir;
  // OUT2 gates the chip's interrupt output onto the bus (it is tri-stated
  // otherwise), in loopback too.
  bool line = u.attached && !(iir & IirNoInterrupt) && (r.mcr & McrOut2);
  if (line != u.irqLine) {
    u.irqLine = line;
    DriveIrq(u.irq);
  }
}

// --- backend pushes ---

void PushFormat(Uart& u, bool force) {
  if (!u.attached || u.backend == nullptr || (u.regs.lcr & LcrDlab)) return;
  LineFormat format = HostFormat(u.regs.lcr, Divisor(u));
  bool same = u.pushedFormatValid && format == u.pushedFormat;
  if (same && !force) return;
  u.pushedFormat = format;
  u.pushedFormatValid = true;
  // A refused format leaves the host line as it was; the model goes on with
  // its own timing and framing, which is what the program sees.
  if (u.backend->setFormat) (void)u.backend->setFormat(u.backend->context, format);
}

void PushOutputs(Uart& u, bool force) {
  if (!u.attached || u.backend == nullptr) return;
  // In loopback the outputs are disconnected from the line (inactive) and
  // the line is held at mark, so no break reaches it either.
  bool loop = Loopback(u);
  bool dtr = !loop && (u.regs.mcr & McrDtr);
  bool rts = !loop && (u.regs.mcr & McrRts);
  bool brk = !loop && (u.regs.lcr & LcrBreak);
  if (force || dtr != u.pushedDtr || rts != u.pushedRts) {
    u.pushedDtr = dtr;
    u.pushedRts = rts;
    if (u.backend->setModemControl) u.backend->setModemControl(u.backend->context, dtr, rts);
  }
  if (force || brk != u.pushedBreak) {
    u.pushedBreak = brk;
    if (u.backend->setBreak) u.backend->setBreak(u.backend->context, brk);
  }
}

// --- modem status ---

// Takes new input levels (and lines that pulsed) into the MSR with their
// delta bits: CTS, DSR and DCD on any change, TERI only when RI went from
// on to off (a pulse always contains that fall).
void ApplyInputs(Uart& u, uint8_t levels, uint8_t pulses) {
  levels &= MsrLines;
  pulses &= MsrLines;
  uint8_t changed = static_cast<uint8_t>((u.inputs ^ levels) | pulses);
  uint8_t deltas = 0;
  if (changed & MsrCts) deltas |= MsrDcts;
  if (changed & MsrDsr) deltas |= MsrDdsr;
  if (changed & MsrDcd) deltas |= MsrDdcd;
  bool riFell = (u.inputs & MsrRi) && !(levels & MsrRi);
  if (riFell || (pulses & MsrRi)) deltas |= MsrTeri;
  if (deltas) ++u.activity;
  u.inputs = levels;
  u.regs.msr = static_cast<uint8_t>((u.regs.msr & MsrDeltas) | deltas | levels);
}

uint8_t LoopbackInputs(const Uart& u) {
  uint8_t m = u.regs.mcr;
  uint8_t levels = 0;
  if (m & McrRts) levels |= MsrCts;
  if (m & McrDtr) levels |= MsrDsr;
  if (m & McrOut1) levels |= MsrRi;
  if (m & McrOut2) levels |= MsrDcd;
  return levels;
}

void PollModemLines(Uart& u) {
  if (!u.attached || Loopback(u) || u.backend == nullptr || u.backend->modemState == nullptr)
    return;
  LineModemState state = u.backend->modemState(u.backend->context);
  ApplyInputs(u, state.lines, state.pulses);
  // Input that came in with the lines (a device server's notifications
  // come between the data) is read at the next service.
  if (state.inputWaiting) u.inputReady = true;
}

// The modem lines as the service and MSR reads ask for them: a backend the
// host watches through fds at most once per kModemPollBusyNs of the clock
// (each ask is a system call; the backend keeps what changed meanwhile for
// the delta bits), an in-process one every time. deviceNowNs is the time
// the caller works at, the clock's own unless the host is stepping.
void PollModemLinesIfDue(Uart& u, uint64_t deviceNowNs) {
  uint64_t now = HostDeviceStepping() ? ClockNowNs() : deviceNowNs;
  if (u.watchedFds > 0 && now >= u.modemPolledNs && now - u.modemPolledNs < kModemPollBusyNs)
    return;
  u.modemPolledNs = now;
  PollModemLines(u);
}

// --- receive ---

bool RxFull(const Uart& u) {
  return u.rx.size() >= kRxBufferLimit;
}

// The line's input is left where it is while the host buffer is full, and
// in loopback, where the receiver hears only our own transmitter (the line
// brings it afterwards, so nothing is lost).
bool InputPaused(const Uart& u) {
  return RxFull(u) || Loopback(u) || u.inputHeldForOpen;
}

// Backend input never finds the buffer full (ReadBackend reads only what
// fits); only our own looped-back frames can, when the program reads none
// of them, and then the last character held carries an overrun.
void RxPush(Uart& u, uint64_t arrivalNs, LineInput input) {
  ++u.activity;
  if (RxFull(u)) {
    u.rx.back().input.errors |= kLineOverrun;
    return;
  }
  u.rx.push_back(RxEntry{arrivalNs, input});
}

// Moves the head of the host buffer into an empty receive register when
// its time has come.
void RxDeliver(Uart& u, uint64_t nowNs) {
  if ((u.regs.lsr & LsrDr) || u.rx.empty()) return;
  uint64_t due = u.rx.front().arrivalNs;
  if (u.rxHaveLast && u.rxLastDueNs + FrameNs(u) > due) due = u.rxLastDueNs + FrameNs(u);
  if (nowNs < due) return;
  LineInput in = DecodeHostByte(u.regs.lcr, u.rx.front().input);
  u.rx.pop_front();
  u.rxLastDueNs = due;
  u.rxHaveLast = true;
  u.regs.rbr = in.value;
  u.regs.lsr |= static_cast<uint8_t>(LsrDr | (in.errors & LsrErrors));
  ++u.activity;
}

void ReadBackendChunks(Uart& u, uint64_t nowNs) {
  LineInput chunk[kReadChunk];
  for (int round = 0; round < kReadChunksPerService; ++round) {
    size_t room = kRxBufferLimit - std::min(u.rx.size(), kRxBufferLimit);
    if (room == 0) return;
    int want = room < static_cast<size_t>(kReadChunk) ? static_cast<int>(room) : kReadChunk;
    int got = u.backend->read(u.backend->context, chunk, want);
    // A read that filled its chunk may have left more behind.
    if (got == want) u.inputReady = true;
    if (got < 0) {
      // The line vanished: the receiver sees a break and the other side's
      // lines drop; the backend reopens by itself.
      ++u.lineLosses;
      RxPush(u, nowNs, LineInput{0, kLineBreak});
      ApplyInputs(u, static_cast<uint8_t>(u.inputs & ~(MsrCts | MsrDsr | MsrDcd)), 0);
      return;
    }
    for (int i = 0; i < got; ++i) RxPush(u, nowNs, chunk[i]);
    if (got < want) return;
  }
}

// What one read brings arrived since the previous read: on a line that runs
// at its rate the last of it by now, the one before a frame earlier, and so
// on. Each is stamped so (never before the previous read), so that a
// service that comes late hands over at once every character whose frame
// has ended, instead of spreading them over the frames to come, where they
// would stay behind every newer one for as long as the line keeps busy.
void StampArrivals(Uart& u, size_t count, uint64_t nowNs) {
  uint64_t tc = FrameNs(u);
  uint64_t floor = u.rxLastReadNs;
  uint64_t at = nowNs;
  for (size_t i = 0; i < count; ++i) {
    RxEntry& e = u.rx[u.rx.size() - 1 - i];
    e.arrivalNs = at > floor ? at : floor;
    at = at > tc ? at - tc : 0;
  }
}

void ReadBackend(Uart& u, uint64_t nowNs) {
  if (u.backend == nullptr || u.backend->read == nullptr) return;
  size_t held = u.rx.size();
  ReadBackendChunks(u, nowNs);
  StampArrivals(u, u.rx.size() - held, nowNs);
  if (nowNs > u.rxLastReadNs) u.rxLastReadNs = nowNs;
}

// --- transmit ---

// Whether the host may sleep past this UART's frame ends and step through
// them afterwards, and its bytes go to the backend in batches.
bool Batched(const Uart& u) {
  return u.watchedFds > 0 && !Loopback(u);
}

// What the line has been handed and not sent yet, by the estimate.
size_t UnsentOnLine(const Uart& u, uint64_t nowNs) {
  if (u.lineSentByNs <= nowNs) return 0;
  uint64_t tc = std::max<uint64_t>(FrameNs(u), 1);
  return static_cast<size_t>((u.lineSentByNs - nowNs + tc - 1) / tc);
}

// The backend took count bytes now: the line sends them after what it
// still has, one a frame.
void NoteHandedToLine(Uart& u, int count) {
  uint64_t now = ClockNowNs();
  u.lineSentByNs = std::max(u.lineSentByNs, now) + static_cast<uint64_t>(count) * FrameNs(u);
}

int TxBatchMaxFrames(const Uart& u) {
  return u.flowControlled ? kTxBatchMaxFrames : kFreeBatchMaxFrames;
}
uint64_t TxBatchMaxNs(const Uart& u) {
  return u.flowControlled ? kBatchMaxNs : kFreeBatchMaxNs;
}

void UpdateTxStatus(Uart& u) {
  UartRegisters& r = u.regs;
  r.lsr &= static_cast<uint8_t>(~(LsrThre | LsrTemt));
  if (!r.thrFull) r.lsr |= LsrThre;
  if (!r.thrFull && !r.tsrFull) r.lsr |= LsrTemt;
}

// Writes the bytes held back for a batch; returns true when none is left.
// What the backend does not take now waits, in order, for a retry, and
// holds the next frame back meanwhile.
bool FlushTxBatch(Uart& u) {
  if (u.txBatch.empty()) return true;
  if (u.backend == nullptr || u.backend->write == nullptr) {
    u.txBatch.clear();
    u.txStuck = false;
    return true;
  }
  int took =
      u.backend->write(u.backend->context, u.txBatch.data(), static_cast<int>(u.txBatch.size()));
  if (took < 0) {
    ++u.lineLosses;
    u.txBatch.clear();  // the line vanished: the wire swallows it
    u.txStuck = false;
    return true;
  }
  NoteHandedToLine(u, took);
  u.txBatch.erase(u.txBatch.begin(), u.txBatch.begin() + took);
  u.txStuck = !u.txBatch.empty();
  if (u.txStuck) u.txRetryNs = ClockNowNs() + kHeldRetryNs;
  return !u.txStuck;
}

// Hands the shift register's byte to the line when its frame starts; over
// a batched line it joins the batch, written when the host goes to sleep or
// the batch is TxBatchMaxNs old. Returns false when the backend takes
// nothing now (a batch it did not take holds the frame back too). A
// vanished line swallows it (as a wire with nothing at its end would).
bool TxHandOver(Uart& u) {
  u.txLooped = Loopback(u);
  if (u.txLooped || u.backend == nullptr || u.backend->write == nullptr) return true;
  if (u.txStuck && !FlushTxBatch(u)) return false;
  if (Batched(u)) {
    if (u.flowControlled) {
      uint64_t now = ClockNowNs();
      if (UnsentOnLine(u, now) + u.txBatch.size() >= kLineAheadLimit) {
        // The line has a FIFO's worth: what waits goes now, and this frame
        // waits until the line has room for it.
        if (!FlushTxBatch(u)) return false;
        if (UnsentOnLine(u, now) >= kLineAheadLimit) {
          u.txRetryNs = u.lineSentByNs - (kLineAheadLimit - 1) * FrameNs(u);
          return false;
        }
      }
    }
    if (u.txBatch.empty()) u.txBatchSinceNs = HostDeviceNowNs();
    u.txBatch.push_back(u.regs.tsr);
    return true;
  }
  if (!FlushTxBatch(u)) return false;
  int took = u.backend->write(u.backend->context, &u.regs.tsr, 1);
  if (took == 0) u.txRetryNs = ClockNowNs() + kHeldRetryNs;
  if (took > 0) NoteHandedToLine(u, took);
  return took != 0;
}

// Counts a frame end towards the batching window: the holding register was
// full (the program's ring feeds the line) or the line goes idle.
void NoteFrameEnd(Uart& u, uint64_t atNs) {
  if (u.regs.thrFull) {
    if (++u.batchGoodFrames >= kBatchGrowFrames && atNs >= u.batchHoldOffNs) {
      u.batchFrames = std::min(TxBatchMaxFrames(u), u.batchFrames * 2);
      u.batchGoodFrames = 0;
    }
    return;
  }
  u.batchGoodFrames = 0;
  // Dry inside the window the sleep was planned for: the ring could not
  // feed it. A host that woke later than planned (a busy machine) is not
  // the ring's fault.
  if (u.stepping && atNs <= u.batchEndNs) {
    u.batchFrames = 1;
    u.batchHoldOffNs = atNs + kBatchHoldOffNs;
  }
}

// A held character is offered again only when the backend can have room:
// its fds reported it, the held-retry time came, or it has no fds to tell.
bool TxRetryDue(const Uart& u, uint64_t nowNs) {
  return u.watchedFds == 0 || u.outputReady || nowNs >= u.txRetryNs || Loopback(u);
}

// Only a frame that starts counts as activity: a retry the backend refuses
// again changed nothing, and counting it would keep the host from its idle
// sleep for as long as the other side takes nothing.
void TxStartFrame(Uart& u, uint64_t startNs) {
  if (TxHandOver(u)) {
    u.txHeld = false;
    u.txFrameEndNs = startNs + FrameNs(u);
    ++u.activity;
  } else {
    u.txHeld = true;
  }
}

void AdvanceTx(Uart& u, uint64_t nowNs) {
  UartRegisters& r = u.regs;
  for (;;) {
    if (r.tsrFull && u.txHeld) {
      if (!TxRetryDue(u, nowNs)) break;
      u.outputReady = false;
      TxStartFrame(u, nowNs);
      if (u.txHeld) break;
      continue;
    }
    if (r.tsrFull) {
      if (nowNs < u.txFrameEndNs) break;
      r.tsrFull = false;
      u.txLastEndNs = u.txFrameEndNs;
      NoteFrameEnd(u, u.txFrameEndNs);
      if (u.txLooped) RxPush(u, u.txFrameEndNs, LineInput{r.tsr, 0});
      continue;
    }
    if (r.thrFull) {
      uint64_t start = u.thrWrittenNs > u.txLastEndNs ? u.thrWrittenNs : u.txLastEndNs;
      r.tsr = EncodeHostByte(r.lcr, r.thr);
      r.thrFull = false;
      r.tsrFull = true;
      r.thrIpending = true;
      ++u.activity;  // THR empty again, whether or not the frame can start
      TxStartFrame(u, start);
      continue;
    }
    break;
  }
  UpdateTxStatus(u);
}

// Brings the model to nowNs without touching the backend's input.
void Advance(Uart& u, uint64_t nowNs) {
  AdvanceTx(u, nowNs);
  RxDeliver(u, nowNs);
  UpdateInterrupt(u);
}

// --- registers ---

uint8_t ReadRegister(Uart& u, uint16_t offset) {
  UartRegisters& r = u.regs;
  uint64_t now = HostDeviceNowNs();
  Advance(u, now);
  uint8_t value = kAbsent;
  switch (offset) {
    case Rbr:
      if (r.lcr & LcrDlab) return r.dll;
      value = r.rbr;
      r.lsr &= static_cast<uint8_t>(~LsrDr);
      RxDeliver(u, now);
      break;
    case Ier:
      return (r.lcr & LcrDlab) ? r.dlm : r.ier;
    case Iir:
      value = r.iir;
      if (value == IirThre) r.thrIpending = false;
      break;
    case Lcr:
      return r.lcr;
    case Mcr:
      return r.mcr;
    case Lsr: {
      value = r.lsr;
      int queued = 0;
      if ((value & LsrTemt) && u.backend != nullptr && u.backend->outputQueued != nullptr &&
          !Loopback(u))
        queued = u.backend->outputQueued(u.backend->context);
      if (!u.txBatch.empty()) value &= static_cast<uint8_t>(~LsrTemt);
      if (queued > 0) {
        value &= static_cast<uint8_t>(~LsrTemt);
        // The queue drains at the line's rate: a loop that waits for TEMT
        // is woken when it should be empty.
        u.drainCheckNs = now + static_cast<uint64_t>(queued) * FrameNs(u);
      }
      r.lsr &= static_cast<uint8_t>(~LsrErrors);
      break;
    }
    case Msr:
      PollModemLinesIfDue(u, now);
      value = r.msr;
      r.msr &= MsrLines;
      break;
    default:
      return kAbsent;
  }
  UpdateInterrupt(u);
  return value;
}

void WriteRegister(Uart& u, uint16_t offset, uint8_t value) {
  UartRegisters& r = u.regs;
  uint64_t now = HostDeviceNowNs();
  Advance(u, now);
  switch (offset) {
    case Thr:
      if (r.lcr & LcrDlab) {
        r.dll = value;
        return;
      }
      // Only the word length's bits are sent.
      r.thr = value & LcrDataMask(r.lcr);
      r.thrFull = true;
      r.thrIpending = false;
      u.thrWrittenNs = now;
      AdvanceTx(u, now);
      break;
    case Ier: {
      if (r.lcr & LcrDlab) {
        r.dlm = value;
        return;
      }
      uint8_t old = r.ier;
      r.ier = value & IerMask;
      u.inputHeldForOpen = false;
      // Enabling the THR-empty interrupt while the holding register is
      // empty raises it again (on the edge only, as later chips and the
      // drivers written for them expect).
      if (!(old & IerEtbei) && (r.ier & IerEtbei) && !r.thrFull) r.thrIpending = true;
      break;
    }
    case Lcr:
      r.lcr = value;
      PushFormat(u, false);
      PushOutputs(u, false);
      break;
    case Mcr: {
      bool wasLoop = Loopback(u);
      r.mcr = value & McrMask;
      PushOutputs(u, false);
      if (Loopback(u))
        ApplyInputs(u, LoopbackInputs(u), 0);
      else if (wasLoop)
        PollModemLines(u);
      break;
    }
    default:
      // LSR and MSR test writes and the IIR are not modelled.
      return;
  }
  UpdateInterrupt(u);
}

uint8_t UartIn(void* context, uint16_t port) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached) return kAbsent;
  return ReadRegister(u, static_cast<uint16_t>(port - u.base));
}

void UartOut(void* context, uint16_t port, uint8_t value) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached) return;
  WriteRegister(u, static_cast<uint16_t>(port - u.base), value);
}

// --- host device ---

bool UartService(void* context, uint64_t nowNs) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached) return false;
  uint64_t before = u.activity;
  bool watched = u.watchedFds > 0;
  // While the host steps through passed frame ends, nowNs is the time of
  // the last step.
  if (!HostDeviceStepping()) u.stepping = false;
  // A batch goes out when the host sleeps; a program that does not sleep
  // has it written once it is a batch old, and a batch the backend did not
  // take is offered again when it can go.
  if (!u.txBatch.empty() &&
      (u.txStuck ? TxRetryDue(u, nowNs) : nowNs >= u.txBatchSinceNs + TxBatchMaxNs(u))) {
    u.outputReady = false;
    FlushTxBatch(u);
  }
  PollModemLinesIfDue(u, nowNs);
  if (!InputPaused(u) && (!watched || u.inputReady)) {
    u.inputReady = false;
    ReadBackend(u, nowNs);
  }
  if (u.drainCheckNs != 0 && nowNs >= u.drainCheckNs) u.drainCheckNs = 0;
  Advance(u, nowNs);
  return u.activity != before;
}

uint64_t UartNextDeadline(void* context) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached) return UINT64_MAX;
  uint64_t deadline = UINT64_MAX;
  if (u.regs.tsrFull) {
    deadline = u.txHeld ? u.txRetryNs : u.txFrameEndNs;
    if (!u.txHeld && Batched(u)) {
      uint64_t window = static_cast<uint64_t>(u.batchFrames - 1) * FrameNs(u);
      deadline += std::min(window, TxBatchMaxNs(u));
      u.batchEndNs = deadline;
    }
  }
  if (!u.txBatch.empty())
    deadline = std::min(deadline, u.txStuck ? u.txRetryNs : u.txBatchSinceNs + TxBatchMaxNs(u));
  if (!Loopback(u) && u.backend != nullptr && u.backend->modemState != nullptr)
    deadline = std::min(deadline, u.modemPolledNs + kModemPollIdleNs);
  if (u.drainCheckNs != 0) deadline = std::min(deadline, u.drainCheckNs);
  if (!(u.regs.lsr & LsrDr) && !u.rx.empty()) {
    uint64_t due = u.rx.front().arrivalNs;
    if (u.rxHaveLast && u.rxLastDueNs + FrameNs(u) > due) due = u.rxLastDueNs + FrameNs(u);
    // Received characters wait in the host's buffer: a service that comes a
    // batch later hands the handler every one that became due meanwhile,
    // each in its turn (reading RBR pulls the next due one).
    if (Batched(u))
      due += std::min(static_cast<uint64_t>(kBatchMaxFrames - 1) * FrameNs(u), kRxBatchMaxNs);
    if (due < deadline) deadline = due;
  }
  if (u.backend != nullptr && u.backend->nextDeadlineNs != nullptr)
    deadline = std::min(deadline, u.backend->nextDeadlineNs(u.backend->context));
  return deadline;
}

int UartPollFds(void* context, pollfd* out, int max) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached || u.backend == nullptr || u.backend->pollFds == nullptr) {
    u.watchedFds = 0;
    return 0;
  }
  int count = u.backend->pollFds(u.backend->context, out, max);
  u.watchedFds = count;
  if (InputPaused(u)) {
    // Input the model will not read yet must not wake the sleep; an fd
    // left with nothing to wait for is switched off (poll skips it).
    for (int i = 0; i < count; ++i) {
      out[i].events = static_cast<short>(out[i].events & ~POLLIN);
      if (out[i].events == 0) out[i].fd = -1;
    }
  }
  return count;
}

// The host is about to sleep: what waits for a batch goes out now.
void UartBeforeSleep(void* context) {
  Uart& u = *static_cast<Uart*>(context);
  if (u.attached && !u.txStuck) FlushTxBatch(u);
}

uint64_t UartStepDue(void* context) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached || !u.regs.tsrFull || u.txHeld || !Batched(u)) return UINT64_MAX;
  return u.txFrameEndNs;
}

// One step of a catch-up through frames that passed: the first asks for
// the modem lines, so that a CTS drop during the sleep reaches the driver
// before it loads another character.
void UartStepTo(void* context, uint64_t atNs) {
  Uart& u = *static_cast<Uart*>(context);
  if (!u.attached) return;
  if (!u.stepping) {
    u.stepping = true;
    u.modemPolledNs = ClockNowNs();
    PollModemLines(u);
  }
  Advance(u, atNs);
}

void UartFdsPolled(void* context, const pollfd* fds, int count) {
  Uart& u = *static_cast<Uart*>(context);
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents & (POLLIN | POLLPRI | POLLHUP | POLLERR | POLLNVAL)) u.inputReady = true;
    if (fds[i].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) u.outputReady = true;
  }
}

// --- lifecycle ---

// Power-on state of the chip and of its clocks, keeping the backend.
void ResetChip(Uart& u) {
  const uint64_t now = ClockNowNs();
  static_cast<UartChip&>(u) = UartChip{.rxLastReadNs = now, .modemPolledNs = now};
}

std::string AddressText(const LineAddress& address) {
  switch (address.kind) {
    case LineKind::Device:
      return address.path;
    case LineKind::Rfc2217:
      return "rfc2217:" + address.host + ":" + std::to_string(address.port);
    case LineKind::Tcp:
      return "tcp:" + address.host + ":" + std::to_string(address.port);
    case LineKind::Pty:
      return "pty:" + address.path;
    case LineKind::Loopback:
      return "loopback";
    case LineKind::Machine:
      return "machine:" + address.path;
  }
  return address.path;
}

bool EnsureBackend(Uart& u, std::string& reason) {
  if (u.backend != nullptr) return true;
  LineAddress address;
  std::string why;
  if (!LineAddressFromEnvironment(u.com, address, why)) {
    reason = "LIRVAX_COM" + std::to_string(u.com) + ": " + why;
    return false;
  }
  u.backend = CreateLineBackend(address, why);
  if (u.backend == nullptr) {
    reason = AddressText(address) + ": " + why;
    return false;
  }
  return true;
}

void DetachUart(Uart& u) {
  if (!u.attached) return;
  // What waits for a batch was sent as far as the program can tell.
  FlushTxBatch(u);
  if (u.backend != nullptr && u.backend->close != nullptr) u.backend->close(u.backend->context);
  u.attached = false;
  u.inputHeldForOpen = false;
  ResetChip(u);
  UpdateInterrupt(u);
}

bool AttachUart(Uart& u) {
  if (u.attached) return true;
  std::string reason;
  if (!EnsureBackend(u, reason)) {
    u.attachError = reason;
    return false;
  }
  if (u.backend->open != nullptr && !u.backend->open(u.backend->context, reason)) {
    u.attachError =
        reason.empty() ? "COM" + std::to_string(u.com) + ": cannot open the line" : reason;
    return false;
  }
  u.attachError.clear();
  ResetChip(u);
  u.attached = true;
  PushFormat(u, true);
  PushOutputs(u, true);
  // The lines as they stand now, without delta bits.
  if (u.backend->modemState != nullptr) {
    LineModemState state = u.backend->modemState(u.backend->context);
    u.inputs = state.lines & MsrLines;
    u.regs.msr = u.inputs;
  }
  UpdateInterrupt(u);
  return true;
}

void DropBackend(Uart& u) {
  DetachUart(u);
  DestroyLineBackend(u.backend);
  u.backend = nullptr;
}

// Starts from a fresh record: nothing of a previous installation (its
// line losses, its last attach error) reaches the next. A backend given
// before the installation (UartSetBackend) is kept.
void InstallUart(Uart& u, int com) {
  LineBackend* given = u.backend;
  u = Uart{};
  u.backend = given;
  u.com = com;
  u.base = kPorts[com - 1].base;
  u.irq = kPorts[com - 1].irq;
  ResetChip(u);
  u.installed = true;
  IoClaim(u.base, kRegisterCount, IoDevice{&u, UartIn, UartOut});
  u.hostHandle =
      HostRegisterDevice(HostDevice{&u, UartService, UartNextDeadline, UartPollFds, UartFdsPolled,
                                    UartStepDue, UartStepTo, UartBeforeSleep});
}

void RemoveUart(Uart& u) {
  if (!u.installed) return;
  DropBackend(u);
  IoRelease(u.base, kRegisterCount);
  if (u.hostHandle >= 0) HostUnregisterDevice(u.hostHandle);
  u.hostHandle = -1;
  u.installed = false;
  if (u.irqLine) {
    u.irqLine = false;
    DriveIrq(u.irq);
  }
}

}  // namespace

LineFormat HostFormat(uint8_t lcr, uint16_t divisor) {
  LineFormat format;
  uint32_t d = EffectiveDivisor(divisor);
  format.baud = (kUartClockBaud + d / 2) / d;
  format.wireDataBits = static_cast<uint8_t>(LcrDataBits(lcr));
  if (!(lcr & LcrPen))
    format.wireParity = 'N';
  else if (lcr & LcrStickParity)
    format.wireParity = (lcr & LcrEps) ? 'S' : 'M';
  else
    format.wireParity = (lcr & LcrEps) ? 'E' : 'O';
  if (UsesSoftwareFraming(lcr)) {
    format.dataBits = 8;
    format.parity = 'N';
    // 9 or 10 bits: one stop bit; 11: two.
    format.stopBits = FrameHalfBits(lcr) > 20 ? 2 : 1;
    return format;
  }
  format.dataBits = format.wireDataBits;
  format.parity = format.wireParity;
  format.stopBits = (lcr & LcrStb) ? 2 : 1;
  return format;
}

void UartInstallAll() {
  UartRemoveAll();
  CpuAttachToHost();
  for (int com = 1; com <= kComPorts; ++com) InstallUart(State().uarts[com - 1], com);
}

void UartRemoveAll() {
  for (Uart& u : State().uarts) RemoveUart(u);
}

bool UartAttach(uint16_t base, bool holdInputUntilIer) {
  Uart* u = UartAtBase(base);
  if (u == nullptr) return false;
  const bool wasAttached = u->attached;
  if (!AttachUart(*u)) return false;
  if (!wasAttached) u->inputHeldForOpen = holdInputUntilIer;
  return true;
}

void UartDetach(uint16_t base) {
  if (Uart* u = UartAtBase(base)) DetachUart(*u);
}

std::string UartAttachError(uint16_t base) {
  Uart* u = UartAtBase(base);
  if (u == nullptr) return "no serial port at this address";
  return u->attachError;
}

void UartSetFlowControlled(uint16_t base, bool flowControlled) {
  Uart* u = UartAtBase(base);
  if (u == nullptr || !u->attached) return;
  u->flowControlled = flowControlled;
  // A batch window grown without the bound shrinks back to it at once.
  u->batchFrames = std::min(u->batchFrames, TxBatchMaxFrames(*u));
}

uint32_t UartLineLosses(uint16_t base) {
  const Uart* u = UartAtBase(base);
  return u != nullptr ? u->lineLosses : 0;
}

void UartSetBackend(int com, LineBackend* backend) {
  if (com < 1 || com > kComPorts) {
    DestroyLineBackend(backend);
    return;
  }
  Uart& u = State().uarts[com - 1];
  bool wasAttached = u.attached;
  DropBackend(u);
  u.backend = backend;
  if (wasAttached) AttachUart(u);
}

}  // namespace lirvax
