// The master 8259, modelled as the BIOS leaves it on a PC: edge-triggered,
// vector base 8, fully nested priority with IRQ 0 highest, non-specific end
// of interrupt. The initialisation words (ICW1 to ICW4) are not modelled:
// nothing in the system reprograms the controller, so a write of an ICW1 is
// ignored and the BIOS programming stays in force.
//
// Edge mode: a request is latched in the IRR on a rising edge of the IRQ
// line and stays latched until acknowledged, even if the line falls again
// (the device then reports nothing pending and the handler sees a spurious
// call, which it must tolerate, as on real hardware where it would be a
// spurious IRQ 7). A line that stays high through the end of interrupt gives
// no new edge and so no new request: handlers must loop until their device
// reports nothing pending.
#include "platform/cpu/pic.h"

#include "platform/cpu/iobus.h"

namespace lirvax {

namespace {

// OCW2 / OCW3 decoding (port 0x20 writes).
inline constexpr uint8_t kIcw1 = 0x10;         // bit 4: initialisation command word 1
inline constexpr uint8_t kOcw3 = 0x08;         // bit 3 set (bit 4 clear): OCW3
inline constexpr uint8_t kOcw2EoiMask = 0xE0;  // R SL EOI bits of OCW2
inline constexpr uint8_t kOcw2NonSpecificEoi = 0x20;
inline constexpr uint8_t kOcw2SpecificEoi = 0x60;
inline constexpr uint8_t kOcw3ReadMask = 0x03;  // RR RIS
inline constexpr uint8_t kOcw3ReadIrr = 0x02;
inline constexpr uint8_t kOcw3ReadIsr = 0x03;

// Power-on programming by the BIOS: everything masked but the timer and
// the keyboard.
inline constexpr uint8_t kResetMask = 0xFC;

struct PicState {
  uint8_t irr = 0;  // requests latched by rising edges
  uint8_t isr = 0;  // in service (acknowledged, no EOI yet)
  uint8_t imr = kResetMask;
  uint8_t lines = 0;     // current level of each IRQ line
  bool readIsr = false;  // OCW3 selection for reads of port 0x20
  int pending = -1;      // result of the last update: the IRQ to deliver next
};

PicState g_pic;

// The single place that derives the controller's output from its registers.
void PicUpdate() {
  PicState& s = g_pic;
  // Only IRQs of strictly higher priority than the highest in service may
  // interrupt it (fully nested mode).
  int limit = 8;
  for (int n = 0; n < 8; ++n) {
    if (s.isr & (1u << n)) {
      limit = n;
      break;
    }
  }
  s.pending = -1;
  uint8_t candidates = s.irr & static_cast<uint8_t>(~s.imr);
  for (int n = 0; n < limit; ++n) {
    if (candidates & (1u << n)) {
      s.pending = n;
      break;
    }
  }
}

void PicCommand(uint8_t value) {
  PicState& s = g_pic;
  if (value & kIcw1) return;
  if (value & kOcw3) {
    uint8_t read = value & kOcw3ReadMask;
    if (read == kOcw3ReadIrr) s.readIsr = false;
    if (read == kOcw3ReadIsr) s.readIsr = true;
    return;
  }
  uint8_t eoi = value & kOcw2EoiMask;
  if (eoi == kOcw2NonSpecificEoi) {
    for (int n = 0; n < 8; ++n) {
      if (s.isr & (1u << n)) {
        s.isr &= static_cast<uint8_t>(~(1u << n));
        break;
      }
    }
  } else if (eoi == kOcw2SpecificEoi) {
    s.isr &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
  // Rotation and priority commands are not used on a PC and are ignored.
  PicUpdate();
}

uint8_t PicIn(void*, uint16_t port) {
  if (port == kPicMaskPort) return g_pic.imr;
  return g_pic.readIsr ? g_pic.isr : g_pic.irr;
}

void PicOut(void*, uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    g_pic.imr = value;
    PicUpdate();
  } else {
    PicCommand(value);
  }
}

}  // namespace

void PicSetLine(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  PicState& s = g_pic;
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  bool was = (s.lines & bit) != 0;
  if (level && !was) s.irr |= bit;
  if (level)
    s.lines |= bit;
  else
    s.lines &= static_cast<uint8_t>(~bit);
  PicUpdate();
}

int PicPendingIrq() {
  return g_pic.pending;
}

void PicAcknowledge(int irq) {
  if (irq < 0 || irq > 7) return;
  uint8_t bit = static_cast<uint8_t>(1u << irq);
  g_pic.irr &= static_cast<uint8_t>(~bit);
  g_pic.isr |= bit;
  PicUpdate();
}

void PicSpecificEoi(int irq) {
  if (irq < 0 || irq > 7) return;
  g_pic.isr &= static_cast<uint8_t>(~(1u << irq));
  PicUpdate();
}

uint8_t PicMask() {
  return g_pic.imr;
}
uint8_t PicInService() {
  return g_pic.isr;
}
uint8_t PicRequests() {
  return g_pic.irr;
}

void PicReset() {
  g_pic = PicState{};
  PicUpdate();
  IoClaim(kPicCommandPort, 2, IoDevice{nullptr, PicIn, PicOut});
}

}  // namespace lirvax
