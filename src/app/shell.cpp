// Start-up, the main screen, the menu loop and the shutdown.
#include "app/shell.h"

#include "app/serial_hookup.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "session/services.h"
#include "session/session.h"
#include "transfer/restart_send.h"
#include "viewer/viewer.h"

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
    if (i == Session.MenuChoice) {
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
  while (KeyPressed()) Session.LastKey = ReadKey();
  DosSetOpenMode(OpenMode::ReadWrite);
  Shell.RunRequest = false;
}

void ReadMenuKey() {
  MenuKey key;
  key.code = ReadKey();
  Session.LastKey = key.code;
  if (key.code == 0) {
    key.extended = true;
    key.code = ReadKey();
    Session.LastKey = key.code;
  }
  MenuDecision d{Session.MenuChoice, Shell.RunRequest, Shell.QuitRequest};
  d = MenuApplyKey(d, key);
  Session.MenuChoice = d.choice;
  Shell.RunRequest = d.run;
  Shell.QuitRequest = d.quit;
}

}  // namespace

void ShellStartup() {
  // 1. Module start-ups. The console and keyboard belong to the host, which
  // main() started. The string and memory services choose the upper-case
  // map and the allocation rule, and take the program's path.
  InstallSerialDriver();
  ToolkitStart();
  ServicesStartup();

  // 2. The message file.
  LoadMessageFile();

  // 3. The text screen: both segments name the one screen array.
  const bool monochrome = (BiosEquipmentList() & kEquipmentVideoMask) == kEquipmentVideoMask;
  ToolkitUseScreen(monochrome ? kMonochromeSegment : kColourSegment, ScreenMemory());

  // 4. The menu state.
  Session.MenuChoice = 1;
  Shell.RunRequest = false;
  ReadCurrentDirectory();
  ForgetMessageBox();
  Shell.QuitRequest = false;
  Session.LastKey = 0;

  // 5. The serial driver again, with the transfers' event handler; the
  // text viewer's F5 gets the transfers' restart sending.
  ConnectSerialEventHandler();
  SetViewerRestart({.fromLine = SendRestartFromLine});

  // 6. No cursor on the main screen; 7. the first header.
  SetCursorShape(2);
  ShowHeader(kTitleMessage);
  UpdateDate();
}

bool MenuPass() {
  DrawDirectoryAndFreeSpace();
  ConsoleGotoXY(1, 24);
  ConsoleWrite(Message(kQuitHintMessage));
  DrawEntries();
  DrawClock();

  if (Shell.RunRequest && Session.MenuChoice >= 1 && Session.MenuChoice <= kMenuEntries) {
    MenuOperations[Session.MenuChoice - 1]();
    ReturnFromOperation();
  }

  if (KeyPressed()) ReadMenuKey();

  MenuDecision d = MenuNormalize({Session.MenuChoice, Shell.RunRequest, Shell.QuitRequest});
  Session.MenuChoice = d.choice;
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
