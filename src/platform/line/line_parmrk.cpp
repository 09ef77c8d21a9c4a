#include "platform/line/line_parmrk.h"

namespace lirvax {

namespace {

// The errors of a byte the kernel marked: a marked 00 is a break unless the
// counts show a framing or parity error and no break.
uint8_t ClassifyMark(uint8_t value, bool frameHasParity, ParmrkCounts& counts) {
  if (value == 0 && counts.breaks > 0) {
    counts.breaks--;
    return kLineBreak;
  }
  if (counts.parity > 0) {
    counts.parity--;
    return kLineParity;
  }
  if (counts.framing > 0) {
    counts.framing--;
    return kLineFraming;
  }
  if (value == 0) return kLineBreak;
  return frameHasParity ? kLineParity : kLineFraming;
}

}  // namespace

int ParmrkDecoder::Decode(const uint8_t* in, int count, LineInput* out, ParmrkCounts& counts) {
  int produced = 0;
  auto emit = [&](uint8_t value, uint8_t errors) {
    out[produced++] = LineInput{value, static_cast<uint8_t>(errors | pendingErrors)};
    pendingErrors = 0;
  };
  for (int i = 0; i < count; ++i) {
    uint8_t c = in[i];
    switch (state) {
      case State::Data:
        if (c == 0xFF)
          state = State::Mark;
        else
          emit(c, 0);
        break;
      case State::Mark:
        if (c == 0xFF) {
          emit(0xFF, 0);
          state = State::Data;
        } else if (c == 0x00) {
          state = State::MarkZero;
        } else {
          // Not a mark the kernel makes; keep both bytes as data.
          emit(0xFF, 0);
          state = State::Data;
          --i;
        }
        break;
      case State::MarkZero: {
        uint8_t errors = ClassifyMark(c, frameHasParity, counts);
        emit(errors == kLineBreak ? 0 : c, errors);
        state = State::Data;
        break;
      }
    }
  }
  return produced;
}

}  // namespace lirvax
