// The raw TCP backend: bytes both ways unchanged, no escaping and no line
// settings. It has no modem lines: CTS, DSR and DCD are high while the
// connection is up and low while it is not.
#include "platform/line/line_common.h"
#include "platform/line/line_socket.h"

namespace lirvax {

namespace {

// State behind one backend, passed to the callbacks as their context. opened stays true while the
// connection is lost, so TcpRead can bring it back; TcpClose clears it.
struct TcpLine {
  TcpLink link;
  bool opened = false;
  bool writeHeld = false;
  ModemTracker tracker;
};

void Track(TcpLine& line) {
  line.tracker.Set(line.link.Connected() ? kLinePresentLines : 0);
}

bool TcpOpen(void* context, std::string& reason) {
  auto& line = *static_cast<TcpLine*>(context);
  if (line.opened) return true;
  reason.clear();
  line.tracker.Reset(0);
  if (!line.link.Open(kTcpConnectTimeoutMs, reason)) return false;
  line.opened = true;
  Track(line);
  return true;
}

void TcpClose(void* context) {
  auto& line = *static_cast<TcpLine*>(context);
  line.link.Close();
  line.opened = false;
  line.writeHeld = false;
  line.tracker.Reset(0);
}

void TcpDestroy(void* context) {
  TcpClose(context);
  delete static_cast<TcpLine*>(context);
}

bool TcpSetFormat(void*, const LineFormat&) {
  return true;
}

// Returns 0 while closed and -1 while the connection is lost. A short send, such as 3 of 10 bytes,
// sets writeHeld, and the caller still has the other 7 to send.
int TcpWrite(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<TcpLine*>(context);
  if (!line.opened) return 0;
  int n = line.link.Send(data, count);
  line.writeHeld = n >= 0 && n < count;
  Track(line);
  return n;
}

int TcpRead(void* context, LineInput* out, int max) {
  auto& line = *static_cast<TcpLine*>(context);
  if (!line.opened || max <= 0) return 0;
  // Reconnection is driven from here: a loss that is still unreported is answered with -1 first,
  // and later reads return 0 until Reconnect succeeds.
  if (line.link.vanish.vanished) {
    if (line.link.vanish.TakeReport()) return -1;
    if (!line.link.Reconnect()) return 0;
    Track(line);
  }
  uint8_t raw[512];
  int n = line.link.Receive(
      raw, max < static_cast<int>(sizeof raw) ? max : static_cast<int>(sizeof raw));
  if (n < 0) {
    Track(line);
    // This -1 is itself the report, so it is taken here to keep the next read from announcing the
    // same loss again.
    line.link.vanish.TakeReport();
    return -1;
  }
  for (int i = 0; i < n; ++i) out[i] = LineInput{raw[i], 0};
  return n;
}

void TcpSetModemControl(void*, bool, bool) {}
void TcpSetBreak(void*, bool) {}

LineModemState TcpModemState(void* context) {
  auto& line = *static_cast<TcpLine*>(context);
  Track(line);
  return line.tracker.Take();
}

int TcpOutputQueued(void*) {
  return 0;
}

int TcpPollFds(void* context, pollfd* out, int max) {
  auto& line = *static_cast<TcpLine*>(context);
  if (!line.opened || !line.link.Connected() || max < 1) return 0;
  // POLLOUT is asked for after a short write alone: an idle socket is nearly always writable, and
  // poll would return at once.
  out[0] = pollfd{line.link.fd, static_cast<short>(POLLIN | (line.writeHeld ? POLLOUT : 0)), 0};
  return 1;
}

}  // namespace

// The backend's context owns the TcpLine, which TcpDestroy deletes; the LineBackend itself is not
// deleted there. No connection is made until open is called.
LineBackend* CreateTcpBackend(const std::string& host, uint16_t port) {
  auto* line = new TcpLine;
  line->link.host = host;
  line->link.port = port;
  auto* backend = new LineBackend;
  backend->context = line;
  backend->open = TcpOpen;
  backend->close = TcpClose;
  backend->destroy = TcpDestroy;
  backend->setFormat = TcpSetFormat;
  backend->write = TcpWrite;
  backend->read = TcpRead;
  backend->setModemControl = TcpSetModemControl;
  backend->setBreak = TcpSetBreak;
  backend->modemState = TcpModemState;
  backend->outputQueued = TcpOutputQueued;
  backend->pollFds = TcpPollFds;
  return backend;
}

}  // namespace lirvax
