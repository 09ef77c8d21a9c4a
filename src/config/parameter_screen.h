// The parameter screen, menu entry 1: one pass through a fixed sequence of
// items on one screen. Five numbers chosen with the arrows or + and − (the
// port, the receive and send rates, the modem signals, the binary
// time-out), the name of the external program, then, without asking, the
// saving of the settings into the program's own executable, a change of the
// current directory (repeated until an empty line), and the offer of a
// command interpreter. Each item ends with Enter; Esc in a numeric item
// skips the numbers after it and the editing of the name. Every key read
// is left in the session's last key.
//
// Nothing of the saving is shown: an executable that cannot be written (a
// folder or file the operator may not write, a full or read-only file
// system) keeps its old settings, and the new ones stay in effect for the
// run and are written at the next pass that succeeds.
//
// The screen reads the texts, the header, the last key, the current
// directory, the label of entry 8 and the executable's path from the
// session below it; the interpreter, from the runner beside it, is handed
// to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

// The command interpreter the screen offers last, from the runner beside
// it.
struct ParameterInterpreter {
  // A variable of the program's environment ("" when absent).
  std::string (*envValue)(TextView name) = nullptr;
  // Runs an interactive command interpreter with prompt as its PROMPT.
  int16_t (*runPromptedShell)(TextView prompt) = nullptr;
};

void EditParameters(const ParameterInterpreter& interpreter);

// Reads one key into *lastKey and returns value adjusted by it: Up or "+"
// adds 1, Down or "-" subtracts 1, Enter keeps it, any other key sounds the
// bell. Then a value above max becomes max and 0 becomes 1.
int16_t StepValue(int16_t value, int16_t max, uint8_t* lastKey);

// Writes the settings image over its copy in the executable at path,
// keeping the file's date and time. Silent; true when it was written.
bool SaveSettingsInto(TextView path);

}  // namespace lirvax
