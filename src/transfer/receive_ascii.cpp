// Receiving text part programs (receive_ascii.h).
#include "transfer/receive_ascii.h"

#include <vector>

#include "config/settings.h"
#include "console/toolkit.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "serial/driver_service.h"
#include "transfer/receive_common.h"
#include "transfer/receive_rules.h"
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

struct TextCycle {
  bool recording = false;
  bool endRequested = false;
  bool leave = false;
  bool recordAnyway = false;
  bool receiverHeld = false;
  bool echoAreaSet = false;
  bool createFailed = false;
  DosFile file;
};

// Recording starts: the reception file is created (an old one truncated)
// and the screen shows the loading notice over the echo.
void StartRecording(TextCycle& cycle) {
  cycle.recording = true;
  const DosError error = DosCreate(kTextReceptionFile, cycle.file);
  if (error == kDosOk) {
    ClearScreenRows(4, kScreenRows);
    SetWindow(1, 4, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 2);
    ConsoleWrite(TransferMessage(kLoadingMessage));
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
  if (cycle.file.fd >= 0) (void)DosClose(cycle.file);  // failed already: deleted next
  cycle.file = DosFile{};
  (void)DosDelete(kTextReceptionFile);
  cycle.recording = false;
  ReportDiskError(error);
  Transfer.StopReception = true;
  cycle.leave = true;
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
  const DosError error = DosWrite(cycle.file, &received.ch, 1);
  if (error != kDosOk) {
    StopOnWriteError(cycle, error);
    return;
  }
  if (!cycle.echoAreaSet && (received.ch == kCr || received.ch == kLf)) {
    SetWindow(1, 8, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 2);
    cycle.echoAreaSet = true;
  }
}

void TakeKey(TextCycle& cycle) {
  const uint8_t key = ReadKey();
  TransferSetLastKey(key);
  if (key == kKeyEsc) {
    cycle.endRequested = true;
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
  if (!name.Empty()) {
    Toolkit.EnteredName = Join(name, ".LIS");
    DosError error = DosRename(kTextReceptionFile, Toolkit.EnteredName);
    if (error == kDosAccessDenied) {
      for (const VersionStep& step : VersionSteps(name, kTextReceptionFile)) {
        error = step.to.Empty() ? DosDelete(step.from) : DosRename(step.from, step.to);
      }
    }
    saved = error == kDosOk;
  }

  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  HostDelayMs(kAfterSavePauseMs);
  Toolkit.EnteredName.Clear();
  if (!saved) {
    NameReceivedFile(
        kTextReceptionFile,
        NamePromptLayout{.row = 6, .bellEachPrompt = true, .defaultExtension = ".LIS"});
  }
}

void RunCycle(TextCycle& cycle) {
  SetWindow(1, 4, kScreenColumns, kScreenRows);
  Transfer.StopReception = false;
  ConsoleGotoXY(1, 1);
  ConsoleClearEol();
  ConsoleGotoXY(1, 2);
  ConsoleWrite(TransferMessage(kF3HintMessage));
  ConsoleClearEol();
  ConsoleGotoXY(1, 3);
  ConsoleWrite(TransferMessage(kBackToMenuMessage));
  ConsoleClearEol();

  while (!cycle.endRequested && !Transfer.StopReception) {
    const uint16_t waiting = SerialRxCount(TransferPort());
    ApplyReceiveFlowControl(cycle.receiverHeld, waiting, true);
    if (waiting > 0) {
      TakeCharacter(cycle);
      HostNoteActivity();  // a pass that took a character is no idle poll
    }
    if (Transfer.StopReception) break;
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
      DosError error = kDosOk;
      if (Transfer.CurrentChar != kLf) {
        static constexpr uint8_t kLineEnd[2] = {kCr, kLf};
        error = DosWrite(cycle.file, kLineEnd, sizeof kLineEnd);
      }
      if (error == kDosOk) error = DosClose(cycle.file);
      if (error != kDosOk) {
        StopOnWriteError(cycle, error);
      } else {
        SaveProgram();
      }
    }
  }
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  SerialSetModem(TransferPort(), true, true, false);
}

}  // namespace

void ReceiveAsciiFile() {
  TransferShowHeader(kTitleMessage);
  SetCursorShape(2);
  ShowReceiveListing(Settings.ReceiveAsciiSpec);
  if (!KeepLeftoverReceptionFile(kTextReceptionFile)) return;
  if (!OpenReceivePort()) return;
  bool leave = false;
  while (!leave) {
    TextCycle cycle;
    RunCycle(cycle);
    leave = cycle.leave;
  }
  // What the machine still sent is dropped with the port.
  uint8_t dropped = 0;
  while (SerialRxCount(TransferPort()) != 0) SerialReadChar(TransferPort(), dropped);
  SerialClose(TransferPort(), false, false);
}

}  // namespace lirvax
