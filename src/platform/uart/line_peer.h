// The in-process line peer: a line backend for tests that records every byte
// the UART sends, plays bytes (with line errors) towards it, and sets the
// modem lines, so that tests check the wire at register level without a real
// device.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/line/line_backend.h"

namespace lirvax {

struct LinePeer {
  // What the UART sent, as host-frame bytes (a 7E1 character carries its
  // parity in bit 7), with the monotonic time each was handed over.
  std::vector<uint8_t> sent;
  std::vector<uint64_t> sentAtNs;
  // Bytes for the UART, taken by the backend's read in order.
  std::deque<LineInput> toUart;
  // Modem lines the UART sees (kLineCts ...), and pulses to report once.
  uint8_t lines = kLineCts | kLineDsr | kLineDcd;
  uint8_t pulses = 0;
  // What the UART drives.
  bool dtr = false;
  bool rts = false;
  bool breakOn = false;
  LineFormat format;
  // Behaviour: open fails with openFailReason when set; vanish makes the next
  // read return -1 (then lines read low until present is set again);
  // acceptLimit caps how many bytes one write takes (-1 = all).
  std::string openFailReason;
  bool vanish = false;
  bool present = true;
  int acceptLimit = -1;
  // What the backend reports as still queued on the host side (TIOCOUTQ).
  int outputQueued = 0;
  // An fd the backend gives the idle sleep to wait on for input (-1: none).
  int pollFd = -1;
  // Formats set and breaks switched, in order, for tests of the host frame.
  int formatChanges = 0;
  int breakChanges = 0;
  int opens = 0;
  int closes = 0;
  bool isOpen = false;

  void Send(uint8_t value, uint8_t errors = 0) { toUart.push_back(LineInput{value, errors}); }
  void Send(const std::string& text) {
    for (unsigned char c : text) Send(c);
  }
};

// A backend over peer (which the test owns and keeps alive until the UART
// has let go of it: UartSetBackend(n, nullptr) or UartRemoveAll). Its
// context is the peer itself; destroy frees nothing.
LineBackend* CreatePeerBackend(LinePeer* peer);

}  // namespace lirvax
