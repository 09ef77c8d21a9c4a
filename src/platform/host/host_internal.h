// Pieces of the host core that the terminal module uses; not for the rest
// of the program.
#pragma once

namespace lirvax {

// Wakes the host's idle sleep; async-signal-safe.
void HostSignalWake();
// The read end of the wake pipe, or -1 before HostStart.
int HostWakeFd();

}  // namespace lirvax
