// Menu entries 6 and 7: the picker loop around the two viewers. Kept apart
// from the viewers themselves, which show a named file without the picker.
#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace lirvax {

namespace {

// The picker step: rows 4 to 25 cleared, message 49 on row 5, the
// interactive picker with spec and no extra specification, again while it
// comes back with a function key; then the cursor hidden and the picker's
// final specification stored into spec. False when no file was chosen;
// the name is in picked.PickedName.
bool ChooseFile(CountedString<43>& spec, PickerResult& picked) {
  do {
    SetWindow(1, 4, kScreenColumns, kScreenRows);
    ConsoleClearScreen();
    SetWindow(1, 1, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 5);
    ConsoleWrite(Message(kFileToViewMessage).View());
    SetCursorShape(0);
    picked = FilePicker(spec, TextView(), true);
  } while (picked.PickerFKey != 0);
  SetCursorShape(2);
  spec = picked.PickerSpec;
  return !picked.PickedName.Empty();
}

}  // namespace

void ViewAsciiFile() {
  DosSetOpenMode(OpenMode::ReadOnly);
  ShowHeader(kViewAsciiTitleMessage);
  PickerResult picked;
  for (;;) {
    RearmMessageBoxBell();
    if (!ChooseFile(Settings.ViewAsciiSpec, picked)) return;
    ShowAsciiFile(picked.PickedName);
  }
}

void ViewBinaryFile() {
  DosSetOpenMode(OpenMode::ReadOnly);
  ShowHeader(kViewBinaryTitleMessage);
  PickerResult picked;
  for (;;) {
    RearmMessageBoxBell();
    if (!ChooseFile(Settings.ViewBinarySpec, picked)) return;
    ShowBinaryFile(picked.PickedName);
  }
}

}  // namespace lirvax
