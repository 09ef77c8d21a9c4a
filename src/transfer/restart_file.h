// The restart of a program file (gcode/restart.h) through the DOS file
// services: the program read in pieces, never held whole, and the stream
// that the restart sends written to a file of its own, so that the text
// sending sends it with all its line rules as it sends any file.
#pragma once

#include <string>

#include "gcode/gcode_reader.h"
#include "gcode/restart.h"
#include "platform/counted_string.h"
#include "platform/dos/dos.h"

namespace lirvax {

// Reads the program name (opened with the program's open mode) and builds
// its restart at point. Returns 0, or the DOS error of the open or of a
// read (restart is then not to be used).
[[nodiscard]] DosError RestartOfFile(TextView name, GcodeRestartPoint point,
                                     const GcodeOptions& options, GcodeRestart& restart);

// Writes to the file to (created, or truncated) what the restart sends: its
// head, then the program's bytes from restart.offset to the end, copied as
// they are. Returns 0, the DOS error of an open, read, write or close, or
// 100 (a read error) when the program no longer reaches restart.offset.
// A file to that could not be written whole is removed.
[[nodiscard]] DosError WriteRestartStream(TextView program, const GcodeRestart& restart,
                                          TextView to);

// The last part of a file's name ("\\", "/" or a drive's ":" before it):
// the name the restart's stream is written and sent under, so that the
// rules that go by the name (".CMT" and ".ASC" files go without their
// comments) hold for it as for the file.
std::string RestartStreamName(const std::string& file);

}  // namespace lirvax
