// Frame arithmetic of the 8250 model (pure): frame times from the line
// control register and the divisor, the host frame a backend runs, and the
// bit 7 the model makes and checks for 7-bit frames.
//
// The line control register's bits are those of uart8250_registers.h
// (LcrWls, LcrStb, LcrPen, LcrEps, LcrStickParity).
//
// Software framing: a frame with 7 data bits travels as one 8-bit host byte
// on a host line of 8 data bits, no parity: 7E1, 7O1, 7M1, 7S1 and 7N2 are
// 10 bits, exactly an 8N1 frame, and 7E2 (and the other 7-bit parities with
// 2 stop bits) 11 bits, an 8N2 frame. Bit 7 of the host byte is the parity
// bit or, without parity, the first stop bit, always 1. 7N1 (9 bits) also
// runs on an 8N1 host line with bit 7 set; the receiver treats bit 7 as its
// stop bit, so a 0 there is a framing error, as a real 7N1 receiver would
// report when the sender puts a 0 in that bit time. Every other frame (5 or
// 6 data bits, 8 data bits with or without parity) runs natively: the host
// line takes the UART's own format and the model only masks the data bits.
#pragma once

#include <cstdint>

#include "platform/line/line_backend.h"
#include "platform/uart/uart8250_registers.h"

namespace lirvax {

inline constexpr uint32_t kUartClockBaud = 115200;

inline constexpr int LcrDataBits(uint8_t lcr) {
  return 5 + (lcr & LcrWls);
}
inline constexpr uint8_t LcrDataMask(uint8_t lcr) {
  return static_cast<uint8_t>((1u << LcrDataBits(lcr)) - 1u);
}

// A divisor of 0 makes the chip's baud generator divide by 1 here (115200
// baud): it keeps the line running, and no caller of the driver can ask for
// divisor 0.
inline constexpr uint32_t EffectiveDivisor(uint16_t divisor) {
  return divisor == 0 ? 1u : divisor;
}

// Bits of one frame (start, data, parity, stop), in half bits so that the
// 1.5 stop bits of a 5-bit frame with two stop bits are exact.
inline constexpr uint32_t FrameHalfBits(uint8_t lcr) {
  uint32_t bits = 1u + static_cast<uint32_t>(LcrDataBits(lcr)) + ((lcr & LcrPen) ? 1u : 0u);
  uint32_t stopHalves = (lcr & LcrStb) ? (LcrDataBits(lcr) == 5 ? 3u : 4u) : 2u;
  return bits * 2u + stopHalves;
}

// Tc: nanoseconds one frame takes at the divisor.
inline constexpr uint64_t FrameTimeNs(uint8_t lcr, uint16_t divisor) {
  return static_cast<uint64_t>(FrameHalfBits(lcr)) * EffectiveDivisor(divisor) * 1000000000ull /
         (2ull * kUartClockBaud);
}

inline constexpr bool UsesSoftwareFraming(uint8_t lcr) {
  return LcrDataBits(lcr) == 7;
}

// The parity bit a frame with these data bits carries (0 or 1); without
// parity enabled, 1 (the stop bit level).
inline constexpr uint8_t ParityBit(uint8_t lcr, uint8_t data) {
  if (!(lcr & LcrPen)) return 1;
  if (lcr & LcrStickParity) return (lcr & LcrEps) ? 0 : 1;
  int ones = __builtin_popcount(static_cast<unsigned>(data & LcrDataMask(lcr)));
  bool odd = (ones & 1) != 0;
  return (lcr & LcrEps) ? (odd ? 1 : 0) : (odd ? 0 : 1);
}

// The host line's format for this LCR and divisor; the rate is 115200 /
// divisor rounded to the nearest baud.
LineFormat HostFormat(uint8_t lcr, uint16_t divisor);

// The host byte that carries data (already cut to the word length).
inline constexpr uint8_t EncodeHostByte(uint8_t lcr, uint8_t data) {
  uint8_t bits = data & LcrDataMask(lcr);
  if (!UsesSoftwareFraming(lcr)) return bits;
  return static_cast<uint8_t>(bits | (ParityBit(lcr, bits) << 7));
}

// The received character a host byte stands for, with the errors the model
// finds (parity, or a 0 stop bit) added to those the backend reported. A
// break passes unchanged.
inline constexpr LineInput DecodeHostByte(uint8_t lcr, LineInput in) {
  if (in.errors & kLineBreak) return LineInput{0, in.errors};
  LineInput out{static_cast<uint8_t>(in.value & LcrDataMask(lcr)), in.errors};
  if (UsesSoftwareFraming(lcr)) {
    uint8_t bit7 = static_cast<uint8_t>(in.value >> 7);
    if (lcr & LcrPen) {
      if (bit7 != ParityBit(lcr, out.value)) out.errors |= kLineParity;
    } else if (bit7 == 0) {
      out.errors |= kLineFraming;
    }
  }
  return out;
}

}  // namespace lirvax
