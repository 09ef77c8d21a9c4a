// The machine's start-up and stop, in the order of machine.h.
#include "platform/machine.h"

#include "platform/cpu/cpu.h"
#include "platform/uart/uart8250.h"

namespace lirvax {

bool MachineStart(const HostConfig& config) {
  if (!HostStart(config)) return false;
  // The processor and its 8259 come up at their power-on state with the
  // process; this puts the 8259 on the bus and the delivery in the host.
  CpuAttachToHost();
  UartInstallAll();
  BiosInstall();
  return true;
}

void MachineStop() {
  HostRunExitHooks();
  UartRemoveAll();
  HostStop();
}

}  // namespace lirvax
