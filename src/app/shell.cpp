// Start-up, the main screen, the menu loop and the shutdown.
#include "app/shell.h"

#include "app/messages.h"
#include "app/serial_hookup.h"
#include "config/services.h"
#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {

ShellState Shell;

namespace {

constexpr int kDirectoryMessage = 2;
constexpr int kFreeBytesMessage = 74;
constexpr int kQuitHintMessage = 64;
constexpr int kTitleMessage = 1;
constexpr uint8_t kMenuMarker = 0x10;  // the triangle before the highlighted entry

// Equipment list bits 4-5 both set: an 80 x 25 monochrome adapter.
constexpr uint16_t kEquipmentVideoMask = 0x30;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

// The clock panel covers the top right of the main screen from this column.
constexpr int kClockColumn = 64;

// Writes CurrentDir from the cursor so that it ends at lastColumn at the
// latest: a directory too long for that is cut at its start, "..." standing
// for what is cut, so its end (the folder the operator is in) stays in view
// and nothing wraps onto the next row.
void WriteCurrentDir(int lastColumn) {
  const int room = lastColumn - ConsoleWhereX() + 1;
  const TextView dir = Shell.CurrentDir.View();
  if (room <= 0) return;
  if (dir.length <= static_cast<size_t>(room)) {
    ConsoleWrite(dir);
    return;
  }
  static constexpr uint8_t kCut[] = {'.', '.', '.'};
  if (room <= 3) {
    ConsoleWrite(TextView(kCut, static_cast<size_t>(room)));
    return;
  }
  const size_t kept = static_cast<size_t>(room - 3);
  ConsoleWrite(TextView(kCut, 3));
  ConsoleWrite(TextView(dir.data + dir.length - kept, kept));
}

void DrawDirectoryAndFreeSpace() {
  ConsoleGotoXY(1, 3);
  ConsoleSetAttr(kAttrNormal);
  ConsoleWrite(Message(kDirectoryMessage));
  ConsoleHighVideo();
  // On the main screen the directory ends before the clock panel.
  WriteCurrentDir(kClockColumn - 1);
  ConsoleClearEol();
  ConsoleNormVideo();
  ConsoleGotoXY(1, 4);
  ConsoleWrite(" ( ");
  ConsoleWriteNumber(DosFreeSpace());
  ConsoleWrite(Message(kFreeBytesMessage));
  ConsoleClearEol();
}

void DrawEntries() {
  for (int16_t i = 1; i <= kMenuEntries; ++i) {
    ConsoleGotoXY(10, 2 * i + 4);
    ConsoleSetAttr(kAttrNormal);
    if (i == Shell.MenuChoice) {
      ConsoleWrite(kMenuMarker);
      ConsoleWrite(' ');
      ConsoleSetAttr(kAttrBright);
    } else {
      ConsoleWrite("  ");
    }
    ConsoleWrite(' ');
    ConsoleWriteNumber(i);
    ConsoleWrite(" --> ");
    ConsoleWrite(Message(i + 2));
    ConsoleSetAttr(kAttrNormal);
  }
}

// After an operation: the header again, keys typed meanwhile are dropped so
// they cannot start another operation, and files open read/write again.
void ReturnFromOperation() {
  ShowHeader(kTitleMessage);
  UpdateDate();
  while (KeyPressed()) Shell.LastKey = ReadKey();
  DosSetOpenMode(OpenMode::ReadWrite);
  Shell.RunRequest = false;
}

void ReadMenuKey() {
  MenuKey key;
  key.code = ReadKey();
  Shell.LastKey = key.code;
  if (key.code == 0) {
    key.extended = true;
    key.code = ReadKey();
    Shell.LastKey = key.code;
  }
  MenuDecision d{Shell.MenuChoice, Shell.RunRequest, Shell.QuitRequest};
  d = MenuApplyKey(d, key);
  Shell.MenuChoice = d.choice;
  Shell.RunRequest = d.run;
  Shell.QuitRequest = d.quit;
}

}  // namespace

void ReadCurrentDirectory() {
  Shell.CurrentDir = TextView(DosCurrentDirectory());
}

void ShowHeader(int16_t k) {
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleSetAttr(kAttrNormal);
  ConsoleClearScreen();
  Toolkit.BoxShown = false;  // the clear took a shown box away
  ConsoleGotoXY(1, 2);
  ConsoleSetAttr(kAttrInverse);
  ConsoleWriteLn(Message(k));
  ConsoleSetAttr(kAttrNormal);
  ConsoleWrite(Message(kDirectoryMessage));
  ConsoleHighVideo();
  WriteCurrentDir(kScreenColumns);
  ConsoleNormVideo();
}

void ShellStartup() {
  // 1. Module start-ups. The console and keyboard belong to the host, which
  // main() started. The string and memory services choose the upper-case
  // map and the allocation rule, and take the program's path.
  InstallSerialDriver();
  ToolkitStart();
  ConfigStartup();

  // 2. The message file.
  LoadMessageFile();

  // 3. The text screen: both segments name the one screen array.
  const bool monochrome = (BiosEquipmentList() & kEquipmentVideoMask) == kEquipmentVideoMask;
  Toolkit.ScreenSegment = monochrome ? kMonochromeSegment : kColourSegment;
  Toolkit.ScreenAddress = ScreenMemory();

  // 4. The menu state.
  Shell.MenuChoice = 1;
  Shell.RunRequest = false;
  ReadCurrentDirectory();
  Toolkit.BoxShown = false;
  Shell.QuitRequest = false;
  Shell.LastKey = 0;

  // 5. The serial driver again, with the transfers' event handler.
  ConnectSerialEventHandler();

  // 6. No cursor on the main screen; 7. the first header.
  SetCursorShape(2);
  ShowHeader(kTitleMessage);
  UpdateDate();
}

bool MenuPass() {
  DrawDirectoryAndFreeSpace();
  ConsoleGotoXY(1, 24);
  ConsoleWrite(Message(kQuitHintMessage));
  Picker.MultiSelect = false;
  DrawEntries();
  DrawClock();

  if (Shell.RunRequest && Shell.MenuChoice >= 1 && Shell.MenuChoice <= kMenuEntries) {
    MenuOperations[Shell.MenuChoice - 1]();
    ReturnFromOperation();
  }

  if (KeyPressed()) ReadMenuKey();

  MenuDecision d = MenuNormalize({Shell.MenuChoice, Shell.RunRequest, Shell.QuitRequest});
  Shell.MenuChoice = d.choice;
  Shell.RunRequest = d.run;
  return !Shell.QuitRequest;
}

void MenuLoop() {
  while (MenuPass()) {
  }
}

void ShellShutdown() {
  RemoveSerialDriver();
  SetCursorShape(0);
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleSetAttr(kAttrNormal);
  ConsoleClearScreen();
  ScreenPresent(true);
}

const char* LirvaxVersion() {
  return LIRVAX_VERSION;
}

void RunShell() {
  ShellStartup();
  MenuLoop();
  ShellShutdown();
}

}  // namespace lirvax
