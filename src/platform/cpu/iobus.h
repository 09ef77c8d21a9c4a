// The I/O bus: byte in and out by port number. Devices claim a range of
// ports; a port nobody claims reads 0xFF and ignores writes, as an empty ISA
// slot does.
#pragma once

#include <cstdint>

namespace lirvax {

struct IoDevice {
  void* context = nullptr;
  uint8_t (*in)(void* context, uint16_t port) = nullptr;
  void (*out)(void* context, uint16_t port, uint8_t value) = nullptr;
};

// Claims ports first .. first + count - 1; a later claim of the same ports
// replaces the earlier one.
void IoClaim(uint16_t first, uint16_t count, const IoDevice& device);
void IoRelease(uint16_t first, uint16_t count);

uint8_t IoIn(uint16_t port);
void IoOut(uint16_t port, uint8_t value);

}  // namespace lirvax
