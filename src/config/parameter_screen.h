// The parameter screen, menu entry 1: one pass through a fixed sequence of
// items on one screen. Five numbers chosen with the arrows or + and − (the
// port, the receive and send rates, the modem signals, the binary
// time-out), the name of the external program, then, without asking, the
// saving of the settings into the program's own executable, a change of the
// current directory (repeated until an empty line), and the offer of a
// command interpreter. Each item ends with Enter; Esc in a numeric item
// skips the numbers after it and the editing of the name. Every key read
// is left in the shell's last key.
//
// Nothing of the saving is shown: an executable that cannot be written (a
// folder or file the operator may not write, a full or read-only file
// system) keeps its old settings, and the new ones stay in effect for the
// run and are written at the next pass that succeeds.
//
// The screen sits below the shell and beside the runner: the texts, the
// header, the last key, the current directory, the label of entry 8 and
// the interpreter are handed to it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

struct ParameterScreenLinks {
  // Message k of the table (1 to 84).
  TextView (*message)(int k) = nullptr;
  // Clears the screen and draws the header with message k.
  void (*showHeader)(int16_t k) = nullptr;
  // The shell's last key.
  uint8_t* lastKey = nullptr;
  // Reads the current directory into the shell's text and gives that text.
  TextView (*readCurrentDirectory)() = nullptr;
  // The label of menu entry 8 becomes its prefix followed by name.
  void (*setProgramLabel)(TextView name) = nullptr;
  // A variable of the program's environment ("" when absent).
  std::string (*envValue)(TextView name) = nullptr;
  // Runs an interactive command interpreter with prompt as its PROMPT.
  int16_t (*runPromptedShell)(TextView prompt) = nullptr;
  // The program's own executable, whose settings image the save rewrites
  // (its path as taken at start-up).
  TextView (*executablePath)() = nullptr;
};

void EditParameters(const ParameterScreenLinks& links);

// Reads one key into *lastKey and returns value adjusted by it: Up or "+"
// adds 1, Down or "-" subtracts 1, Enter keeps it, any other key sounds the
// bell. Then a value above max becomes max and 0 becomes 1.
int16_t StepValue(int16_t value, int16_t max, uint8_t* lastKey);

// Writes the settings image over its copy in the executable at path,
// keeping the file's date and time. Silent; true when it was written.
bool SaveSettingsInto(TextView path);

}  // namespace lirvax
