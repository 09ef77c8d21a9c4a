// The I/O bus: one device record per port number, so a port access is a
// table look-up. Unclaimed ports float high (0xFF) and swallow writes.
#include "platform/cpu/iobus.h"

#include <array>
#include <cstddef>

namespace lirvax {

namespace {

inline constexpr size_t kPortCount = 0x10000;

struct IoBusState {
  std::array<IoDevice, kPortCount> ports{};
};

IoBusState& Bus() {
  static IoBusState state;
  return state;
}

}  // namespace

void IoClaim(uint16_t first, uint16_t count, const IoDevice& device) {
  for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port < kPortCount;
       ++port)
    Bus().ports[port] = device;
}

void IoRelease(uint16_t first, uint16_t count) {
  for (uint32_t port = first; port < static_cast<uint32_t>(first) + count && port < kPortCount;
       ++port)
    Bus().ports[port] = IoDevice{};
}

uint8_t IoIn(uint16_t port) {
  const IoDevice& device = Bus().ports[port];
  if (device.in == nullptr) return 0xFF;
  return device.in(device.context, port);
}

void IoOut(uint16_t port, uint8_t value) {
  const IoDevice& device = Bus().ports[port];
  if (device.out != nullptr) device.out(device.context, port, value);
}

}  // namespace lirvax
