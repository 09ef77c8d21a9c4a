// Receiving text part programs (receive_ascii.h).
#include "transfer/receive_ascii.h"

#include <vector>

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

constexpr int16_t kTitleMessage = 4;
constexpr int kF3HintMessage = 34;
constexpr int kLoadingMessage = 35;
constexpr int kBackToMenuMessage = 36;

constexpr uint8_t kDoubleBar = 0xCD;  // '═' in code page 437
constexpr uint8_t kScanF3Key = kScanF1 + 2;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint32_t kAfterSavePauseMs = 200;

// The reception file is written in blocks, not a system call a character:
// what arrived goes to the disk at each line end, once kWriteBlockBytes are
// waiting, after kWriteQuietNs without a character, and always before the
// file is closed. A write that fails is handled where it happens, as any
// failed write of the reception.
constexpr size_t kWriteBlockBytes = 4096;
constexpr uint64_t kWriteQuietNs = 50'000'000;

struct PendingBytes {
  uint8_t data[kWriteBlockBytes];
  size_t count = 0;
  uint64_t lastByteNs = 0;
};

struct TextCycle {
  bool recording = false;
  bool endRequested = false;
  bool leave = false;
  bool recordAnyway = false;
  bool receiverHeld = false;
  bool echoAreaSet = false;
  bool createFailed = false;
  DosFile file;
  PendingBytes pending;
  TransferJournal journal;
  int64_t bytesWritten = 0;
};

// Recording starts: the reception file is created (an old one truncated)
// and the screen shows the loading notice over the echo.
void StartRecording(TextCycle& cycle) {
  cycle.recording = true;
  cycle.journal.Begin("receive", kTextReceptionFile);
  const DosError error = DosCreate(kTextReceptionFile, cycle.file);
  if (error == kDosOk) {
    TransferReportFileStarted(kTextReceptionFile, -1, -1);
    ClearScreenRows(4, kScreenRows);
    SetWindow(1, 4, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 2);
    ConsoleWrite(Message(kLoadingMessage).View());
    ConsoleGotoXY(1, 3);
    for (int i = 0; i < kScreenColumns; ++i) ConsoleWrite(kDoubleBar);
    ConsoleGotoXY(1, 4);
    return;
  }
  cycle.createFailed = true;
  ReportDiskError(error);
  Transfer.StopReception = true;
  cycle.leave = true;
  cycle.recording = false;
}

// A write (or the close that ends the writing) failed: the partial file is
// deleted, the box shown, the operation ends.
void StopOnWriteError(TextCycle& cycle, DosError error) {
  cycle.pending.count = 0;
  if (cycle.file.fd >= 0) (void)DosClose(cycle.file);  // failed already: deleted next
  cycle.file = DosFile{};
  (void)DosDelete(kTextReceptionFile);
  cycle.recording = false;
  ReportDiskError(error);
  Transfer.StopReception = true;
  cycle.leave = true;
}

// Writes what is waiting for the reception file.
[[nodiscard]] DosError WritePending(TextCycle& cycle) {
  if (cycle.pending.count == 0) return kDosOk;
  const size_t count = cycle.pending.count;
  cycle.pending.count = 0;
  cycle.bytesWritten += static_cast<int64_t>(count);
  TransferReportProgress(cycle.bytesWritten, -1);
  return DosWrite(cycle.file, cycle.pending.data, count);
}

// Keeps ch for the reception file, writing the block at a line end or when
// it is full; false (the operation stopped) when that write failed.
bool KeepForFile(TextCycle& cycle, uint8_t ch) {
  PendingBytes& pending = cycle.pending;
  cycle.journal.Take(ch);
  pending.data[pending.count++] = ch;
  pending.lastByteNs = ClockNowNs();
  if (ch != kLf && pending.count < kWriteBlockBytes) return true;
  const DosError error = WritePending(cycle);
  if (error == kDosOk) return true;
  StopOnWriteError(cycle, error);
  return false;
}

// In a pass without a character: what waits is written once the line has
// been quiet for a while.
void WriteWhenQuiet(TextCycle& cycle) {
  if (cycle.pending.count == 0 || !cycle.recording) return;
  const uint64_t due = cycle.pending.lastByteNs + kWriteQuietNs;
  if (ClockNowNs() < due) {
    HostWakeBy(due);  // the loop's key poll would otherwise sleep past it
    return;
  }
  const DosError error = WritePending(cycle);
  if (error != kDosOk) StopOnWriteError(cycle, error);
}

void EchoCharacter(uint8_t ch) {
  if (ch == kCr) return;
  if (ch == kLf) {
    ConsoleWriteLn();
  } else {
    ConsoleWrite(ch);
  }
}

// One character from the driver, as the loop takes it.
void TakeCharacter(TextCycle& cycle) {
  uint8_t byte = 0;
  SerialReadChar(TransferPort(), byte);
  Transfer.CurrentChar = byte;
  if (!cycle.recording && cycle.recordAnyway) StartRecording(cycle);
  if (cycle.createFailed) return;  // the character is dropped
  const ReceivedChar received = TranslateReceived(byte);
  Transfer.CurrentChar = received.ch;
  if (received.startsProgram && !cycle.recording) {
    StartRecording(cycle);
    if (cycle.createFailed) return;
  }
  if (received.endsProgram) cycle.endRequested = true;
  if (!cycle.recording || received.ch == 0) return;

  EchoCharacter(received.ch);
  if (!KeepForFile(cycle, received.ch)) return;
  if (!cycle.echoAreaSet && (received.ch == kCr || received.ch == kLf)) {
    SetWindow(1, 8, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 2);
    cycle.echoAreaSet = true;
  }
}

void TakeKey(TextCycle& cycle) {
  const uint8_t key = ReadKey();
  Session.LastKey = key;
  if (key == kKeyEsc) {
    cycle.endRequested = true;
    cycle.journal.Cancelled("Esc: saved as far as it came");
    if (!cycle.recording) cycle.leave = true;
  } else if (key == 0) {
    const uint8_t scan = ReadKey();
    if (scan == kScanF3Key && !cycle.recordAnyway) {
      cycle.recordAnyway = true;
      SaveCursor();
      ConsoleGotoXY(1, 2);
      ConsoleClearEol();
      RestoreCursor();
    }
  }
}

// Names the recorded program: from its first line with its versions, else
// by the operator.
void SaveProgram() {
  SerialSetModem(TransferPort(), true, false, false);  // the machine waits while the disk is used
  ClearScreenRows(4, kScreenRows);
  std::vector<uint8_t> start;
  (void)DosReadFile(kTextReceptionFile, kFirstLineCapacity, start);
  const CountedString<kFirstLineCapacity> firstLine = FirstLineOf(start.data(), start.size());
  const CountedString<kProgramNameLength> name = ProgramNameOf(firstLine);

  bool saved = false;
  CountedString<32> fileName;
  if (!name.Empty()) {
    fileName = Join(name, ".LIS");
    DosError error = DosRename(kTextReceptionFile, fileName);
    if (error == kDosAccessDenied) {
      for (const VersionStep& step : VersionSteps(name, kTextReceptionFile)) {
        error = step.to.Empty() ? DosDelete(step.from) : DosRename(step.from, step.to);
        if (error == kDosOk && !(step.from == kTextReceptionFile))
          TransferJournalMoved(step.from, step.to);
      }
    }
    saved = error == kDosOk;
    if (saved) TransferReportSaved(fileName);
  }

  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  HostDelayMs(kAfterSavePauseMs);
  if (saved) TransferJournalSaved(fileName);
  if (!saved) {
    TransferReportNamingReason(name.Empty()
                                   ? "its first line gives no program number"
                                   : "the earlier versions of its name could not be moved");
    const CountedString<32> typed = NameReceivedFile(
        kTextReceptionFile,
        NamePromptLayout{.row = 6, .bellEachPrompt = true, .defaultExtension = ".LIS"});
    TransferJournalSaved(typed);
  }
}

void RunCycle(TextCycle& cycle) {
  SetWindow(1, 4, kScreenColumns, kScreenRows);
  Transfer.StopReception = false;
  ConsoleGotoXY(1, 1);
  ConsoleClearEol();
  ConsoleGotoXY(1, 2);
  ConsoleWrite(Message(kF3HintMessage).View());
  ConsoleClearEol();
  ConsoleGotoXY(1, 3);
  ConsoleWrite(Message(kBackToMenuMessage).View());
  ConsoleClearEol();

  while (!cycle.endRequested && !Transfer.StopReception) {
    const uint16_t waiting = SerialRxCount(TransferPort());
    ApplyReceiveFlowControl(cycle.receiverHeld, waiting, true);
    if (waiting > 0) {
      TakeCharacter(cycle);
      HostNoteActivity();  // a pass that took a character is no idle poll
    } else {
      WriteWhenQuiet(cycle);
    }
    if (Transfer.StopReception) break;
    if (TransferStopRequested()) StopReceptionOnRequest(cycle.recording);
    if (KeyPressed()) TakeKey(cycle);
  }

  if (cycle.recording) {
    if (Transfer.StopReception) {
      // The event handler told the operator and closed the port; the echo
      // of the lost program goes with it.
      (void)DosClose(cycle.file);  // deleted next
      (void)DosDelete(kTextReceptionFile);
      ClearScreenRows(4, kScreenRows);
    } else {
      // The line end and the close are writes like the others: a program
      // whose end did not reach the disk is not saved as if whole.
      DosError error = WritePending(cycle);
      if (error == kDosOk && Transfer.CurrentChar != kLf) {
        static constexpr uint8_t kLineEnd[2] = {kCr, kLf};
        error = DosWrite(cycle.file, kLineEnd, sizeof kLineEnd);
      }
      if (error == kDosOk) error = DosClose(cycle.file);
      if (error != kDosOk) {
        StopOnWriteError(cycle, error);
      } else if (!TransferReportTakeReceived(kTextReceptionFile)) {
        SaveProgram();
        cycle.journal.Done();
      } else {
        // A command took it (a remote request): received whole, not kept.
        cycle.journal.Done("taken as a remote request; not saved");
      }
    }
  }
  cycle.journal.End();  // while the machine is still held
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  SerialSetModem(TransferPort(), true, true, false);
}

}  // namespace

void ReceiveAsciiFile() {
  ShowHeader(kTitleMessage);
  SetCursorShape(2);
  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  if (!KeepLeftoverReceptionFile(kTextReceptionFile)) return;
  if (!OpenReceivePort()) return;
  bool leave = false;
  while (!leave) {
    TextCycle cycle;
    RunCycle(cycle);
    leave = cycle.leave || TransferRunEnded();
  }
  // What the machine still sent is dropped with the port.
  uint8_t dropped = 0;
  while (SerialRxCount(TransferPort()) != 0) SerialReadChar(TransferPort(), dropped);
  SerialClose(TransferPort(), false, false);
}

}  // namespace lirvax
