// The program runner: runs a command through the command interpreter, or
// the interpreter alone with a PROMPT of its own, as a child program, and
// comes back when it ends. Menu entry 8 runs the external program of the
// settings this way.
//
// The command interpreter is COMSPEC, else SHELL, else /bin/sh; the "/C "
// of a command becomes the interpreter's own switch, -c. The terminal is
// handed to the child and taken back with a full redraw. A command word
// that is no program as typed is tried in lower case (DOS names are
// case-blind), and one that names a file by a DOS path ("C:\BIN\X") is
// resolved by the DOS rules; "EDIT" with no such program runs the user's
// VISUAL or EDITOR, else editor or vi.
//
// Results: 0 the child was started and has ended (its exit code is not
// used); a positive DOS error of starting it (2 the interpreter or program
// does not exist, 5 it may not be run, 8, 10, 11); −5 the program's own
// environment was not found, −6 the heap cannot hold the new environment,
// −7 the new PROMPT does not fit. The memory hand-over of DOS (−2, −3, −4)
// has no counterpart on Linux. Neither caller shows a result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

// Called with an action and a value: 0 before the child starts; 1, for an
// interactive interpreter only, with the kilobytes of memory available; 2
// after the child when a command was run or the start failed; 3 at the end.
using RunNotify = void (*)(uint8_t action, uint16_t value);
void NoNotify(uint8_t action, uint16_t value);

inline constexpr int16_t kRunNoOwnEnvironment = -5;
inline constexpr int16_t kRunNoHeapForEnvironment = -6;
inline constexpr int16_t kRunPromptDoesNotFit = -7;
// The longest parameter text and program name a run passes on.
inline constexpr size_t kRunTextLimit = 127;

int16_t RunProgram(TextView command, bool useShell, RunNotify notify);
int16_t RunPromptedShell(TextView prompt, RunNotify notify);
// Menu entry 8: the normal cursor, a cleared screen, the external program
// through the interpreter, the hidden cursor, and two seconds in which the
// child's last output stays readable before the menu redraws.
void RunExternalProgram();

// The command interpreter and how a command reaches it.
struct Interpreter {
  std::string path;  // "" when it cannot be found
  bool posix = false;
  bool bash = false;
};
Interpreter FindInterpreter();

// The command as the interpreter is to run it: the first word replaced by
// the program it names (see above) when it is no program as typed; the
// rest unchanged. findProgram says where a word names a program ("" for
// nowhere); editors holds the values of VISUAL and EDITOR, in that order.
std::string ResolveCommand(const std::string& command,
                           const std::function<std::string(const std::string&)>& findProgram,
                           const std::string& visual, const std::string& editor);

// How long the terminal stays with the child after it ended, so that its
// last output can be read (menu entry 8).
inline constexpr uint32_t kChildOutputReadableMs = 2000;

}  // namespace lirvax
