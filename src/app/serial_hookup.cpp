// The serial driver and the transfers' event handler are built in their own
// modules (serial/, transfer/); until they are linked in, these calls are
// where their installation and removal go, and they do nothing.
#include "app/serial_hookup.h"

namespace lirvax {

void InstallSerialDriver() {
  // SerialInstall() goes here once the serial driver is linked in.
}

void ConnectSerialEventHandler() {
  // SerialInstall() again, then SerialSetEventHandler(SerialEventHandler,
  // program data) once the driver and the transfer support are linked in.
}

void RemoveSerialDriver() {
  // SerialRemove() goes here once the serial driver is linked in.
}

}  // namespace lirvax
