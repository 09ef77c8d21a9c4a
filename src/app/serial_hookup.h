// The one place where the shell meets the serial driver: its installation
// at start-up, the registration of the transfers' event handler, and its
// removal at shutdown.
#pragma once

namespace lirvax {

// Start-up, module step: the driver takes over its service interrupt and
// chains the exit hook that gives it back however the program ends.
void InstallSerialDriver();
// Start-up, after the menu state is set: the driver's installation again and
// the registration of the transfers' event handler with the program's data.
void ConnectSerialEventHandler();
// Shutdown: the driver gives its interrupt back.
void RemoveSerialDriver();

}  // namespace lirvax
