// The event handler, the two waits of the send operations and the report of
// a port that cannot be opened.
#include "transfer/transfer_support.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/command_process.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"

namespace lirvax {

TransferState Transfer;

namespace {

constexpr int kKeyPromptMessage = 12;
constexpr int kBackToMenuMessage = 36;
constexpr int kEnterNameMessage = 41;
constexpr int kTimeoutMessage = 42;
constexpr int kNotReadyMessage = 46;

// The device's ready signals in the modem status.
constexpr uint8_t kMsrReadySigns = MsrDsr | MsrRi | MsrDcd;

const char* const kLineErrorTexts[4] = {"Overrun Error", "Parity Error", "Framing Error",
                                        "BREAK detected"};
constexpr const char* kOverflowText = "Receive Buffer Overflow ";

bool ControlSignalsInUse() {
  return Settings.ControlSignals == 2;
}

// The handler may have interrupted the main line half-way through filling
// the shared DriverRequest, so it issues its requests from a block of its
// own.
Registers HandlerRequest(uint8_t function) {
  Registers regs{};
  regs.al = static_cast<uint8_t>(TransferPort() - 1);
  regs.ah = function;
  return regs;
}

}  // namespace

void TransferStart() {
  Transfer = TransferState{};
  Transfer.TransferRxBuffer = RealMemoryAlloc(kTransferBufferBytes);
  Transfer.TransferTxBuffer = RealMemoryAlloc(kTransferBufferBytes);
}

CountedString<30> EventText(uint16_t eventWord, bool lineLost) {
  // Bits 8-14 the code (bit 15, DOS busy, is not part of it); bits 0-7 the
  // new line status error bits.
  const uint8_t code = (eventWord & ~kEventDosBusy) >> 8;
  const uint8_t errors = eventWord & 0xFF;
  CountedString<30> text;
  if (code == kReceiveOverflowEvent) {
    text = kOverflowText;
  } else if (code == kLineErrorEvent && (errors & LsrBi) && lineLost) {
    text = kLineLostText;
  } else if (code == kLineErrorEvent) {
    // Only the highest error bit is named: break, framing, parity, overrun.
    for (int bit = 4; bit >= 1; --bit) {
      if (errors & (1u << bit)) {
        text = kLineErrorTexts[bit - 1];
        break;
      }
    }
  }
  return text;
}

void SerialEventHandler(uint16_t /*port*/, uint16_t eventWord) {
  const int16_t entry = Session.MenuChoice;
  if (entry != kReceiveAsciiEntry && entry != kReceiveBinaryEntry) return;
  // A line the host found gone reaches the driver as a break; the operator
  // is told that the line went, not what the 8250 saw of it.
  const CountedString<30> text = EventText(eventWord, TransferLineLost());
  // Only line errors and overflows have a text; any other event (the modem
  // changes of a handshake the system never enables) would stop the
  // reception behind an empty box, so it is left alone.
  if (text.Empty()) return;
  TransferJournalFailed(text.View().AsStringView());

  MessageBox(text, Message(kKeyPromptMessage).View());
  TransferReportFailed(TransferFailure::kLineFault, std::string(text.View().AsStringView()));
  StopReceptionNow();
  while (KeyPressed()) Transfer.CurrentChar = ReadKey();
  // The key is left in the buffer for the reception.
  while (!ToolkitUnattended() && !KeyPressed()) {
  }
  MessageBox("", "");
}

void StopReceptionNow() {
  Transfer.StopReception = true;
  Registers regs = HandlerRequest(kFnSetModemControl);
  regs.bl = McrOut2;  // DTR off, RTS off, loopback off
  IntCall(ServiceNumber, regs);
  for (;;) {
    regs = HandlerRequest(kFnReadPort);
    regs.bh = static_cast<uint8_t>(ReadPortFunction::CountWaiting);
    regs.cx = 0;
    IntCall(ServiceNumber, regs);
    if (regs.al != kStatusDone && regs.al != kStatusErrorRecorded) break;
    if (regs.cx == 0) break;
    regs = HandlerRequest(kFnReadPort);
    regs.bh = static_cast<uint8_t>(ReadPortFunction::TakeChar);
    IntCall(ServiceNumber, regs);
    Transfer.CurrentChar = regs.bl;
  }
  regs = HandlerRequest(kFnClosePort);
  regs.bl = 0;  // no drain, no refuse
  IntCall(ServiceNumber, regs);
}

void StopReceptionOnRequest(bool recording) {
  const std::string why = std::string(CommandSignalName(CommandSignalNoted())) +
                          ": the program being received was dropped";
  if (recording) TransferReportFailed(TransferFailure::kInterrupted, why);
  StopReceptionNow();
}

bool WaitDeviceReady(uint8_t port) {
  if (!ControlSignalsInUse()) return true;
  bool ready = false;
  uint64_t since = 0;
  for (;;) {
    bool dtr = false, rts = false, loopback = false;
    uint16_t lineStatus = 0, modemStatus = 0;
    SerialGetStatus(port, dtr, rts, loopback, lineStatus, modemStatus);
    // CTS alone does not count.
    if (modemStatus & kMsrReadySigns) {
      ready = true;
      break;
    }
    MessageBox(Message(kNotReadyMessage).View(), Message(kNotReadyMessage).View());
    if (TransferWaitGivenUp(since, TransferFailure::kDeviceNotReady,
                            "the device was not ready (no DSR, RI or DCD)"))
      break;
    HostDelayMs(50);
    if (KeyPressed()) {
      const uint8_t key = ReadKey();
      Session.LastKey = key;
      if (key == kKeyEsc) break;
    }
  }
  MessageBox("", "");
  return ready;
}

SendResult SendHandshaked(uint8_t ch) {
  const uint8_t port = TransferPort();
  if (!ControlSignalsInUse()) {
    // Esc abandons a sending without the modem signals too; other keys are
    // read and dropped, as the wait for CTS drops them. The keys typed
    // come in while the driver waits for room in its send ring, so the
    // buffer alone is looked at here, at no cost per character.
    if (KeyBufferCount() > 0) {
      const uint8_t key = ReadKey();
      Session.LastKey = key;
      if (key == kKeyEsc) return kSendAbandoned;
    }
    SerialWriteChar(port, ch);
    return kSendDone;
  }
  uint32_t startTicks = ClockTickCount();
  SendResult result = kSendDone;
  bool done = false;
  while (!done) {
    bool dtr = false, rts = false, loopback = false;
    uint16_t lineStatus = 0, modemStatus = 0;
    SerialGetStatus(port, dtr, rts, loopback, lineStatus, modemStatus);
    if ((modemStatus & MsrCts) && SerialTxCount(port) == 0) {
      SerialWriteChar(port, ch);
      MessageBox("", "");  // a time-out notice of an earlier call goes
      return kSendDone;
    }
    const int32_t elapsedTicks = static_cast<int32_t>(ClockTickCount() - startTicks);
    if (elapsedTicks < 0) startTicks = 0;  // the count went back to 0 at midnight
    if (elapsedTicks > kCtsTimeoutTicks) {
      result = kSendTimedOut;
      done = true;
      MessageBox(Message(kTimeoutMessage).View(), Message(kTimeoutMessage).View());
    }
    if (KeyPressed()) {
      const uint8_t key = ReadKey();
      Session.LastKey = key;
      if (key == kKeyEsc) {
        result = kSendAbandoned;
        done = true;
      }
    }
  }
  return result;
}

CountedString<255> OpenFailureText(uint8_t port, uint16_t status) {
  const std::string prefix = "COM" + std::to_string(port) + ":";
  // The host's reason belongs to a port that no UART answered (status 5);
  // a port the driver refused before it tried (a number outside the table)
  // has none, and the reason kept from an earlier failure is not its own.
  std::string text;
  if (port < 1 || port > 4)
    text = prefix + " no such port (COM1 to COM4)";
  else if (status == kStatusNoUart)
    text = SerialLastOpenError();
  if (text.empty()) {
    text = prefix + " the port cannot be opened (status " + std::to_string(status) + ")";
  } else if (text.compare(0, prefix.size(), prefix) != 0) {
    text = prefix + " " + text;
  }
  return CountedString<255>(std::string_view(text));
}

bool PortOpenedOrReported(uint8_t port) {
  const uint16_t status = DriverStatus;
  if (status == kStatusDone || status == kStatusErrorRecorded) return true;
  const CountedString<255> text = OpenFailureText(port, status);
  TransferReportFailed(TransferFailure::kLineNotOpened, std::string(text.View().AsStringView()));
  // The box holds 45 characters a row: the reason takes the first two rows
  // and the key prompt the third. The first row is cut at a blank in its
  // second half (else where it is full); a rest too long for the second
  // row is cut at a blank before "...", so that no word is shown cut.
  constexpr size_t kBoxColumns = 45;
  constexpr std::string_view kMore = "...";
  std::string_view rest = text.View().AsStringView();
  auto skipBlanks = [&rest] {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  };
  auto lastBlankBefore = [&rest](size_t limit, size_t least) {
    for (size_t i = std::min(limit, rest.size() - 1); i > least; --i)
      if (rest[i] == ' ') return i;
    return std::string_view::npos;
  };
  std::string first(rest.substr(0, kBoxColumns)), second;
  if (rest.size() > kBoxColumns) {
    size_t cut = lastBlankBefore(kBoxColumns, kBoxColumns / 2);
    if (cut == std::string_view::npos) cut = kBoxColumns;
    first = std::string(rest.substr(0, cut));
    rest.remove_prefix(cut);
    skipBlanks();
    if (rest.size() <= kBoxColumns) {
      second = std::string(rest);
    } else {
      const size_t room = kBoxColumns - kMore.size();
      cut = lastBlankBefore(room, 0);
      if (cut == std::string_view::npos) cut = room;  // one word fills the row
      std::string_view shown = rest.substr(0, cut);
      while (!shown.empty() && (shown.back() == ' ' || shown.back() == ',' || shown.back() == ';'))
        shown.remove_suffix(1);
      second = std::string(shown) + std::string(kMore);
    }
  }
  while (!first.empty() && first.back() == ' ') first.pop_back();
  if (second.empty()) {
    MessageBox(TextView(first), Message(kKeyPromptMessage).View());
  } else {
    MessageBox(TextView(first), TextView(second));
    MessageBoxThirdLine(Message(kKeyPromptMessage).View());
  }
  WaitAnyKey();
  MessageBox("", "");
  return false;
}

void ClearScreenRows(int16_t top, int16_t bottom) {
  ConsoleWindow(1, top, kScreenColumns, bottom);
  ConsoleClearScreen();
  SetWindow(1, 1, kScreenColumns, kScreenRows);
}

int PickFilesToSend(TextView spec, TextView extra, PickerResult& picked) {
  int marked = 0;
  do {
    // F1 to F3 rebuild the list without marks: only the last list's marks
    // are the batch.
    marked = 0;
    SetWindow(1, 1, kScreenColumns, kScreenRows);
    ClearScreenRows(4, kScreenRows);
    ConsoleGotoXY(1, 6);
    ConsoleWrite(Message(kBackToMenuMessage).View());
    ConsoleGotoXY(1, 5);
    ConsoleWrite(Message(kEnterNameMessage).View());
    SetCursorShape(0);
    picked = FilePicker(spec, extra, true, true);
    for (int i = 0; i < picked.PickerCount; ++i) marked += picked.PickerMarks[i];
  } while (picked.PickerFKey != 0);
  return marked;
}

uint8_t TransferPort() {
  return static_cast<uint8_t>(Settings.PortNumber);
}

bool OpenTransferPort(int16_t rate, uint8_t parity, uint8_t dataBits, uint16_t txBytes) {
  const uint8_t port = TransferPort();
  SerialSetLine(port, static_cast<uint8_t>(rate), parity, dataBits, 1, 0, 0);
  const ComPortEntry entry = (port >= 1 && port <= 4) ? ComPortTable[port - 1] : ComPortEntry{};
  SerialOpen(port, Transfer.TransferRxBuffer, kTransferBufferBytes, Transfer.TransferTxBuffer,
             txBytes, entry.base, entry.irq);
  // Without the control signals nothing stops the sending before its end,
  // so the host may hand the line bigger batches.
  SerialSetFlowControlled(port, ControlSignalsInUse());
  TransferNoteLineLosses();
  return PortOpenedOrReported(port);
}

void TransferNoteLineLosses() {
  Transfer.lineLossesNoted = SerialLineLosses(TransferPort());
}

bool TransferLineLost() {
  const uint32_t losses = SerialLineLosses(TransferPort());
  const bool lost = losses != Transfer.lineLossesNoted;
  Transfer.lineLossesNoted = losses;
  return lost;
}

bool ResolvePickedName(TextView name, bool marked, TextView pickerDir,
                       CountedString<255>& resolved) {
  if (name.length == 0) return false;
  DosFile probe;
  if (!marked) {
    resolved = name;
    if (DosOpen(resolved, probe) == kDosOk) {
      (void)DosClose(probe);  // opened to read
      return true;
    }
  }
  resolved = Join(pickerDir, name);
  if (DosOpen(resolved, probe) == kDosOk) {
    (void)DosClose(probe);  // opened to read
    return true;
  }
  return false;
}

void ReportFileProblem(TextView name, TextView reason) {
  // The box holds 45 characters a row: a longer name keeps its end, where
  // the file's own name stands.
  constexpr size_t kBoxColumns = 45;
  std::string shown(name.AsStringView());
  if (shown.size() > kBoxColumns) shown = "..." + shown.substr(shown.size() - (kBoxColumns - 3));
  std::string why(reason.AsStringView());
  if (why.size() > kBoxColumns) why.resize(kBoxColumns);
  TransferReportFileProblem(name, reason);
  MessageBox("", "");  // a time-out notice still shown would keep this box from being drawn
  MessageBox(TextView(shown), TextView(why));
  MessageBoxThirdLine(Message(kKeyPromptMessage).View());
  WaitAnyKey();
  MessageBox("", "");
}

bool TakeNextMarkedPlace(PickerResult& picked, CountedString<255>& name) {
  for (int i = 0; i < picked.PickerCount; ++i) {
    if (!picked.PickerMarks[i]) continue;
    picked.PickerMarks[i] = false;
    if (!picked.PickerFullName[i].Empty()) {
      name = picked.PickerFullName[i];
    } else {
      std::string_view cell = picked.PickerList[i].View().AsStringView();
      while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
      name = CountedString<255>(cell);
    }
    return true;
  }
  return false;
}

}  // namespace lirvax
