// The master 8259 interrupt controller, as a PC programs it: edge-triggered,
// mask register on port 0x21 (bit n masks IRQ n), non-specific end of
// interrupt by writing 0x20 to port 0x20, OCW3 0x0A/0x0B to read the request
// or in-service register on port 0x20. IRQ 0 has the highest priority.
// Devices drive their IRQ line with PicSetLine; a rising edge latches a
// request.
#pragma once

#include <cstdint>

namespace lirvax {

inline constexpr uint16_t kPicCommandPort = 0x20;
inline constexpr uint16_t kPicMaskPort = 0x21;
inline constexpr uint8_t kPicEoi = 0x20;

void PicSetLine(int irq, bool level);
// The highest-priority IRQ that is requested, unmasked and not blocked by an
// in-service IRQ of equal or higher priority; -1 if none. PicAcknowledge
// moves it from requested to in service.
int PicPendingIrq();
void PicAcknowledge(int irq);
// Ends the interrupt of irq (a specific EOI), for the host's default
// handler of an IRQ that has no vector.
void PicSpecificEoi(int irq);

uint8_t PicMask();
uint8_t PicInService();
uint8_t PicRequests();

// Power-on state: mask 0xFF except IRQ 0 and 1 (timer, keyboard), nothing
// requested or in service; registers itself on the I/O bus.
void PicReset();

}  // namespace lirvax
