// Child programs and the program's own process: its path, its environment
// as Linux gave it, the search of a command in PATH, and starting a child
// and waiting for it to end.
//
// The caller hands the terminal over (HostSuspendTerminal) before a child
// starts and takes it back after (HostResumeTerminal): these services only
// start and wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace lirvax {

// The running program's full path, taken once, at the first call (the
// start-up makes that call). It must not be read again later: once the
// settings were saved, the executable at this path is a new file and the
// system names the running one "... (deleted)".
const std::string& HostProgramPath();

// The program's environment as Linux gave it, "NAME=value" each, in order.
std::vector<std::string> HostEnvironment();

// Where a command word names a program: a word holding "/" is the path
// itself; any other is searched in the folders of pathValue (a PATH value:
// folders separated by ":", an empty one meaning the current folder).
// Returns the path of an executable ordinary file, or "" when there is none.
std::string HostFindProgram(const std::string& word, const std::string& pathValue);

// Starts program (a path) with the arguments (argument 0 included) and the
// environment ("NAME=value" each), and waits for it to end. Returns 0 when
// the child was started (whatever it then did), or the DOS error of
// starting it: 2 no such program, 5 not allowed, 8 no memory, 10 the
// environment is too large, 11 not a program. exitStatus gets the child's
// exit code (128 + signal when a signal ended it) when not null.
[[nodiscard]] DosError HostRunChild(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::vector<std::string>& environment,
                                    int* exitStatus = nullptr);

// Kilobytes of memory available now, at most 65535.
uint16_t HostAvailableKilobytes();

}  // namespace lirvax
