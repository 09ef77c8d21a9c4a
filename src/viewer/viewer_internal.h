// What the two viewers share; not for other modules.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/dos/dos.h"

namespace lirvax {

// Waits for a key and reads it, leaving it in the session's LastKey too.
uint8_t ViewerReadKey();
// Reads and discards every key waiting, each left in LastKey.
void ViewerDiscardKeys();

// Writes text at the cursor in the current attribute, every byte drawn as
// its glyph: a bell, backspace, line feed or carriage return in a file's
// bytes shows as its character instead of acting on the screen.
void ViewerWriteGlyphs(TextView text);

// Writes text at the cursor, cut so that it ends before the last `reserve`
// columns of the current window's row (nothing wraps to the next row).
void ViewerWriteWithinRow(TextView text, int reserve = 0);

// One key as the viewers take it: Esc ends the display; an extended key
// (a 0 and then its scan code) moves; every other key does nothing.
struct ViewerCommand {
  bool quit = false;  // Esc
  bool move = false;  // an extended key, its scan code in scan
  uint8_t scan = 0;
};
// Waits for a key and reads it (and the scan code of an extended key).
ViewerCommand ViewerReadCommand();

// The status rows, in the full-screen window: row 6 the Esc hint; row 5
// "Fichier : ", the name bright (cut so that what follows stays on the row,
// and followed by a blank unless it ends with one),
// message k and the cursor's position bright. largest is the highest
// position the file can have: the name leaves room for it.
void ViewerDrawStatus(TextView name, int k, int64_t largest, int64_t position);

// Row 8: the separator of 80 "═" and a blank (which lands on row 9 and is
// cleared with it), then rows 9 to 25 cleared; the window is left on rows 9
// to 25.
void ViewerDrawSeparator();

// Opens name, its trailing blanks ignored, with the program-wide open mode,
// and returns its size. A file that cannot be opened is left closed (fd
// below 0) and one whose size cannot be read has size 0: either shows as an
// empty file.
int64_t ViewerOpen(TextView name, DosFile& file);

}  // namespace lirvax
