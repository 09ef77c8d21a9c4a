// The framed pop-up box: it saves the whole screen when it opens and puts
// it back when it closes, so the screen under it is never redrawn.
#include <cstring>

#include "console/toolkit.h"
#include "console/toolkit_internal.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"

namespace lirvax {

namespace {

// The box area: columns 29 to 79, rows 20 to 24. The frame is 50 characters
// wide from column 29, so column 79 stays a blank of the box colour.
constexpr int kBoxLeft = 29, kBoxTop = 20, kBoxRight = 79, kBoxBottom = 24;
constexpr int kFrameInnerWidth = 47;
constexpr int kTextColumn = 5;  // screen column 33, inside the window

constexpr auto kFrameTop = Cp437(" ╔═══════════════════════════════════════════════╗");
constexpr auto kFrameSide = Cp437(" ║                                               ║");
constexpr auto kFrameBottom = Cp437(" ╚═══════════════════════════════════════════════╝");
static_assert(kFrameTop.length == kFrameInnerWidth + 3);
static_assert(kFrameSide.length == kFrameInnerWidth + 3);
static_assert(kFrameBottom.length == kFrameInnerWidth + 3);

bool SameText(TextView a, TextView b) {
  return CompareText(a, b) == 0;
}

void DrawBox(TextView line1, TextView line2) {
  ConsoleWindow(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom);
  ConsoleSetAttr(kAttrInverse);
  ConsoleClearScreen();
  ConsoleWriteLn(kFrameTop);
  for (int i = 0; i < 3; ++i) ConsoleWriteLn(kFrameSide);
  // The last row is written without a line end: it would scroll the box.
  ConsoleWrite(kFrameBottom);
  ConsoleGotoXY(kTextColumn, 2);
  ConsoleWrite(line1);
  if (!SameText(line1, line2)) {
    ConsoleGotoXY(kTextColumn, 3);
    ConsoleWrite(line2);
  }
}

}  // namespace

void MessageBox(TextView line1, TextView line2) {
  if (line1.length > 0) {
    if (!Toolkit.BoxShown) {
      if (Toolkit.unattended) Toolkit.lastBoxText = line1;
      Toolkit.BoxShown = true;
      ToolkitSaveBoxCursor();
      SaveScreen();
      DrawBox(line1, line2);
      if (!Toolkit.BoxBellDone) {
        Toolkit.BoxBellDone = true;
        ConsoleBell();
      }
    }
    // Drawn now or already up: give the interrupted code its window and
    // cursor back, in normal colours.
    ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
    ReapplyWindow();
    ToolkitRestoreBoxCursor();
    ConsoleSetAttr(kAttrNormal);
    return;
  }
  if (Toolkit.BoxShown) {
    ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
    Toolkit.BoxShown = false;
    RestoreScreen();
    ReapplyWindow();
    ToolkitRestoreBoxCursor();
  }
}

void MessageBoxThirdLine(TextView text) {
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleGotoXY(kBoxLeft + kTextColumn - 1, kBoxTop + 3);
  ConsoleSetAttr(kAttrInverse);
  ConsoleWrite(text);
  ConsoleSetAttr(kAttrNormal);
  ReapplyWindow();
  ToolkitRestoreBoxCursor();
}

void ForgetMessageBox() {
  Toolkit.BoxShown = false;
}

void RearmMessageBoxBell() {
  Toolkit.BoxBellDone = false;
}

}  // namespace lirvax
