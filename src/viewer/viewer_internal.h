// What the two viewers share; not for other modules.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/dos.h"

namespace lirvax {

// The shell's pieces through the links (empty texts and no-ops when
// unlinked).
TextView ViewerMessage(int k);
void ViewerShowHeader(int16_t k);

// Waits for a key and reads it, leaving it in the shell's LastKey too.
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

// Columns the status needs behind the file name: message k and a number
// up to largest.
int ViewerStatusReserve(int k, int64_t largest);

// Row 8: the separator of 80 "═" and a blank (which lands on row 9 and is
// cleared with it), then rows 9 to 25 cleared.
void ViewerDrawSeparator();

// Opens name, its trailing blanks ignored, with the program-wide open mode.
[[nodiscard]] DosError ViewerOpen(TextView name, DosFile& file);

}  // namespace lirvax
