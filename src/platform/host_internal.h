// Pieces shared between the host core and the terminal module; not for the
// rest of the program.
#pragma once

namespace lirvax {

// Wakes the host's idle sleep; async-signal-safe.
void HostSignalWake();
// The read end of the wake pipe, or -1 before HostStart.
int HostWakeFd();

// Async-signal-safe: puts the terminal back as it was before the renderer
// took it (attributes, cursor, main screen, saved termios). Does nothing
// when the renderer does not hold the terminal.
void TerminalEmergencyRestore();
// Async-signal-safe: the terminal changed size; the next present redraws.
void TerminalNoteResize();

}  // namespace lirvax
