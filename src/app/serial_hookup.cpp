// The shell's side of the serial driver: the machine (the UARTs on the I/O
// bus, the host BIOS as the first holder of interrupt 0x14) is already up,
// brought up with the host before the shell starts (platform/machine.h);
// the driver takes the interrupt over. The transfers get their buffers, and
// their event handler is registered with the program's data.
#include "app/serial_hookup.h"

#include "platform/cpu/cpu.h"
#include "serial/driver_service.h"
#include "transfer/transfer_support.h"

namespace lirvax {

void InstallSerialDriver() {
  // Takes the service interrupt and chains the exit hook that closes any
  // open port and gives the interrupts back however the program ends.
  SerialDriverStart();
}

void ConnectSerialEventHandler() {
  SerialInstall();
  TransferStart();
  SerialSetEventHandler(FarCodeRegister(SerialEventHandler), &Transfer);
}

void RemoveSerialDriver() {
  SerialRemove();
}

}  // namespace lirvax
