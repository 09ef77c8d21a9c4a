// The one wait step of the engine's waits.
#pragma once

#include "serial/port_engine.h"

namespace lirvax {

// One turn of a wait inside the driver service: gives the host a turn (the
// UARTs advance and interrupts are delivered there) and returns true, or
// returns false at once when the port is no longer open (an EventHandler
// closed it), which ends the wait with status 3.
bool WaitTurn(const PortState& port);

}  // namespace lirvax
