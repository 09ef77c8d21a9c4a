// The console toolkit: the tools every screen of lirvax shares on top of the
// platform console.
//
//   - a remembered text window (SetWindow, ReapplyWindow) and a remembered
//     cursor position (SaveCursor, RestoreCursor), both in screen positions;
//   - the cursor shape (SetCursorShape);
//   - a framed pop-up MessageBox that saves the whole screen when it opens
//     and puts it back when it closes (SaveScreen, RestoreScreen);
//   - a wait for any key (WaitAnyKey);
//   - the date and time panel of the main screen (SetDayNames, UpdateDate,
//     UpdateTime, DrawClock);
//   - two small line editors for file and program names (ReadFileName,
//     EditKey);
//   - the ten ToolkitTexts the file picker shows, with built-in English values
//     that the message catalogue replaces at start-up.
//
// All of the toolkit's state is one record, `Toolkit`, which lives as long as
// the program. The serial event handler opens and closes boxes from interrupt
// level, so the box flag, save area and box slot are shared with whatever
// code it interrupted; there is no lock (one thread, cooperative interrupts).
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {

// Attributes the toolkit and every screen use.
inline constexpr uint8_t kAttrNormal = 0x07;   // light grey on black
inline constexpr uint8_t kAttrInverse = 0x70;  // black on light grey
inline constexpr uint8_t kAttrBright = 0x0F;   // bright white on black

// Longest name the line editors build.
inline constexpr size_t kEditNameLimit = 32;

// A screen position or rectangle corner, columns and rows from 1.
struct ScreenPosition {
  int16_t column = 1;
  int16_t row = 1;
};

struct WindowRect {
  int16_t left = 1, top = 1, right = 80, bottom = 25;
};

// The ten texts of the file picker, numbered 1 to 10 as the catalogue fills
// them (index 0 is number 1).
enum ToolkitTextId : int {
  SpecPromptText = 0,
  SpecHintText,
  InfoBytesText,
  InfoAtText,
  NotFoundText,
  ProtectedText,
  MarkHintText,
  FilesLabelText,
  KbFreeText,
  PathTooLongText,
  kToolkitTextCount
};

inline constexpr int kDayNameCount = 7;

struct ToolkitState {
  WindowRect window;          // remembered by SetWindow
  ScreenPosition callerSlot;  // SaveCursor / RestoreCursor (also DrawClock)
  ScreenPosition boxSlot;     // the MessageBox's own cursor slot

  // Start of the 4000-byte text screen and the segment it was chosen as
  // (0xB000 for a monochrome adapter, else 0xB800); both name the platform's
  // one screen array.
  uint8_t* ScreenAddress = nullptr;
  uint16_t ScreenSegment = 0xB800;

  uint8_t boxSaveArea[kScreenBytes] = {};
  bool BoxShown = false;
  bool BoxBellDone = false;

  CountedString<3> DayNames[kDayNameCount];  // 0 = Sunday ... 6 = Saturday
  CountedString<12> DateText;
  CountedString<8> TimeText;

  CountedString<80> ToolkitTexts[kToolkitTextCount];

  // Unattended (a command runs an operation with nobody at the keyboard):
  // WaitAnyKey does not wait, and the first line of the last box opened is
  // kept, as the reason a command gives for a failure.
  bool unattended = false;
  CountedString<80> lastBoxText;
};

extern ToolkitState Toolkit;

// Module start-up: the built-in day names and ToolkitTexts, the screen
// address, and everything else back to its initial value (tests call it as
// the reset between cases).
void ToolkitStart();
// The text screen the toolkit saves and restores, and the segment it was
// chosen as (0xB000 for a monochrome adapter, else 0xB800).
void ToolkitUseScreen(uint16_t segment, uint8_t* address);
// Text id of the file picker becomes text (the message catalogue's
// finishing steps).
void SetToolkitText(ToolkitTextId id, TextView text);

// Remembers the rectangle (screen columns and rows) and makes it the
// current window; the cursor goes to its top-left corner.
void SetWindow(int16_t left, int16_t top, int16_t right, int16_t bottom);
// Makes the remembered rectangle the current window again.
void ReapplyWindow();

// Remember / restore the cursor's screen position. Both assume the current
// window is the remembered one.
void SaveCursor();
void RestoreCursor();

// 0 normal (0x0607), 1 block (0x0007), 2 hidden (0x2607); any other kind
// changes nothing.
void SetCursorShape(uint8_t kind);

// Copy the whole screen (characters and attributes) into the box save area
// and back, as one block; cursor, window and colours are not touched.
void SaveScreen();
void RestoreScreen();

// Opens a framed box at the bottom right (columns 29 to 79, rows 20 to 24;
// the frame is 50 wide, so column 79 is a blank of the box colour) showing
// line1 and, when it differs, line2; closes it when line1 is empty.
// While a box is shown, further calls with a non-empty line1 draw nothing.
// The first box after BoxBellDone was cleared sounds the bell. After every
// call the cursor is back where it was when the box opened, in the
// remembered window, in normal colours.
void MessageBox(TextView line1, TextView line2);

// Writes text on the third inner row of the box on screen (screen column 33,
// row 23), in the box's colours, and puts window, cursor and colours back
// as the box left them.
void MessageBoxThirdLine(TextView text);
// The screen was cleared under a shown box: the box is gone without its
// save area going back.
void ForgetMessageBox();
// The next box sounds the bell again (each operation's pass rearms it).
void RearmMessageBoxBell();

// Discards every waiting key, waits for one key stroke, and discards it with
// everything behind it (both codes of an extended key). Unattended, only
// discards.
void WaitAnyKey();

// The unattended mode (see ToolkitState); ToolkitStart switches it off.
void SetToolkitUnattended(bool unattended);
bool ToolkitUnattended();
// The first line of the last box opened (unattended only; empty otherwise).
TextView ToolkitLastBoxText();

// Takes the seven day names from a comma list of at least 27 characters
// ("Dim,Lun,Mar,Mer,Jeu,Ven,Sam"); a shorter list changes nothing.
void SetDayNames(TextView list);
// DateText = "Lun 06/03/95" from the system date.
void UpdateDate();
// TimeText = "14:05" (a blank instead of the colon from hundredths 50 on);
// at 00:00:00 the date is rebuilt as well.
void UpdateTime();
// Draws the clock panel at columns 64 to 80, rows 1 to 3 of the current
// window, in the current colours; uses the callers' cursor slot.
void DrawClock();

// Reads a name at the callers' cursor slot: upper-cased letters, digits and
// \ . - _ : / up to 32 characters, Backspace, Esc to empty, Enter to end.
// Every key closes a shown MessageBox. Returns the entry when it is not
// empty, else current (the name the caller held before). Leaves high
// intensity on.
[[nodiscard]] CountedString<32> ReadFileName(const CountedString<32>& current);

// One step of the short-name editor: the name after the key, and whether
// the key (Enter) ended the editing.
struct EditStep {
  CountedString<32> text;
  bool done = false;
};
// Applies one key (already upper-cased by the caller) to a short name; Enter
// ends the editing, Esc empties it, other keys leave it unchanged.
[[nodiscard]] EditStep EditKey(const CountedString<32>& text, uint8_t key);

}  // namespace lirvax
