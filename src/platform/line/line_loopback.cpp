// The loopback plug: what the UART sends comes back as what it receives,
// RTS comes back as CTS, DTR as DSR and DCD, and a break as a break. The
// plug has no host side to wait on; the bytes are there at once and the
// model paces them.
#include <deque>

#include "platform/line/line_common.h"

namespace lirvax {

namespace {

// Bytes the plug holds for the receiver before it refuses more, so a model
// that never reads cannot grow it without bound.
constexpr size_t kLoopbackHold = 65536;

struct LoopbackLine {
  bool opened = false;
  std::deque<LineInput> pending;
  bool dtr = false;
  bool rts = false;
  bool breakOn = false;
  ModemTracker tracker;
};

uint8_t WiredLines(const LoopbackLine& line) {
  return static_cast<uint8_t>((line.rts ? kLineCts : 0) | (line.dtr ? kLineDsr | kLineDcd : 0));
}

bool LoopbackOpen(void* context, std::string& reason) {
  auto& line = *static_cast<LoopbackLine*>(context);
  reason.clear();
  line.opened = true;
  line.tracker.Set(WiredLines(line));
  return true;
}

void LoopbackClose(void* context) {
  auto& line = *static_cast<LoopbackLine*>(context);
  line.opened = false;
  line.pending.clear();
  line.tracker.Reset(0);
}

void LoopbackDestroy(void* context) {
  delete static_cast<LoopbackLine*>(context);
}

bool LoopbackSetFormat(void*, const LineFormat&) {
  return true;
}

int LoopbackWrite(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<LoopbackLine*>(context);
  if (!line.opened) return 0;
  int taken = 0;
  // While the line is held at break, a real plug returns no characters,
  // only the break itself.
  for (; taken < count && line.pending.size() < kLoopbackHold; ++taken)
    if (!line.breakOn) line.pending.push_back(LineInput{data[taken], 0});
  return taken;
}

int LoopbackRead(void* context, LineInput* out, int max) {
  auto& line = *static_cast<LoopbackLine*>(context);
  int n = 0;
  while (n < max && !line.pending.empty()) {
    out[n++] = line.pending.front();
    line.pending.pop_front();
  }
  return n;
}

void LoopbackSetModemControl(void* context, bool dtr, bool rts) {
  auto& line = *static_cast<LoopbackLine*>(context);
  line.dtr = dtr;
  line.rts = rts;
  if (line.opened) line.tracker.Set(WiredLines(line));
}

void LoopbackSetBreak(void* context, bool on) {
  auto& line = *static_cast<LoopbackLine*>(context);
  if (on && !line.breakOn && line.opened && line.pending.size() < kLoopbackHold)
    line.pending.push_back(LineInput{0, kLineBreak});
  line.breakOn = on;
}

LineModemState LoopbackModemState(void* context) {
  return static_cast<LoopbackLine*>(context)->tracker.Take();
}

int LoopbackOutputQueued(void*) {
  return 0;
}

int LoopbackPollFds(void*, pollfd*, int) {
  return 0;
}

}  // namespace

LineBackend* CreateLoopbackBackend() {
  auto* backend = new LineBackend;
  backend->context = new LoopbackLine;
  backend->open = LoopbackOpen;
  backend->close = LoopbackClose;
  backend->destroy = LoopbackDestroy;
  backend->setFormat = LoopbackSetFormat;
  backend->write = LoopbackWrite;
  backend->read = LoopbackRead;
  backend->setModemControl = LoopbackSetModemControl;
  backend->setBreak = LoopbackSetBreak;
  backend->modemState = LoopbackModemState;
  backend->outputQueued = LoopbackOutputQueued;
  backend->pollFds = LoopbackPollFds;
  return backend;
}

}  // namespace lirvax
