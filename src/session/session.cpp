// The session record, the current directory and the screen header.
#include "session/session.h"

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"

namespace lirvax {

// Holds the shared session record and draws the screen header from it. ReadCurrentDirectory fills
// CurrentDir, which ShowHeader prints through WriteCurrentDir. A changed directory shows only
// after another read.
SessionState Session;

namespace {

constexpr int kDirectoryMessage = 2;

}  // namespace

// Empties ExecutablePath too, until ServicesStartup sets it again.
void SessionReset() {
  Session = SessionState{};
}

void ReadCurrentDirectory() {
  Session.CurrentDir = TextView(DosCurrentDirectory());
}

void WriteCurrentDir(int lastColumn) {
  const int room = lastColumn - ConsoleWhereX() + 1;
  const TextView dir = Session.CurrentDir.View();
  if (room <= 0) return;
  if (dir.length <= static_cast<size_t>(room)) {
    ConsoleWrite(dir);
    return;
  }
  static constexpr uint8_t kCut[] = {'.', '.', '.'};
  // Returning here keeps room - 3 below from going negative before its cast to size_t.
  if (room <= 3) {
    ConsoleWrite(TextView(kCut, static_cast<size_t>(room)));
    return;
  }
  // With room 10 and 30 characters, the dots are followed by the last 7, from offset 23.
  const size_t kept = static_cast<size_t>(room - 3);
  ConsoleWrite(TextView(kCut, 3));
  ConsoleWrite(TextView(dir.data + dir.length - kept, kept));
}

void ShowHeader(int16_t k) {
  // An operation may have left a smaller window; the clear and the positions below need the full
  // screen.
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleSetAttr(kAttrNormal);
  ConsoleClearScreen();
  ForgetMessageBox();  // the clear took a shown box away
  ConsoleGotoXY(1, 2);
  ConsoleSetAttr(kAttrInverse);
  ConsoleWriteLn(Message(k));
  ConsoleSetAttr(kAttrNormal);
  ConsoleWrite(Message(kDirectoryMessage));
  ConsoleHighVideo();
  WriteCurrentDir(kScreenColumns);
  ConsoleNormVideo();
}

}  // namespace lirvax
