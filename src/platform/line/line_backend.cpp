// The backend factory: one constructor per kind of line address.
#include "platform/line/line_backend.h"

#include "platform/line/line_common.h"
#include "platform/line/line_machine.h"

namespace lirvax {

LineBackend* CreateLineBackend(const LineAddress& address, std::string& reason) {
  // Text left from an earlier call must not outlive a success.
  reason.clear();
  switch (address.kind) {
    case LineKind::Device:
      return CreateTermiosBackend(address.path);
    case LineKind::Rfc2217:
      return CreateRfc2217Backend(address.host, address.port);
    case LineKind::Tcp:
      return CreateTcpBackend(address.host, address.port);
    case LineKind::Pty:
      return CreatePtyBackend(address.path);
    case LineKind::Loopback:
      return CreateLoopbackBackend();
    case LineKind::Machine:
      return CreateMachineBackend(address.path);
  }
  // A kind that matches no case leaves the switch and ends here, with a null result.
  reason = "line backend not available";
  return nullptr;
}

void DestroyLineBackend(LineBackend* backend) {
  if (backend == nullptr) return;
  // The context goes first, through the backend's own function, which knows the type behind the
  // void pointer; the delete below frees only the record.
  if (backend->destroy) backend->destroy(backend->context);
  delete backend;
}

}  // namespace lirvax
