// Decoding of the in-band error marks a termios line gives with PARMRK and
// INPCK set (IGNPAR, IGNBRK, BRKINT and ISTRIP off):
//   FF FF     a received FF
//   FF 00 00  a break (or a framing error on a 00 byte)
//   FF 00 c   c received with a parity or framing error
// Marks may be split across reads, so the decoder keeps its place between
// calls. The kernel marks parity and framing errors alike; the counts of
// TIOCGICOUNT, when the driver has them, tell which it was.
#pragma once

#include <cstdint>

#include "platform/line/line_backend.h"

namespace lirvax {

// Error counts seen in TIOCGICOUNT but not yet matched to a marked byte.
struct ParmrkCounts {
  uint32_t breaks = 0;
  uint32_t framing = 0;
  uint32_t parity = 0;
};

struct ParmrkDecoder {
  enum class State : uint8_t { Data, Mark, MarkZero };
  State state = State::Data;
  // Errors for the next byte handed out (overruns, known only from counts).
  uint8_t pendingErrors = 0;
  // What a marked non-zero byte is called when no count says: parity when
  // the frame has parity, else framing.
  bool frameHasParity = false;

  // Decodes count bytes from in into out, which has room for count + 1
  // entries (a byte yields at most one, and an FF left from the previous call
  // that turns out to be no mark one more); returns how many were written.
  int Decode(const uint8_t* in, int count, LineInput* out, ParmrkCounts& counts);
  void Reset() {
    state = State::Data;
    pendingErrors = 0;
  }
};

}  // namespace lirvax
