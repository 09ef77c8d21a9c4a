// The program's spine: start-up, the main screen with its menu loop, and
// the shutdown.
//
// The menu loop is a busy loop on one thread: every pass redraws the
// directory and free-space lines, the eight entries and the clock, runs the
// requested operation, and polls the keyboard. Keyboard polls go through the
// host, which sleeps when a pass changed nothing, so an idle menu stays off
// the CPU. Nothing but Alt-X on the main screen ends the program.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr int kMenuEntries = 8;

// The menu loop's own requests; the highlighted entry, the current
// directory and the last key are the session's (session/session.h).
struct ShellState {
  bool RunRequest = false;   // a key asked to run the highlighted entry
  bool QuitRequest = false;  // Alt-X: the loop ends
};

extern ShellState Shell;

// An operation of the menu: takes over the screen, runs to its end, returns.
using MenuOperation = void (*)();

// The operations of entries 1 to 8 (index 0 is entry 1). Tests replace them.
extern MenuOperation MenuOperations[kMenuEntries];
// Puts the built operations back.
void MenuOperationsReset();

// A key as the menu reads it: an ordinary character, or an extended key's
// scan code.
struct MenuKey {
  bool extended = false;
  uint8_t code = 0;
};

// The menu's decision state between two passes.
struct MenuDecision {
  int16_t choice = 1;
  bool run = false;
  bool quit = false;
};

// The key table and the range rule of the menu, as a pure function: applies
// one key to (choice, run) and brings the choice back into 1 to 8 (below 1
// becomes 8; above 8 becomes 1 and cancels the run).
MenuDecision MenuApplyKey(MenuDecision state, MenuKey key);
// The range rule alone (a pass without a key).
MenuDecision MenuNormalize(MenuDecision state);

// Start-up, everything after the host took the terminal: module start-ups,
// the message file, the screen address, the menu state, the serial driver,
// the hidden cursor and the first header.
void ShellStartup();
// One pass of the menu loop; returns false once the quit request is set.
bool MenuPass();
// Passes until Alt-X.
void MenuLoop();
// The serial driver removed, the normal cursor back, the screen cleared.
void ShellShutdown();

// The program's version ("3.15"), as the title shows it.
const char* LirvaxVersion();

// The whole program after HostStart: start-up, menu loop, shutdown.
void RunShell();

}  // namespace lirvax
