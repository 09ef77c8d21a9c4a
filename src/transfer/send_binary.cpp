// Sending files byte for byte (send_binary.h).
#include "transfer/send_binary.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/receive_rules.h"
#include "transfer/send_ascii.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int16_t kTitleMessage = 7;
constexpr int kBytesLeftMessage = 47;
constexpr int kSendingFileMessage = 55;

constexpr size_t kBlockBytes = 512;
constexpr int kRefreshAfterBytes = 16;
constexpr uint8_t kParityNone = 0;

struct Figure {
  int16_t column = 1;
  int16_t row = 1;
  int64_t size = 0;
};

void DrawBytesLeft(const Figure& at, int64_t bytesLeft) {
  TransferReportProgress(at.size - bytesLeft, -1);
  SaveCursor();
  ConsoleGotoXY(at.column, at.row);
  ConsoleHighVideo();
  ConsoleWriteNumber(bytesLeft);
  ConsoleNormVideo();
  ConsoleClearEol();
  RestoreCursor();
}

// The end-of-data test: true when every byte of the file after the current
// one (block[index]) is NUL or LF. The bytes of the next block that belong
// to the file are read ahead and the file position is put back.
bool RestIsFiller(DosFile& file, int64_t position, const uint8_t* block, size_t fill, size_t index,
                  int64_t bytesLeft) {
  const size_t unsentInBlock = fill - index - 1;
  if (!OnlyFiller(block + index + 1, unsentInBlock)) return false;
  // Only called with at most kEndOfDataWindow bytes left.
  const int32_t ahead =
      LookAheadBytes(static_cast<int32_t>(bytesLeft), static_cast<int32_t>(unsentInBlock));
  if (ahead == 0) return true;
  uint8_t lookAhead[kBlockBytes];
  size_t got = 0;
  const size_t want = std::min<size_t>(static_cast<size_t>(ahead), kBlockBytes);
  const DosError error = DosRead(file, lookAhead, want, got);
  const bool filler = error == kDosOk && got == want && OnlyFiller(lookAhead, got);
  (void)DosSeek(file, position);
  return filler;
}

// The journal's outcome of a file whose sending started.
void NoteBinaryOutcome(TransferJournal& journal, const std::string& failure, bool lineLost,
                       uint8_t lastResult) {
  if (lineLost) journal.Failed(kLineLostText);
  if (!failure.empty()) journal.Failed(failure);
  if (lastResult == kSendAbandoned) journal.Cancelled("stopped before the end");
  journal.Done();
}

}  // namespace

bool SendOneBinaryFile(TextView name, bool& deviceReady, uint8_t& lastResult) {
  DosFile file;
  int64_t size = 0;
  if (DosOpen(name, file) != kDosOk) return false;
  TransferJournal journal("send-binary", name);
  if (DosFileSize(file, size) != kDosOk) size = 0;
  KeyBufferClear();
  TransferReportFileStarted(name, size, -1);

  ClearScreenRows(5, 5);
  ClearScreenRows(23, 23);
  ClearScreenRows(7, kScreenRows);
  ConsoleGotoXY(5, 5);
  ConsoleWrite(Message(kSendingFileMessage).View());
  ConsoleHighVideo();
  ConsoleWrite(name);
  ConsoleNormVideo();
  ConsoleGotoXY(25, 10);
  ConsoleWrite(Message(kBytesLeftMessage).View());
  const Figure figure{static_cast<int16_t>(ConsoleWhereX()), static_cast<int16_t>(ConsoleWhereY()),
                      size};
  ConsoleHighVideo();
  ConsoleWriteNumber(size);
  ConsoleNormVideo();
  ClearScreenRows(6, 6);
  ConsoleGotoXY(1, 6);

  int64_t bytesLeft = size;
  int sinceRefresh = 0;
  if (lastResult == kSendEndOfData) lastResult = kSendDone;
  deviceReady = WaitDeviceReady(TransferPort());
  if (!deviceReady) {
    journal.Cancelled("the device was not ready");
    (void)DosClose(file);  // read only
    return true;
  }
  lastResult = kSendDone;
  // Why the file stopped before its end, and whether the line went.
  std::string failure;
  bool lineLost = false;
  int64_t position = 0;
  uint64_t ctsWaitSince = 0;
  uint8_t block[kBlockBytes];
  while (bytesLeft > 0 && lastResult != kSendAbandoned && lastResult != kSendEndOfData) {
    // Once a block: a line the host found gone ends the sending.
    if (TransferLineLost()) {
      lineLost = true;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(bytesLeft, kBlockBytes));
    size_t fill = 0;
    // A read that fails, or a file that became shorter since its size was
    // taken, stops the file at once; bytes it gained are not sent.
    if (DosRead(file, block, want, fill) != kDosOk) {
      failure = "Read error: " + DosLastReadErrorText();
      break;
    }
    if (fill < want) {
      failure = kFileShorterText;
      break;
    }
    position += static_cast<int64_t>(fill);
    for (size_t i = 0; i < fill; ++i) {
      uint8_t result;
      for (;;) {
        result = SendHandshaked(block[i]);
        if (sinceRefresh > kRefreshAfterBytes || result == kSendTimedOut) {
          DrawBytesLeft(figure, bytesLeft);
          sinceRefresh = 0;
        }
        if (result == kSendTimedOut && bytesLeft <= kEndOfDataWindow &&
            RestIsFiller(file, position, block, fill, i, bytesLeft)) {
          result = kSendEndOfData;
        }
        if (result != kSendTimedOut) break;
        // CTS stays low on a line that went: no retry brings it back.
        if (TransferLineLost()) {
          lineLost = true;
          result = kSendAbandoned;
          break;
        }
        if (TransferWaitGivenUp(ctsWaitSince, TransferFailure::kLineFault, kCtsGivenUpText)) {
          result = kSendAbandoned;
          break;
        }
      }
      if (result == kSendDone) ctsWaitSince = 0;
      lastResult = result;
      if (result == kSendAbandoned || result == kSendEndOfData) break;
      --bytesLeft;
      ++sinceRefresh;
      journal.Take(block[i]);
    }
  }
  if (failure.empty() && !lineLost && lastResult == kSendDone && TransferLineLost())
    lineLost = true;
  // A file that did not go out whole: no batch member follows it.
  if (!failure.empty() || lineLost) lastResult = kSendAbandoned;
  // The notice of a last time-out goes with the file.
  MessageBox("", "");
  DrawBytesLeft(figure, lastResult == kSendEndOfData ? 0 : bytesLeft);
  (void)DosClose(file);  // read only
  NoteBinaryOutcome(journal, failure, lineLost, lastResult);
  if (lineLost) {
    ReportFileProblem(name, kLineLostText);
  } else if (!failure.empty()) {
    ReportFileProblem(name, TextView(failure));
  }
  return true;
}

bool OpenBinarySendPort() {
  return OpenTransferPort(Settings.SendRate, kParityNone, 8, kSendRingBytes);
}

void CloseBinarySendPort() {
  SerialClose(TransferPort(), true, false);
}

void SendBinaryFile() {
  DosSetOpenMode(OpenMode::ReadOnly);
  ShowHeader(kTitleMessage);
  if (!OpenBinarySendPort()) return;

  int markedCount = 0;
  bool deviceReady = true;
  uint8_t lastResult = kSendDone;
  PickerResult picked;
  CountedString<255> name;
  for (;;) {
    RearmMessageBoxBell();
    if (!deviceReady) markedCount = 0;
    if (markedCount == 0) {
      markedCount = PickFilesToSend(Settings.SendBinarySpec, "", picked);
      name = picked.PickedName;
      lastResult = kSendDone;
    }
    SetCursorShape(2);
    Settings.SendBinarySpec = picked.PickerSpec;

    if (markedCount != 0) {
      if (lastResult == kSendAbandoned || !TakeNextMarkedPlace(picked, name)) {
        markedCount = 0;
        name = ".";
      }
    }

    if (name.Empty()) break;
    if (name == ".") continue;
    CountedString<255> resolved;
    const bool batch = markedCount != 0;
    const bool sent = ResolvePickedName(name, batch, picked.PickerDir, resolved) &&
                      SendOneBinaryFile(resolved, deviceReady, lastResult);
    // A marked file removed before its turn is named; the batch goes on.
    // A typed name that does not open ends its cycle without a word.
    if (!sent && batch) ReportFileProblem(name, kFileGoneText);
  }
  CloseBinarySendPort();
}

}  // namespace lirvax
