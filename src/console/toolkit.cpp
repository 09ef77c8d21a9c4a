// Windows, cursor slots, cursor shape, the screen save area and the key wait.
#include "console/toolkit.h"

#include <cstring>

#include "console/toolkit_internal.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"

namespace lirvax {

// The one instance behind every function here. Windows, cursor slots and the save area are plain
// fields of it, so a nested use overwrites what the outer one stored.
ToolkitState Toolkit;

namespace {

constexpr auto kBuiltInSpecPrompt = Cp437(" Files specifications : ");
constexpr auto kBuiltInSpecHint = Cp437(" Press F4 to change files specifications ");
constexpr auto kBuiltInInfoBytes = Cp437(" Bytes , last modified on ");
constexpr auto kBuiltInInfoAt = Cp437(" at ");
constexpr auto kBuiltInNotFound = Cp437(" does not exist");
constexpr auto kBuiltInProtected = Cp437(" is protected");
constexpr auto kBuiltInMarkHint =
    Cp437(" Press SPACE to mark/ummark a file, F5 to mark/unmark all files");
constexpr auto kBuiltInFilesLabel = Cp437(" Files ");
constexpr auto kBuiltInKbFree = Cp437(" Kb free ");
constexpr auto kBuiltInPathTooLong = Cp437(" Path name too long ");

// Seven names of three characters with no separators, Sunday first; ToolkitStart cuts them by
// position, so each must stay exactly three long.
constexpr auto kBuiltInDayNames = Cp437("DimLunMarMerJeuVenSam");

}  // namespace

void ToolkitStart() {
  // Must come first: it wipes the whole record, including texts set by SetToolkitText and a screen
  // chosen by ToolkitUseScreen, so those calls belong after this one.
  Toolkit = ToolkitState{};
  // Listed in the order of ToolkitTextId, since the position here becomes the index.
  const TextView texts[kToolkitTextCount] = {
      kBuiltInSpecPrompt, kBuiltInSpecHint,   kBuiltInInfoBytes, kBuiltInInfoAt,
      kBuiltInNotFound,   kBuiltInProtected,  kBuiltInMarkHint,  kBuiltInFilesLabel,
      kBuiltInKbFree,     kBuiltInPathTooLong};
  for (int i = 0; i < kToolkitTextCount; ++i) Toolkit.ToolkitTexts[i] = texts[i];
  // Day d starts at byte 3 * d: d = 3 takes bytes 9 to 11, "Mer".
  for (int d = 0; d < kDayNameCount; ++d)
    Toolkit.DayNames[d] = TextView(kBuiltInDayNames.bytes + 3 * d, 3);
  Toolkit.ScreenAddress = ScreenMemory();
}

void ToolkitUseScreen(uint16_t segment, uint8_t* address) {
  Toolkit.ScreenSegment = segment;
  Toolkit.ScreenAddress = address;
}

void SetToolkitText(ToolkitTextId id, TextView text) {
  // The bound also rejects kToolkitTextCount, which is itself a value of the enum.
  if (id >= 0 && id < kToolkitTextCount) Toolkit.ToolkitTexts[id] = text;
}

void SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Toolkit.window = WindowRect{left, top, right, bottom};
  ConsoleWindow(left, top, right, bottom);
}

void ReapplyWindow() {
  const WindowRect& w = Toolkit.window;
  ConsoleWindow(w.left, w.top, w.right, w.bottom);
}

namespace {

// The cursor's screen position, taking the remembered window as the current
// one (which is how every caller uses the slots).
ScreenPosition CursorScreenPosition() {
  // Window coordinates count from 1, hence the -1: column 5 in a window whose left edge is 29 is
  // screen column 33.
  return ScreenPosition{static_cast<int16_t>(ConsoleWhereX() + Toolkit.window.left - 1),
                        static_cast<int16_t>(ConsoleWhereY() + Toolkit.window.top - 1)};
}

void MoveCursorTo(const ScreenPosition& p) {
  // The inverse of CursorScreenPosition: screen column 33 gives 33 - 29 + 1 = 5 in that window, so
  // a slot saved under one window still names the same screen cell under another.
  ConsoleGotoXY(p.column - Toolkit.window.left + 1, p.row - Toolkit.window.top + 1);
}

}  // namespace

void SaveCursor() {
  Toolkit.callerSlot = CursorScreenPosition();
}

void RestoreCursor() {
  MoveCursorTo(Toolkit.callerSlot);
}

// The box slot (console/toolkit_internal.h).
void ToolkitSaveBoxCursor() {
  Toolkit.boxSlot = CursorScreenPosition();
}
void ToolkitRestoreBoxCursor() {
  MoveCursorTo(Toolkit.boxSlot);
}

void SetCursorShape(uint8_t kind) {
  switch (kind) {
    case 0:
      BiosSetCursorShape(kCursorNormal);
      break;
    case 1:
      BiosSetCursorShape(kCursorBlock);
      break;
    case 2:
      BiosSetCursorShape(kCursorHidden);
      break;
    default:
      break;
  }
}

void SaveScreen() {
  // There is a single save area, so a second save before RestoreScreen loses the first picture.
  std::memcpy(Toolkit.boxSaveArea, Toolkit.ScreenAddress, kScreenBytes);
}

void RestoreScreen() {
  std::memcpy(Toolkit.ScreenAddress, Toolkit.boxSaveArea, kScreenBytes);
  ScreenTouched();
}

// Draining before the read keeps a key typed earlier from ending the wait at once.
void WaitAnyKey() {
  while (KeyPressed()) (void)ReadKey();
  if (Toolkit.unattended) return;
  (void)ReadKey();
  while (KeyPressed()) (void)ReadKey();
}

void SetToolkitUnattended(bool unattended) {
  Toolkit.unattended = unattended;
  // Cleared whichever way the mode is switched, so a text kept from an earlier operation is not
  // taken for the next one's.
  Toolkit.lastBoxText.Clear();
}

bool ToolkitUnattended() {
  return Toolkit.unattended;
}

TextView ToolkitLastBoxText() {
  return Toolkit.lastBoxText.View();
}

}  // namespace lirvax
