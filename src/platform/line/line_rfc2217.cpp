// The RFC 2217 backend: a device server's serial port over Telnet with the
// Com Port Control option. The protocol itself is the pure TelnetComPort;
// this file moves its bytes over the TCP link and answers the backend calls.
#include <string>

#include "platform/line/line_common.h"
#include "platform/line/line_socket.h"
#include "platform/line/line_telnet.h"

namespace lirvax {

namespace {

// How long opening waits for the server to answer the COM-PORT offer, so the
// first settings go out at once; a server that stays silent is used anyway.
constexpr int kNegotiationWaitMs = 2000;
// Decoded input held for read before the backend stops taking more from the
// socket (TCP then holds the rest, and the server's own flow control).
constexpr size_t kInputHold = 4096;

struct Rfc2217Line {
  TcpLink link;
  TelnetComPort session;
  bool opened = false;
  bool writeHeld = false;
};

// Sends what the session has queued, as far as the socket takes it.
void Flush(Rfc2217Line& line) {
  while (!line.session.out.empty() && line.link.Connected()) {
    int n = line.link.Send(reinterpret_cast<const uint8_t*>(line.session.out.data()),
                           static_cast<int>(line.session.out.size()));
    if (n <= 0) break;
    line.session.out.erase(0, static_cast<size_t>(n));
  }
  if (!line.link.Connected()) line.session.modem.Set(0);
}

// Reads what the server sent and feeds it to the session; false when the
// connection is lost.
bool Receive(Rfc2217Line& line) {
  uint8_t raw[512];
  int n = line.link.Receive(raw, sizeof raw);
  if (n < 0) {
    line.session.modem.Set(0);
    return false;
  }
  line.session.Feed(raw, n);
  Flush(line);
  return true;
}

void Begin(Rfc2217Line& line) {
  line.session.Start();
  Flush(line);
}

bool Rfc2217Open(void* context, std::string& reason) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  if (line.opened) return true;
  reason.clear();
  if (!line.link.Open(kTcpConnectTimeoutMs, reason)) return false;
  Begin(line);
  uint64_t deadline = LineMonotonicNs() + kNegotiationWaitMs * 1000000ull;
  while (line.session.comPort == TelnetComPort::ComPort::Asked && line.link.Connected()) {
    uint64_t now = LineMonotonicNs();
    if (now >= deadline) break;
    pollfd p{line.link.fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((deadline - now) / 1000000ull) + 1) > 0 && !Receive(line))
      break;
  }
  if (!line.link.Connected()) {
    reason = line.link.Name() + ": the server closed the connection";
    line.link.Close();
    return false;
  }
  line.opened = true;
  return true;
}

void Rfc2217Close(void* context) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  Flush(line);
  line.link.Close();
  line.session.in.clear();
  line.session.out.clear();
  line.session.modem.Reset(0);
  line.opened = false;
  line.writeHeld = false;
}

void Rfc2217Destroy(void* context) {
  Rfc2217Close(context);
  delete static_cast<Rfc2217Line*>(context);
}

bool Rfc2217SetFormat(void* context, const LineFormat& format) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  bool accepted = line.session.SetFormat(format);
  if (line.opened) Flush(line);
  return accepted;
}

int Rfc2217Write(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  if (!line.opened) return 0;
  if (!line.link.Connected()) return -1;
  Flush(line);
  // Held while the server asks us to wait, or while the socket has not
  // taken what was queued before.
  if (count <= 0) return 0;
  if (line.session.suspended || !line.session.out.empty()) {
    // Only a full socket is worth waiting for with POLLOUT; a suspended
    // line waits for the server's resume, which comes in as input.
    line.writeHeld = !line.session.out.empty();
    return line.link.Connected() ? 0 : -1;
  }
  line.writeHeld = false;
  line.session.SendData(data, count);
  Flush(line);
  return count;
}

int Rfc2217Read(void* context, LineInput* out, int max) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  if (!line.opened || max <= 0) return 0;
  if (line.link.Connected()) {
    Flush(line);
    if (static_cast<int>(line.session.in.size()) < max) Receive(line);
  }
  // What arrived before the connection went is handed over first.
  if (!line.session.in.empty()) {
    int n = 0;
    while (n < max && !line.session.in.empty()) {
      out[n++] = line.session.in.front();
      line.session.in.pop_front();
    }
    return n;
  }
  if (line.link.vanish.vanished) {
    if (line.link.vanish.TakeReport()) return -1;
    if (line.link.Reconnect()) Begin(line);
  }
  return 0;
}

void Rfc2217SetModemControl(void* context, bool dtr, bool rts) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  line.session.SetModemControl(dtr, rts);
  if (line.opened) Flush(line);
}

void Rfc2217SetBreak(void* context, bool on) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  line.session.SetBreak(on);
  if (line.opened) Flush(line);
}

LineModemState Rfc2217ModemState(void* context) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  if (line.opened && line.link.Connected()) {
    Flush(line);
    // Notifications may wait behind data; take what fits, so the lines are
    // as fresh as the server made them.
    if (line.session.in.size() < kInputHold) Receive(line);
  }
  if (line.opened && line.link.Connected()) {
    // A server that refused the option has no modem lines to report.
    if (line.session.comPort == TelnetComPort::ComPort::Refused)
      line.session.modem.Set(kLinePresentLines);
  } else {
    line.session.modem.Set(0);
  }
  LineModemState state = line.session.modem.Take();
  state.inputWaiting = !line.session.in.empty();
  return state;
}

int Rfc2217OutputQueued(void* context) {
  return static_cast<int>(static_cast<Rfc2217Line*>(context)->session.out.size());
}

int Rfc2217PollFds(void* context, pollfd* out, int max) {
  auto& line = *static_cast<Rfc2217Line*>(context);
  if (!line.opened || !line.link.Connected() || max < 1) return 0;
  bool wantOut = !line.session.out.empty() || (line.writeHeld && !line.session.suspended);
  out[0] = pollfd{line.link.fd, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0};
  return 1;
}

}  // namespace

LineBackend* CreateRfc2217Backend(const std::string& host, uint16_t port) {
  auto* line = new Rfc2217Line;
  line->link.host = host;
  line->link.port = port;
  auto* backend = new LineBackend;
  backend->context = line;
  backend->open = Rfc2217Open;
  backend->close = Rfc2217Close;
  backend->destroy = Rfc2217Destroy;
  backend->setFormat = Rfc2217SetFormat;
  backend->write = Rfc2217Write;
  backend->read = Rfc2217Read;
  backend->setModemControl = Rfc2217SetModemControl;
  backend->setBreak = Rfc2217SetBreak;
  backend->modemState = Rfc2217ModemState;
  backend->outputQueued = Rfc2217OutputQueued;
  backend->pollFds = Rfc2217PollFds;
  return backend;
}

}  // namespace lirvax
