// The terminal module's entry points for the host core: the ncursesw
// renderer of screen memory and the key source that decodes stdin. The rest
// of the program reaches the terminal only through the host (host.h), the
// screen (screen.h) and the key buffer (keyboard.h).
#pragma once

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lirvax {

// The renderer that draws screen memory on the terminal (installed by
// HostStart when the host uses the terminal).
const RendererOps& TerminalRenderer();
// The key source that decodes the terminal's input into the key buffer.
const KeySourceOps& TerminalKeySource();
// While suspended (a child program holds the terminal), stdin is not read.
void TerminalKeySourceSuspend(bool suspended);

// Async-signal-safe: puts the terminal back as it was before the renderer
// took it (attributes, cursor, main screen, saved termios). Does nothing
// when the renderer does not hold the terminal.
void TerminalEmergencyRestore();
// Async-signal-safe: the terminal changed size; the next present redraws.
void TerminalNoteResize();

}  // namespace lirvax
