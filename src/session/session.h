// What every operation of the menu reads and leaves for the next: the
// running or highlighted menu entry, the current directory, the last key
// read, the program's own executable, and the screen header each operation
// draws first.
//
// The shell's menu loop, the transfers, the viewers, the parameter screen
// and the runner all read and write this one record directly: it sits below
// them, beside the settings and the message table.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

struct SessionState {
  // Highlighted entry, 1 to 8 between key strokes; while an operation runs,
  // that operation's entry (the serial event handler reads it).
  int16_t MenuChoice = 1;
  // Current directory of the default drive, read at start-up and again by
  // the parameter screen after a change of directory.
  CountedString<64> CurrentDir;
  // The last key read: the menu stores every key it reads there (the scan
  // code of an extended key), and so do the operations.
  uint8_t LastKey = 0;
  // The program's own executable, whose settings image the parameter
  // screen's save rewrites: its path as taken at start-up (ServicesStartup).
  std::string ExecutablePath;
};

extern SessionState Session;

// Puts the record back to its start (tests).
void SessionReset();

// CurrentDir = the current directory of the default drive, cut at 64
// characters (start-up; the parameter screen after a change of directory).
void ReadCurrentDirectory();

// Writes CurrentDir from the cursor so that it ends at lastColumn at the
// latest: a directory too long for that is cut at its start, "..." standing
// for what is cut, so its end (the folder the operator is in) stays in view
// and nothing wraps onto the next row.
void WriteCurrentDir(int lastColumn);

// Clears the screen and draws the header: message k in inverse on row 2,
// then message 2 and CurrentDir on row 3 (the cursor is left behind it). A
// directory too long for the row is cut at its start after "...", so that
// it ends at column 80 (on the main screen, before the clock panel).
void ShowHeader(int16_t k);

}  // namespace lirvax
