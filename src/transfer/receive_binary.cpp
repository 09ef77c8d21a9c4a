// Receiving binary files (receive_binary.h).
#include "transfer/receive_binary.h"

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/receive_common.h"
#include "transfer/receive_rules.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int16_t kTitleMessage = 5;
constexpr int kBackToMenuMessage = 36;
constexpr int kCancelClosingMessage = 17;
constexpr int kEndTransmissionMessage = 18;
constexpr int kClosingCancelledMessage = 19;
constexpr int kWaitingMessage = 38;
constexpr int kRecordingMessage = 39;
constexpr int kBytesReceivedMessage = 40;

// F3 arrives as a zero byte followed by this scan code, which lies two above F1 because the
// function keys are numbered in sequence.
constexpr uint8_t kScanF3Key = kScanF1 + 2;

// The row comes first here, while ConsoleGotoXY takes the column first. Message 0 writes no text,
// so the call then only clears the row from the given column.
void WriteRow(int16_t row, int16_t column, int message) {
  ConsoleGotoXY(column, row);
  if (message != 0) ConsoleWrite(Message(message).View());
  ConsoleClearEol();
}

// State of one wait and the recording that may follow. ReceiveBinaryFile builds a new one for each
// pass of its loop, so the F3 choice, the byte total and the held state fall back to these
// defaults; only leave is read after the cycle.
struct BinaryCycle {
  bool recording = false;
  bool endRequested = false;
  bool leave = false;
  bool automaticClosing = true;
  bool activity = false;
  bool receiverHeld = false;
  uint32_t silenceStart = 0;
  int32_t bytesReceived = 0;
  int16_t figureColumn = 1;
  DosFile file;
  TransferJournal journal;
};

// Stops the operation after a failed create or write: box, port closed,
// key.
void StopOnDiskError(BinaryCycle& cycle, DosError error) {
  // Clearing recording matters as much as the stop: RunCycle then returns after its loop without
  // closing, deleting or naming a file that is already dealt with.
  ReportDiskError(error);
  Transfer.StopReception = true;
  cycle.leave = true;
  cycle.recording = false;
}

void TakeBytes(BinaryCycle& cycle, uint16_t waiting) {
  cycle.activity = true;
  if (!cycle.recording) {
    cycle.recording = true;
    ConsoleNormVideo();
    WriteRow(5, 1, kRecordingMessage);
    WriteRow(6, 1, 0);
    WriteRow(7, 1, 0);
    ConsoleGotoXY(10, 7);
    ConsoleWrite(Message(kBytesReceivedMessage).View());
    // The column behind the label is remembered so that each new total is written over the old
    // one.
    cycle.figureColumn = static_cast<int16_t>(ConsoleWhereX());
    ConsoleHighVideo();
    cycle.journal.Begin("receive-binary", kBinaryReceptionFile);
    const DosError error = DosCreate(kBinaryReceptionFile, cycle.file);
    if (error != kDosOk) {
      StopOnDiskError(cycle, error);
      return;
    }
    TransferReportFileStarted(kBinaryReceptionFile, -1, -1);
  }
  // Each byte is taken and kept unchanged; the bytes of one pass go to the
  // file in one write.
  static uint8_t bytes[kTransferBufferBytes];
  // Whatever exceeds the buffer stays in the driver for the next pass.
  const uint16_t n = waiting < kTransferBufferBytes ? waiting : kTransferBufferBytes;
  for (uint16_t i = 0; i < n; ++i) SerialReadChar(TransferPort(), bytes[i]);
  const DosError error = DosWrite(cycle.file, bytes, n);
  if (error != kDosOk) {
    (void)DosClose(cycle.file);  // failed already: deleted next
    cycle.file = DosFile{};
    (void)DosDelete(kBinaryReceptionFile);
    StopOnDiskError(cycle, error);
    return;
  }
  cycle.bytesReceived += n;
  cycle.journal.Take(bytes, n);
  TransferReportProgress(cycle.bytesReceived, -1);
  ConsoleGotoXY(cycle.figureColumn, 7);
  ConsoleHighVideo();
  ConsoleWriteNumber(cycle.bytesReceived);
}

// Runs only when no byte is waiting. Keys are read here alone, so during a steady stream a key
// press takes effect at the first pass that finds the line empty.
void QuietPass(BinaryCycle& cycle, int32_t timeoutTicks) {
  const uint32_t now = ClockTickCount();
  if (cycle.activity) {
    cycle.activity = false;
    cycle.silenceStart = now;
  } else {
    // The difference is taken as signed to show a restarted count: start 1570000 and now 10 give
    // -1569990. The start then becomes 0, so the silence is measured afresh from midnight and the
    // recording may end somewhat later.
    const int32_t silent = static_cast<int32_t>(now - cycle.silenceStart);
    if (silent < 0) cycle.silenceStart = 0;  // the count went back to 0 at midnight
    // With a setting of 5 the limit is 90 ticks, so 91 silent ticks end the recording. Before the
    // first byte the silence has no effect.
    if (SilenceEnds(silent, timeoutTicks) && cycle.recording) {
      if (cycle.automaticClosing) {
        cycle.endRequested = true;
      } else {
        ConsoleNormVideo();
        ConsoleGotoXY(1, 6);
        ConsoleWrite(Message(kEndTransmissionMessage).View());
        ConsoleHighVideo();
      }
    }
  }
  if (!KeyPressed()) return;
  const uint8_t key = ReadKey();
  Session.LastKey = key;
  // Esc does not clear recording, so a file in progress is still closed and named before the
  // operation ends.
  if (key == kKeyEsc) {
    cycle.leave = true;
    cycle.endRequested = true;
  } else if (key == 0) {
    // The scan code must be fetched even when it is ignored, or the next pass would take it for an
    // ordinary key.
    const uint8_t scan = ReadKey();
    if (scan == kScanF3Key && !cycle.recording) {
      cycle.automaticClosing = false;
      const uint8_t attr = ConsoleAttr();
      ConsoleNormVideo();
      WriteRow(7, 1, kClosingCancelledMessage);
      ConsoleSetAttr(attr);
    }
  }
}

void RunCycle(BinaryCycle& cycle, int32_t timeoutTicks) {
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleNormVideo();
  WriteRow(5, 1, kWaitingMessage);
  WriteRow(6, 1, kBackToMenuMessage);
  WriteRow(7, 1, kCancelClosingMessage);
  // The flag outlives a cycle, so an earlier stop would otherwise end this loop before its first
  // pass.
  Transfer.StopReception = false;

  while (!cycle.endRequested && !Transfer.StopReception) {
    const uint16_t waiting = SerialRxCount(TransferPort());
    // The count is taken before the bytes are read: 5000 waiting drops RTS, and a later pass
    // finding 1000 raises it again. Between the two marks the state stays as it is, which keeps
    // the line from toggling.
    ApplyReceiveFlowControl(cycle.receiverHeld, waiting, false);
    if (waiting > 0) {
      TakeBytes(cycle, waiting);
      HostNoteActivity();  // a pass that took bytes is no idle poll
    } else {
      QuietPass(cycle, timeoutTicks);
    }
    if (TransferStopRequested() && !Transfer.StopReception) StopReceptionOnRequest(cycle.recording);
  }

  ConsoleNormVideo();
  // RTS stays off while the file is closed and named, so the machine does not send into a prompt
  // that reads no data.
  SerialSetModem(TransferPort(), true, false, false);
  if (!cycle.recording) return;
  // The close is the last write: a file whose end did not reach the disk is
  // not named as if whole.
  const DosError closeError = DosClose(cycle.file);
  if (!Transfer.StopReception && closeError != kDosOk) {
    (void)DosDelete(kBinaryReceptionFile);
    StopOnDiskError(cycle, closeError);
    return;
  }
  if (Transfer.StopReception) {
    // The event handler told the operator and closed the port.
    (void)DosDelete(kBinaryReceptionFile);
  } else {
    ShowReceiveListing(Settings.ReceiveBinarySpec);
    const CountedString<32> saved = NameReceivedFile(
        kBinaryReceptionFile,
        NamePromptLayout{.row = 5, .bellEachPrompt = false, .defaultExtension = ".BIN"});
    TransferJournalSaved(saved);
    cycle.journal.Done();
  }
  cycle.journal.End();  // while the machine is still held
  // Listed again so that the newly named file appears.
  ShowReceiveListing(Settings.ReceiveBinarySpec);
  SerialSetModem(TransferPort(), true, true, false);
  WriteRow(5, 1, 0);
  WriteRow(7, 1, 0);
}

}  // namespace

void ReceiveBinaryFile() {
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ShowHeader(kTitleMessage);
  SetCursorShape(2);
  const int32_t timeoutTicks = BinaryTimeoutTicks(Settings.BinaryTimeout);
  ShowReceiveListing(Settings.ReceiveBinarySpec);
  // Done before the port is opened, so this return has nothing to close, and before any recording
  // can empty the old file.
  if (!KeepLeftoverReceptionFile(kBinaryReceptionFile)) return;
  if (!OpenReceivePort()) return;
  bool leave = false;
  while (!leave) {
    BinaryCycle cycle;
    RunCycle(cycle, timeoutTicks);
    // A recording ended by silence leaves this false unless the run has ended, and the next cycle
    // waits on the same open port.
    leave = cycle.leave || TransferRunEnded();
  }
  SerialClose(TransferPort(), false, false);
}

}  // namespace lirvax
