// The port line service over the 8250 models: a port's line is its UART's
// backend, attached and detached by the model.
#include "platform/uart/port_line.h"

#include "platform/uart/uart8250.h"

namespace lirvax {

bool HostConnectPortLine(uint16_t base) {
  return UartAttach(base, true);
}

void HostReleasePortLine(uint16_t base) {
  UartDetach(base);
}

std::string HostPortLineError(uint16_t base) {
  return UartAttachError(base);
}

void HostSetPortLineFlowControlled(uint16_t base, bool flowControlled) {
  UartSetFlowControlled(base, flowControlled);
}

uint32_t HostPortLineLosses(uint16_t base) {
  return UartLineLosses(base);
}

}  // namespace lirvax
