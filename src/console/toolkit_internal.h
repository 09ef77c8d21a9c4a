// Helpers shared by the toolkit's own files; not for other modules.
#pragma once

#include <cstdint>

namespace lirvax {

// Characters a file or program name may hold, after upper-casing: A to Z,
// 0 to 9 and \ . - _ : / (the line editors; the picker takes a few more).
bool IsNameCharacter(uint8_t c);

// The MessageBox's cursor slot, kept apart from the callers' slot so that a
// box opened from interrupt level never disturbs a SaveCursor in progress.
void ToolkitSaveBoxCursor();
void ToolkitRestoreBoxCursor();

}  // namespace lirvax
