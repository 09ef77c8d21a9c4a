// The text viewer's F5: the program it shows restarted from the cursor's
// line and sent by the text sending, as `lirvax send --from-line N FILE`
// sends it.
//
// A box over rows 4 to 25 shows what would go first (the program's start,
// the restart preamble and its approach), the first lines that follow and
// what the restart cannot follow before the line. Enter sends; where there
// is something it cannot follow, the box says so and a second Enter is
// needed. Esc cancels. Up, Down, PgUp, PgDn, Home and End scroll a text
// taller than the box.
//
// The stream (the head, then the program's bytes from the line on) is
// written under the program's own name into a private folder, so that the
// rules that go by the name (".CMT" and ".ASC" files go without their
// comments) hold for it, and sent as menu entry 4 sends one file, with its
// screen, its port, its handshake, its end mark and its pause; the folder
// is removed afterwards. A program that cannot be read, a line it does
// not have, or a stream that cannot be written sends nothing and is said
// in a box. The screen is given back as it was found.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

// The prefix of the private folder the stream is written in.
inline constexpr const char* kRestartFolderPrefix = "lirvax-restart-";

// Shows the restart of the program name (trailing blanks ignored) at line
// and sends it once the operator confirmed it.
void SendRestartFromLine(TextView name, int64_t line);

}  // namespace lirvax
