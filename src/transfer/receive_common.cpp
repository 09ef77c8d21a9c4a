// The pieces both receptions share (receive_common.h).
#include "transfer/receive_common.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/host/clock.h"
#include "platform/terminal/console.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "session/settings.h"
#include "transfer/receive_rules.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int kKeyPromptMessage = 12;
constexpr int kEnterNameMessage = 37;
constexpr int kDiskFullMessage = 72;
constexpr int kWriteProtectedMessage = 73;
constexpr int kIncorrectNameMessage = 14;

constexpr uint8_t kParityNone = 0;
// Names tried for a left-over reception file in the same second.
constexpr int kLeftoverSuffixes = 100;

// True when name is an existing file.
bool NameExists(TextView name) {
  return DosSameFile(name, name);
}

}  // namespace

bool OpenReceivePort() {
  return OpenTransferPort(Settings.ReceiveRate, kParityNone, 8, kTransferBufferBytes);
}

void ShowReceiveListing(TextView spec) {
  PickerResult listed;
  do {
    SetWindow(1, 1, kScreenColumns, kScreenRows);
    listed = FilePicker(spec, "", false);
  } while (listed.PickerFKey != 0);
  SetWindow(1, 1, kScreenColumns, kScreenRows);
}

void ReportDiskError(DosError error) {
  TransferJournalFailed(JournalDiskErrorReason(error));
  // Only a full and a write-protected disk have texts of their own; any
  // other error still says that the recording could not be kept, so the
  // operator knows why the key is awaited and the file is gone.
  if (error == kDosWriteError) {
    MessageBox(Message(kDiskFullMessage).View(), Message(kKeyPromptMessage).View());
  } else if (error == kDosWriteProtected) {
    MessageBox(Message(kWriteProtectedMessage).View(), Message(kKeyPromptMessage).View());
  } else {
    const std::string text = "IO Error # " + std::to_string(error) + "   ";
    MessageBox(TextView(std::string_view(text)), Message(kKeyPromptMessage).View());
  }
  TransferReportFailed(TransferFailure::kDisk, std::string(ToolkitLastBoxText().AsStringView()));
  SerialClose(TransferPort(), false, false);
  WaitAnyKey();
  MessageBox("", "");
}

DosError MoveToStampedName(TextView receptionFile, std::string& kept) {
  const std::string_view file = receptionFile.AsStringView();
  const size_t dot = file.rfind('.');
  const std::string base(file.substr(0, dot));
  const std::string extension(dot == std::string_view::npos ? "" : file.substr(dot));
  const DateTime now = ClockLocalTime();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  DosError error = kDosAccessDenied;
  for (int suffix = 0; suffix < kLeftoverSuffixes && error == kDosAccessDenied; ++suffix) {
    kept = base + stamp;
    if (suffix != 0) kept += "-" + std::to_string(suffix);
    kept += extension;
    error = DosRename(receptionFile, TextView(std::string_view(kept)));
  }
  return error;
}

bool KeepLeftoverReceptionFile(TextView receptionFile) {
  std::vector<uint8_t> start;
  if (DosReadFile(receptionFile, 1, start) != kDosOk || start.empty()) return true;
  std::string kept;
  const DosError error = MoveToStampedName(receptionFile, kept);
  if (error == kDosOk) {
    MessageBox("An unsaved reception is kept as", TextView(std::string_view(kept)));
    TransferReportNote("an unsaved reception is kept as " + kept);
  } else {
    // It cannot be moved aside, so no recording may start over it.
    const std::string text = "IO Error # " + std::to_string(error) + "   ";
    MessageBox(receptionFile, TextView(std::string_view(text)));
    TransferReportFailed(TransferFailure::kDisk, text, std::string(receptionFile.AsStringView()));
  }
  WaitAnyKey();
  MessageBox("", "");
  return error == kDosOk;
}

CountedString<32> SaveUnderStampedName(TextView receptionFile) {
  std::string kept;
  const DosError error = MoveToStampedName(receptionFile, kept);
  if (error != kDosOk) {
    // The recording stays as the reception file; the next one would empty
    // it, so the run must end (the next start keeps it aside).
    TransferReportFailed(TransferFailure::kDisk,
                         "it could not be given a name: IO Error # " + std::to_string(error),
                         std::string(receptionFile.AsStringView()));
    return CountedString<32>();
  }
  const CountedString<32> saved = TextView(std::string_view(kept));
  TransferReportSaved(saved);
  return saved;
}

bool SameFileAs(TextView name, TextView receptionFile) {
  return NamesReceptionFile(name, receptionFile) || DosSameFile(name, receptionFile);
}

CountedString<32> NameReceivedFile(TextView receptionFile, const NamePromptLayout& layout) {
  if (ToolkitUnattended()) return SaveUnderStampedName(receptionFile);
  CountedString<32> entered;
  CountedString<32> previous;
  if (!layout.bellEachPrompt) ConsoleBell();
  for (;;) {
    SetWindow(1, 1, kScreenColumns, kScreenRows);
    ConsoleNormVideo();
    ConsoleGotoXY(1, layout.row);
    ConsoleWrite(Message(kEnterNameMessage).View());
    SaveCursor();
    ConsoleHighVideo();
    ConsoleWrite(entered);
    ConsoleNormVideo();
    ConsoleClearEol();
    if (layout.bellEachPrompt) ConsoleBell();
    RestoreCursor();
    SetCursorShape(0);
    entered = ReadFileName(entered);
    SetCursorShape(2);
    ConsoleNormVideo();

    const PromptAnswer answer = ReadPromptAnswer(entered, previous, layout.defaultExtension);
    if (answer.askAgain) continue;
    entered = answer.name;
    if (SameFileAs(answer.name, receptionFile)) {
      previous.Clear();
      MessageBox(Message(kIncorrectNameMessage).View(), Message(kIncorrectNameMessage).View());
      continue;
    }
    if (answer.replaceFirst) (void)DosDelete(answer.name);
    DosError error = DosRename(receptionFile, answer.name);
    // A folder on another file system (a USB stick, a network share): the
    // file is copied there, never over an existing one.
    if (error == kDosNotSameDevice) error = DosMoveAcross(receptionFile, answer.name);
    if (error == kDosOk) {
      TransferReportSaved(answer.name);
      break;
    }
    // The same name again confirms the deletion of the existing file, so
    // only a refusal because a file of that name is there may lead to it.
    if (error == kDosAccessDenied && NameExists(answer.name)) {
      previous = answer.name;
    } else {
      previous.Clear();
    }
    const RenameFailureBox box = RenameFailure(error);
    if (box.messageFirst != 0) {
      const int second = box.messageSecond != 0 ? box.messageSecond : box.messageFirst;
      MessageBox(Message(box.messageFirst).View(), Message(second).View());
    } else {
      MessageBox(box.text, box.text);
    }
  }
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  return entered;
}

void ApplyReceiveFlowControl(bool& held, uint16_t waiting, bool dtrToo) {
  switch (FlowControl(held, waiting)) {
    case FlowChange::Hold:
      held = true;
      SerialSetModem(TransferPort(), !dtrToo, false, false);
      break;
    case FlowChange::Release:
      held = false;
      SerialSetModem(TransferPort(), true, true, false);
      break;
    case FlowChange::None:
      break;
  }
}

}  // namespace lirvax
