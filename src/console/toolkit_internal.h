// Helpers shared by the toolkit's own files; not for other modules.
#pragma once

namespace lirvax {

// The MessageBox's cursor slot, kept apart from the callers' slot so that a
// box opened from interrupt level never disturbs a SaveCursor in progress.
void ToolkitSaveBoxCursor();
void ToolkitRestoreBoxCursor();

}  // namespace lirvax
