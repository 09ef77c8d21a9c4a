// The shell's side of the serial driver: the machine (the UARTs on the I/O
// bus, the host BIOS as the first holder of interrupt 0x14) is already up,
// brought up with the host before the shell starts (platform/machine.h);
// the driver takes the interrupt over. The transfers' event handler is
// registered here once the transfer support exists; until then the driver
// has no handler and drops its events.
#include "app/serial_hookup.h"

#include "serial/driver_service.h"

namespace lirvax {

void InstallSerialDriver() {
  // Takes the service interrupt and chains the exit hook that closes any
  // open port and gives the interrupts back however the program ends.
  SerialDriverStart();
}

void ConnectSerialEventHandler() {
  SerialInstall();
  // SerialSetEventHandler(SerialEventHandler, &program data) joins here once
  // the transfer support that owns the handler is built.
}

void RemoveSerialDriver() {
  SerialRemove();
}

}  // namespace lirvax
