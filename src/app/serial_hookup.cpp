// The serial driver lives in serial/; the transfers' event handler will
// live in transfer/ and is registered here once it is built.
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
  // the transfer support that owns the handler is built; until then the
  // driver reports no events.
}

void RemoveSerialDriver() {
  SerialRemove();
}

}  // namespace lirvax
