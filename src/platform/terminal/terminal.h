// The terminal module's entry points for the host core: the ncursesw
// renderer of screen memory and the key source that decodes stdin. The rest
// of the program reaches the terminal only through the host (host.h), the
// screen (screen.h) and the key buffer (keyboard.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {

// The renderer that draws screen memory on the terminal (installed by
// HostStart when the host uses the terminal).
const RendererOps& TerminalRenderer();
// The key source that decodes the terminal's input into the key buffer.
const KeySourceOps& TerminalKeySource();
// While suspended (a child program holds the terminal), stdin is not read.
void TerminalKeySourceSuspend(bool suspended);

// Whether the renderer can take this terminal, looked at before anything is
// written to it: stdin and stdout are terminals, TERM is set, terminfo
// knows it and it can address the cursor. When not, reason is a sentence
// for the user naming what is wrong (which stream, which TERM, what it
// lacks). The renderer's start makes the same check.
bool TerminalUsable(std::string& reason);

// The writes the renderer has made to the terminal for frames since the
// program started, and their bytes (tests and benchmarks: a frame is one
// write, whatever the terminal library does to draw it).
struct TerminalFrameWrites {
  uint64_t writes = 0;
  uint64_t bytes = 0;
};
TerminalFrameWrites TerminalFrameWriteCount();

// Async-signal-safe: puts the terminal back as it was before the renderer
// took it (attributes, cursor, main screen, saved termios), for good: it is
// not taken again. Does nothing when the renderer does not hold the
// terminal, nor writes to it when the program is not in its foreground.
void TerminalEmergencyRestore();
// Async-signal-safe: the same for a stop (SIGTSTP, SIGTTIN, SIGTTOU): the
// terminal is the shell's until TerminalNoteContinue.
void TerminalReleaseForStop();
// Async-signal-safe: SIGCONT came; the next present takes the terminal
// again (modes, full-screen mode, cursor) and redraws the whole screen, or,
// in the background, stops the program with SIGTTOU until it is brought
// back.
void TerminalNoteContinue();
// Async-signal-safe: the terminal changed size; the next present redraws.
void TerminalNoteResize();

}  // namespace lirvax
