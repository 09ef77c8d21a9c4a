// The in-process line peer: every backend function works on the LinePeer
// record the test holds.
#include "platform/uart/line_peer.h"

#include <algorithm>

#include "platform/host/clock.h"

namespace lirvax {

namespace {

LinePeer& Peer(void* context) {
  return *static_cast<LinePeer*>(context);
}

// A refusal leaves opens and isOpen as they were, and the reason becomes the UART's attach error.
bool PeerOpen(void* context, std::string& reason) {
  LinePeer& p = Peer(context);
  if (!p.openFailReason.empty()) {
    reason = p.openFailReason;
    return false;
  }
  ++p.opens;
  p.isOpen = true;
  return true;
}

void PeerClose(void* context) {
  LinePeer& p = Peer(context);
  ++p.closes;
  p.isOpen = false;
}

void PeerDestroy(void*) {}

bool PeerSetFormat(void* context, const LineFormat& format) {
  LinePeer& p = Peer(context);
  p.format = format;
  ++p.formatChanges;
  return true;
}

// Takes bytes from the front of data: 3 bytes against an acceptLimit of 1 record one and return 1,
// and the UART offers the rest again. A limit of 0 refuses everything without counting as a lost
// line, as -1 does.
int PeerWrite(void* context, const uint8_t* data, int count) {
  LinePeer& p = Peer(context);
  if (!p.present) return -1;
  int take = p.acceptLimit < 0 ? count : std::min(count, p.acceptLimit);
  uint64_t now = ClockNowNs();
  for (int i = 0; i < take; ++i) {
    p.sent.push_back(data[i]);
    p.sentAtNs.push_back(now);
  }
  return take;
}

int PeerRead(void* context, LineInput* out, int max) {
  LinePeer& p = Peer(context);
  // Reported once: with vanish and present cleared, later reads return 0. The UART counts a loss
  // and receives a break for each read of -1.
  if (p.vanish) {
    p.vanish = false;
    p.present = false;
    return -1;
  }
  if (!p.present) return 0;
  int n = 0;
  while (n < max && !p.toUart.empty()) {
    out[n++] = p.toUart.front();
    p.toUart.pop_front();
  }
  return n;
}

void PeerSetModemControl(void* context, bool dtr, bool rts) {
  LinePeer& p = Peer(context);
  p.dtr = dtr;
  p.rts = rts;
}

void PeerSetBreak(void* context, bool on) {
  LinePeer& p = Peer(context);
  // Counts real switches only, so the UART's forced push of an unchanged level at attach adds
  // nothing.
  if (p.breakOn != on) ++p.breakChanges;
  p.breakOn = on;
}

LineModemState PeerModemState(void* context) {
  LinePeer& p = Peer(context);
  // Pulses set while the line is absent stay pending until it is present again.
  if (!p.present) return LineModemState{0, 0};
  LineModemState state{p.lines, p.pulses};
  p.pulses = 0;
  return state;
}

int PeerOutputQueued(void* context) {
  return Peer(context).outputQueued;
}

int PeerPollFds(void* context, pollfd* out, int max) {
  LinePeer& p = Peer(context);
  // Without an fd the UART services this backend unconditionally and writes frame by frame; with
  // one it may batch.
  if (p.pollFd < 0 || max < 1) return 0;
  out[0] = pollfd{p.pollFd, POLLIN, 0};
  return 1;
}

}  // namespace

LineBackend* CreatePeerBackend(LinePeer* peer) {
  LineBackend* backend = new LineBackend;
  backend->context = peer;
  backend->open = PeerOpen;
  backend->close = PeerClose;
  backend->destroy = PeerDestroy;
  backend->setFormat = PeerSetFormat;
  backend->write = PeerWrite;
  backend->read = PeerRead;
  backend->setModemControl = PeerSetModemControl;
  backend->setBreak = PeerSetBreak;
  backend->modemState = PeerModemState;
  backend->outputQueued = PeerOutputQueued;
  backend->pollFds = PeerPollFds;
  return backend;
}

}  // namespace lirvax
