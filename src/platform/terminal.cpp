// The terminal renderer and key source (being written: until then the
// terminal cannot be taken and HostStart with a terminal fails).
#include "platform/host_internal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lirvax {
namespace {
bool NoStart() { return false; }
void NoPresent(const ScreenState&, bool) {}
void NoOp() {}
const RendererOps kTerminalRenderer = {NoStart, NoPresent, NoOp, NoOp, NoOp, NoOp};
}  // namespace
const RendererOps& TerminalRenderer() { return kTerminalRenderer; }
const KeySourceOps& TerminalKeySource() { return NoKeySource(); }
void TerminalKeySourceSuspend(bool) {}
void TerminalEmergencyRestore() {}
void TerminalNoteResize() {}
}  // namespace lirvax
