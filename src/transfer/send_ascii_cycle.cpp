// The send operation's cycle loop: the file picker, its marks as the batch,
// and the batch end mark.
#include <string_view>

#include "config/settings.h"
#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "serial/driver_service.h"
#include "transfer/send_ascii.h"
#include "transfer/send_ascii_rules.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int16_t kTitleMessage = 6;
constexpr int kBackToMenuMessage = 36;
constexpr int kEnterNameMessage = 41;

// The name as it opens: as given, else behind the picker's folder (marked
// entries are bare names).
bool ResolveName(TextView name, CountedString<255>& resolved) {
  if (name.length == 0) return false;
  DosFile probe;
  resolved = name;
  if (DosOpen(resolved, probe) == kDosOk) {
    DosClose(probe);
    return true;
  }
  resolved = Join(Picker.PickerDir, name);
  if (DosOpen(resolved, probe) == kDosOk) {
    DosClose(probe);
    return true;
  }
  return false;
}

// A marked entry's name as the file system has it (its cell text, blanks
// dropped, when the picker kept no full name).
CountedString<255> MarkedName(int place) {
  if (!Picker.PickerFullName[place].Empty()) return Picker.PickerFullName[place];
  std::string_view cell = Picker.PickerList[place].View().AsStringView();
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  return CountedString<255>(cell);
}

void ClearRowsFrom4() {
  ConsoleWindow(1, 4, kScreenColumns, kScreenRows);
  ConsoleClearScreen();
  SetWindow(1, 1, kScreenColumns, kScreenRows);
}

void SendBatchEndMark() {
  if (!OpenTextSendPort()) return;
  SendRetrying(kDc3);
  HostDelayMs(kEndMarkPauseMs);
  SerialClose(static_cast<uint8_t>(Settings.PortNumber), false, false);
}

}  // namespace

void SendAsciiFile() {
  DosSetOpenMode(OpenMode::ReadOnly);
  TransferShowHeader(kTitleMessage);
  int markedCount = 0;
  bool batch = false;
  SendRunState run;
  CountedString<255> name;

  for (;;) {
    Toolkit.BoxBellDone = false;
    if (!run.deviceReady) markedCount = 0;
    if (markedCount == 0) {
      // A single file picked after a batch was dropped is no part of it.
      batch = false;
      do {
        name.Clear();
        SetWindow(1, 1, kScreenColumns, kScreenRows);
        ClearRowsFrom4();
        ConsoleGotoXY(1, 6);
        ConsoleWrite(TransferMessage(kBackToMenuMessage));
        ConsoleGotoXY(1, 5);
        ConsoleWrite(TransferMessage(kEnterNameMessage));
        SetCursorShape(0);
        Picker.MultiSelect = true;
        FilePicker(Settings.SendAsciiSpec, "*.ASC", true);
        for (int i = 0; i < Picker.PickerCount; ++i) markedCount += Picker.PickerMarks[i];
        run.lastResult = kSendDone;
        name = Picker.PickedName;
      } while (Picker.PickerFKey != 0);
    }
    SetCursorShape(2);
    Settings.SendAsciiSpec = Picker.PickerSpec;

    if (markedCount != 0) {
      batch = false;
      if (run.lastResult != kSendAbandoned) {
        for (int i = 0; i < Picker.PickerCount; ++i) {
          if (!Picker.PickerMarks[i]) continue;
          Picker.PickerMarks[i] = false;
          name = MarkedName(i);
          batch = true;
          break;
        }
      }
      if (!batch) {
        markedCount = 0;
        name = ".";
        if (run.lastResult == kSendDone && run.programNumber) SendBatchEndMark();
      }
    }

    if (name.Empty()) break;
    if (name == ".") continue;
    CountedString<255> resolved;
    if (!ResolveName(name, resolved)) continue;  // nothing to send; the cycle ends
    SendOneAsciiFile(resolved, batch, run);
  }
}

}  // namespace lirvax
