// The transfer commands (transfer_command.h).
#include "commands/transfer_command.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "commands/remote_request.h"
#include "commands/transfer_command_args.h"
#include "commands/transfer_command_progress.h"
#include "console/toolkit.h"
#include "gcode/restart.h"
#include "journal/journal.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_more.h"
#include "platform/dos/private_folder.h"
#include "platform/host/clock.h"
#include "platform/host/command_process.h"
#include "platform/host/host.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_size.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/restart_file.h"
#include "transfer/send_ascii.h"
#include "transfer/send_binary.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_support.h"

namespace lirvax {

// The exit statuses at the end of this text must agree with the values of TransferFailure, which
// StatusOf returns unchanged as the status of the run.
const char* const kTransferCommandsHelp =
    "Transfers without the screen, for scripts and services; the same bytes on\n"
    "the line as the menu entries, with the settings of the executable:\n"
    "  send FILE...            text programs, as entry 4 (several: a batch)\n"
    "  receive                 text programs, as entry 2, saved under their\n"
    "                          program number with nine versions; where entry 2\n"
    "                          would ask for a name, a stamped name that replaces\n"
    "                          nothing (RECORD-20261225-153000.LIS)\n"
    "  send-binary FILE...     files byte for byte, as entry 5\n"
    "  receive-binary          recordings byte for byte, as entry 3, each saved\n"
    "                          under a stamped name (RECORD-20261225-153000.BIN)\n"
    "  Options, for this run only:\n"
    "    --port COM1..COM4     the port (default: the settings')\n"
    "    --line ADDRESS        the port's line: a device path, rfc2217:HOST:PORT,\n"
    "                          tcp:HOST:PORT, pty:LINK, machine:DIR or loopback\n"
    "    --rate BAUD           300 to 57600 (sending and receiving)\n"
    "    --signals on|off      the modem-signal checks (DSR/RI/DCD ready, CTS)\n"
    "    --wait SECONDS        give up on a device not ready or holding CTS low\n"
    "                          after this long (default 30; 0: wait for ever)\n"
    "    --dir DIR             receptions: the folder saved into\n"
    "    --count N             receptions: end after N files (default: run until\n"
    "                          SIGTERM or SIGINT)\n"
    "    --timeout SECONDS     receive-binary: the silence that ends a recording\n"
    "    --journal FILE        append a record of every transfer to FILE\n"
    "    --quiet               only the errors on standard error\n"
    "    --from-line N, --from-block N\n"
    "                          send: restart one FILE at its line N, or at the\n"
    "                          first line with block number N: its start, a\n"
    "                          preamble of the modal state there and a safe\n"
    "                          approach, then its lines from there; refused (5)\n"
    "                          where the program did what cannot be followed\n"
    "    --dry-run             with them: show the restart, send nothing\n"
    "    --force               with them: send a refused restart all the same\n"
    "    --requests DIR        receive: a program numbered 9999 whose first\n"
    "                          comment names a program, (PRG=1234), is a request:\n"
    "                          not saved, answered with that program from DIR\n"
    "    --request-number N    the number of a request (default 9999)\n"
    "    --request-delay S     the wait before the answer (default 5 s)\n"
    "  Progress goes to standard error: a bar on a terminal, else a line every\n"
    "  few seconds. SIGTERM or SIGINT stops a sending as Esc does (no end mark)\n"
    "  and drops a program being received, as a line error does.\n"
    "  Exit status: 0 every file sent or saved whole, 1 wrong arguments, 2 the\n"
    "  line could not be opened, 3 device not ready, 4 time-out, line lost or\n"
    "  line error, 5 a file refused (not sent, or not sent whole), 6 a reception\n"
    "  could not be written to the disk, 7 interrupted.\n";

namespace {

constexpr int16_t kSendAsciiEntry = 4;
constexpr int16_t kSendBinaryEntry = 5;
constexpr int kWrongArguments = 1;
constexpr int kInterrupted = static_cast<int>(TransferFailure::kInterrupted);

// The run's printer and what the report told it.
struct CommandRun {
  // Points at the printer on TransferCommandRun's stack. The hooks below use it without a test, so
  // it has to be set before a transfer can report anything.
  ProgressPrinter* printer = nullptr;
  // The latest counts the hooks were given. They outlast the transfer itself, so that the "sent"
  // and "saved" lines can quote them afterwards.
  int64_t bytesDone = 0;
  int64_t linesDone = 0;
  uint64_t fileStartNs = 0;
  // A restart's stream is named as the program it restarts.
  std::string streamPath;
  std::string streamShownAs;
};
// Kept at file level because the report's hooks are given no context argument through which they
// could reach the run.
CommandRun run;

// Outside a restart streamPath is empty and a name passes through unchanged. During one, the
// temporary stream's path is replaced by the name of the program the user gave.
std::string ShownName(const std::string& name) {
  return !run.streamPath.empty() && name == run.streamPath ? run.streamShownAs : name;
}

void OnFileStarted(const std::string& name, int64_t bytes, int64_t lines) {
  // Cleared for a new file, so that one which ends before any progress is reported does not show
  // the counts of the file before it.
  run.bytesDone = 0;
  run.linesDone = 0;
  run.fileStartNs = ClockNowNs();
  run.printer->FileStarted(ShownName(name), bytes, lines, run.fileStartNs);
}

void OnProgress(int64_t bytesDone, int64_t linesDone) {
  run.bytesDone = bytesDone;
  // A negative linesDone means that no line count came with this report; the last known one is
  // kept for the closing line, while the printer gets the value as it came.
  if (linesDone >= 0) run.linesDone = linesDone;
  run.printer->Progress(bytesDone, linesDone, ClockNowNs());
}

// The kind of failure is not used here: StatusOf takes it from TransferReport.firstFailure. A
// failure that belongs to no file is shown as its reason alone.
void OnFailed(TransferFailure, const std::string& file, const std::string& reason) {
  run.printer->Failure(file.empty() ? reason : ShownName(file) + ": " + reason);
}

void OnSaved(const std::string& name, const std::string& why) {
  std::string text = "saved " + name + " (" + GroupedNumber(run.bytesDone) + " bytes";
  if (!why.empty()) text += "; a name of its own: " + why;
  run.printer->Line(text + ")");
}

void OnNote(const std::string& text) {
  run.printer->Line(text);
}

std::string Seconds(uint64_t ns) {
  // Cut to tenths, not rounded: 1,290,000,000 ns is 12 tenths and shows as "1.2 s".
  const uint64_t tenths = ns / 100'000'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The options applied to the settings in memory, after the start-up.
void ApplyOptions(const TransferCommandOptions& o) {
  // An option not given holds a value outside its range (0 for the port and the time-out, a
  // negative number for the rate and the signals), and the setting then stays as it was.
  if (o.port != 0) Settings.PortNumber = static_cast<int16_t>(o.port);
  if (o.rateIndex >= 0) {
    Settings.SendRate = static_cast<int16_t>(o.rateIndex);
    Settings.ReceiveRate = static_cast<int16_t>(o.rateIndex);
  }
  // The setting is not a plain flag: "on" is stored as 2 and "off" as 0.
  if (o.signals >= 0) Settings.ControlSignals = static_cast<int16_t>(o.signals == 1 ? 2 : 0);
  if (o.timeoutSeconds > 0) Settings.BinaryTimeout = static_cast<int16_t>(o.timeoutSeconds);
}

// The status of a run from the first failure, else from a signal that cut
// it short (interrupted), else 0.
int StatusOf(bool cutShort) {
  // A reported failure outranks a signal: if the device was not ready and SIGTERM came later, the
  // status is still that of the device. A signal that arrives after the last file went out whole
  // leaves cutShort false, and the status is 0.
  if (TransferReport.firstFailure != TransferFailure::kNone)
    return static_cast<int>(TransferReport.firstFailure);
  return cutShort && CommandSignalNoted() != 0 ? kInterrupted : 0;
}

void SayInterrupted(const std::string& what) {
  run.printer->Failure(std::string(CommandSignalName(CommandSignalNoted())) + ": " + what);
}

// The files of a batch dropped from next on; true when a signal dropped
// them.
bool SayNotSent(const std::vector<std::string>& files, size_t next) {
  // With files A, B and C and next at 1, the message reads "not sent: B C". The result tells a
  // signal from other reasons, whose status comes from the failure already reported.
  std::string rest;
  for (size_t i = next; i < files.size(); ++i)
    rest += (rest.empty() ? "" : " ") + ShownName(files[i]);
  run.printer->Failure("not sent: " + rest);
  return CommandSignalNoted() != 0;
}

// Sends o.files in order as one run of the text sending. RunRestart and AnswerRequest come through
// here as well, with a copy of the options whose list holds a single file, so nothing in here may
// depend on the command having been a plain send.
int RunSend(const TransferCommandOptions& o) {
  Session.MenuChoice = kSendAsciiEntry;
  DosSetOpenMode(OpenMode::ReadOnly);
  const bool batch = o.files.size() > 1;
  // Carries the device's readiness and the last result from one file to the next; the test at the
  // top of the loop reads them before another file is begun.
  SendRunState state;
  // Declared outside the loop because it is needed after it: on an early break it is the index of
  // the first file that was not tried.
  size_t next = 0;
  bool cutShort = false;
  for (; next < o.files.size(); ++next) {
    // A broken file, a device that is not ready, a port that does not open
    // or a stop drops the rest of a batch, as in the menu.
    if (CommandSignalNoted() != 0 || !state.deviceReady || state.lastResult == kSendAbandoned)
      break;
    const std::string& file = o.files[next];
    // Failures are reported through the hooks while the file is being sent. Comparing this count
    // afterwards is how the loop learns that one was.
    const int failuresBefore = TransferReport.failureCount;
    const uint64_t startNs = ClockNowNs();
    // A file that cannot be opened does not end the batch: it is reported, which fixes the exit
    // status, and the loop goes on to the next one.
    if (!SendOneAsciiFile(TextView(std::string_view(file)), batch, state)) {
      TransferReportFailed(TransferFailure::kFileRefused, "it cannot be opened: it was not sent",
                           file);
      continue;
    }
    // Has to come before the test below: a device that was not ready has its failure reported
    // already, and would otherwise be announced as an interruption too.
    if (TransferReport.failureCount != failuresBefore) continue;
    if (!state.deviceReady || state.lastResult != kSendDone) {
      cutShort = true;  // Esc, from a signal
      SayInterrupted(ShownName(file) + " was not sent whole (no end mark)");
      continue;
    }
    run.printer->Line("sent " + ShownName(file) + " (" + GroupedNumber(run.linesDone) + " lines, " +
                      GroupedNumber(run.bytesDone) + " bytes, " + Seconds(ClockNowNs() - startNs) +
                      ")");
  }
  // A batch dropped at a device that is not ready (or a port that does not
  // open) gets no end mark: the menu goes back to its picker then.
  if (batch && state.deviceReady) EndAsciiBatch(state);
  // SayNotSent stands on the left of the || so that it runs, and prints its message, even when
  // cutShort is already true.
  if (next < o.files.size()) cutShort = SayNotSent(o.files, next) || cutShort;
  return StatusOf(cutShort);
}

// Lets a text that ends its own line be followed by more words on that line. One line end is taken
// off, no more.
std::string WithoutLastLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// send --from-line N | --from-block N [--dry-run] [--force] FILE: the
// program's start, the restart preamble and the program from that line on,
// sent as one file by the text sending (its line rules, its end mark).
int RunRestart(const TransferCommandOptions& o) {
  constexpr int kRefused = static_cast<int>(TransferFailure::kFileRefused);
  // A restart concerns one program, so the first file is the one used; the list must not be empty.
  const std::string& file = o.files[0];
  DosSetOpenMode(OpenMode::ReadOnly);
  // The flag says whether the number is a block or a line. Block 0 is a valid target, hence the
  // test for >= 0, and a block wins over a line if both are set.
  const GcodeRestartPoint point{o.fromBlock >= 0, o.fromBlock >= 0 ? o.fromBlock : o.fromLine};
  GcodeRestart restart;
  if (const DosError e = RestartOfFile(TextView(std::string_view(file)), point, {}, restart);
      e != kDosOk) {
    run.printer->Failure(file + ": it cannot be read (DOS error " + std::to_string(e) +
                         "): it was not sent");
    return kRefused;
  }
  // Tested ahead of the dry run, so a point that does not exist in the program is an error there
  // too. The dry-run text serves as the explanation.
  if (!restart.found) {
    run.printer->Failure(file + ": " + WithoutLastLineEnd(GcodeRestartDryRunText(restart)) +
                         ": nothing was sent");
    return kRefused;
  }
  // With --force the reasons remain in restart, and the dry run still shows them, but they no
  // longer stop the sending.
  const bool refused = restart.reasonCount > 0 && !o.force;
  if (o.dryRun) {
    std::string text = GcodeRestartDryRunText(restart);
    if (restart.reasonCount > 0)
      text += o.force ? "-- with --force it is sent all the same\n"
                      : "-- --force sends it all the same\n";
    text += "-- a dry run: nothing was sent\n";
    // Output is buffered, so a write error such as a full disk may not show until the flush; both
    // results are checked before the dry run counts as shown.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      run.printer->Failure("the dry run cannot be written to the output");
      return kRefused;
    }
    // The status is the one a refusal would give without --dry-run, so a script can test a restart
    // point without sending anything.
    return refused ? kRefused : 0;
  }
  if (refused) {
    std::string text = file + ": the restart at line " + std::to_string(restart.line) +
                       " is refused (--dry-run shows it, --force sends it all the same):";
    for (const std::string& reason : restart.reasons) text += "\n  " + reason;
    // restart.reasons may hold fewer entries than were counted. With 12 counted and 10 held, the
    // message lists the 10 and ends with "and 2 more".
    const int64_t more = restart.reasonCount - static_cast<int64_t>(restart.reasons.size());
    if (more > 0) text += "\n  and " + std::to_string(more) + " more";
    run.printer->Failure(text);
    return kRefused;
  }
  std::string folder, reason;
  // From here on the folder exists, and each way out of this function has to remove it.
  if (!PrivateFolderMake("lirvax-restart-", folder, reason)) {
    run.printer->Failure("no folder for the restart's stream: " + reason + ": nothing was sent");
    return static_cast<int>(TransferFailure::kDisk);
  }
  const std::string stream = folder + "/" + RestartStreamName(file);
  if (const DosError e = WriteRestartStream(TextView(std::string_view(file)), restart,
                                            TextView(std::string_view(stream)));
      e != kDosOk) {
    PrivateFolderRemove(folder);
    run.printer->Failure(file + ": the restart's stream cannot be written (DOS error " +
                         std::to_string(e) + "): nothing was sent");
    return static_cast<int>(TransferFailure::kDisk);
  }
  run.printer->Line("restart of " + file + " at line " + std::to_string(restart.line) + ": " +
                    std::to_string(restart.preamble.size()) + " lines of preamble, then lines " +
                    std::to_string(restart.line) + " to " + std::to_string(restart.lines));
  TransferCommandOptions one = o;
  // The copy still carries the restart options, but RunSend looks at the files alone, so the
  // stream is sent from its first line to its last.
  one.files = {stream};
  // Set before RunSend, so that its messages and the hooks' name the program and line rather than
  // the temporary path; cleared once it returns.
  run.streamPath = stream;
  run.streamShownAs = file + " from line " + std::to_string(restart.line);
  const int status = RunSend(one);
  run.streamPath.clear();
  // The stream lies in this folder, so it must stay until RunSend has finished reading it,
  // whatever the outcome.
  PrivateFolderRemove(folder);
  return status;
}

int RunSendBinary(const TransferCommandOptions& o) {
  Session.MenuChoice = kSendBinaryEntry;
  DosSetOpenMode(OpenMode::ReadOnly);
  // The status here rests on the failure that the opening reported; StatusOf(false) gives 0 when
  // none was recorded.
  if (!OpenBinarySendPort()) return StatusOf(false);
  // One opening of the port serves the whole list. These two are handed to every file's sending,
  // and they decide whether the next one may start.
  bool deviceReady = true;
  uint8_t lastResult = kSendDone;
  size_t next = 0;
  bool cutShort = false;
  for (; next < o.files.size(); ++next) {
    if (CommandSignalNoted() != 0 || !deviceReady || lastResult == kSendAbandoned) break;
    const std::string& file = o.files[next];
    const int failuresBefore = TransferReport.failureCount;
    const uint64_t startNs = ClockNowNs();
    if (!SendOneBinaryFile(TextView(std::string_view(file)), deviceReady, lastResult)) {
      TransferReportFailed(TransferFailure::kFileRefused, "it cannot be opened: it was not sent",
                           file);
      continue;
    }
    if (TransferReport.failureCount != failuresBefore) continue;
    // Unlike the text sending, kSendEndOfData counts as a whole file here, next to kSendDone.
    if (!deviceReady || (lastResult != kSendDone && lastResult != kSendEndOfData)) {
      cutShort = true;
      SayInterrupted(file + " was not sent whole");
      continue;
    }
    run.printer->Line("sent " + file + " (" + GroupedNumber(run.bytesDone) + " bytes, " +
                      Seconds(ClockNowNs() - startNs) + ")");
  }
  // Reached however the loop ended, by a break as well, so the port does not stay open after a
  // dropped batch.
  CloseBinarySendPort();
  if (next < o.files.size()) cutShort = SayNotSent(o.files, next) || cutShort;
  return StatusOf(cutShort);
}

// A request taken from the reception, to be answered once the reception
// has let the line go.
struct PendingRequest {
  // Points at the resolved options in TransferCommandRun, whose folder is an absolute path.
  // OnTakeReceived follows it without a test, so it is set before a reception starts.
  const TransferCommandOptions* options = nullptr;
  bool pending = false;
  std::string asked;
  std::string found;  // empty: no such program
  // Kept apart from found, because an empty found has two causes: the folder could not be listed,
  // or it was listed and nothing matched.
  DosError listing = kDosOk;
};
PendingRequest request;

// The start of a received program is enough to tell a request.
constexpr size_t kRequestReadBytes = 4096;

// A name from the line, fit to be shown: control characters as '?'.
std::string Shown(const std::string& name) {
  // The length is kept, one '?' for each control character: an escape followed by "[2J" shows as
  // "?[2J" and does not clear the terminal it is printed on.
  std::string shown;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    shown += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return shown;
}

// Called with the file a reception has just written. True means the program was taken as a
// request; false leaves it to be saved like any other, which is also the choice in doubt. The
// answer is not sent from here, where the reception still has the line: the request is noted, and
// RunReceive answers it.
bool OnTakeReceived(const std::string& receptionFile) {
  const TransferCommandOptions& o = *request.options;
  std::vector<uint8_t> start;
  // A file that cannot be read cannot be recognised either, so it is treated as an ordinary
  // program.
  if (DosReadFile(TextView(std::string_view(receptionFile)), kRequestReadBytes, start) != kDosOk)
    return false;
  const RemoteRequest r = ReadRemoteRequest(
      std::string_view(reinterpret_cast<const char*>(start.data()), start.size()), o.requestNumber);
  switch (r.kind) {
    case RequestKind::NotARequest:
      return false;
    case RequestKind::NoName:
      run.printer->Line("program " + std::to_string(r.number) +
                        " has the request number but names no program: it is saved as received");
      return false;
    case RequestKind::UnsafeName:
      run.printer->Failure("a request for \"" + Shown(r.name) + "\" is refused: " + r.refusal +
                           "; the program is saved as received");
      return false;
    case RequestKind::Request:
      break;
  }
  // Set even when the lookup that follows finds nothing, so that AnswerRequest can report the
  // request as unanswered.
  request.pending = true;
  request.asked = r.name;
  // The extension of the text sending's file setting takes part in the search, so the panel finds
  // the kind of files the menu entry lists.
  request.listing = FindRequestInFolder(r, o.requests, Settings.SendAsciiSpec.View().AsStringView(),
                                        request.found);
  // A request is no program to keep; one that cannot be deleted is kept
  // aside by the next reception's start.
  (void)DosDelete(TextView(std::string_view(receptionFile)));
  return true;
}

// The answer: after the delay, the program found sent as send sends it.
// True when a signal cut it short (or came before it).
// The request has a record of its own in the journal (the program it names,
// what became of it); the sending of the answer has its own as a send.
bool AnswerRequest(const TransferCommandOptions& o) {
  const std::string what = "request for " + request.asked;
  // When nothing was found, the record names the path the program would have had, the folder and
  // the name asked for, so that it still tells what was wanted.
  TransferJournal journal(
      "request", TextView(std::string_view(request.found.empty() ? o.requests + "/" + request.asked
                                                                 : request.found)));
  // This failure and the next go to the journal and the printer but not to TransferReportFailed.
  // They therefore leave firstFailure alone, and the reception can go on to the next request.
  if (request.listing != kDosOk) {
    const std::string why = "the folder " + o.requests + " cannot be listed (DOS error " +
                            std::to_string(request.listing) + "); nothing was sent";
    journal.Failed(what + ": " + why);
    run.printer->Failure(what + ": " + why);
    return false;
  }
  if (request.found.empty()) {
    const std::string why = "no such program in " + o.requests + "; nothing was sent";
    journal.Failed(what + ": " + why);
    run.printer->Failure(what + ": " + why);
    return false;
  }
  run.printer->Line(what + ": " + request.found + ", sent in " +
                    std::to_string(o.requestDelaySeconds) + " s");
  // The operator switches the control to receive meanwhile.
  const uint64_t startNs = ClockNowNs();
  // Widened before the multiplication, since 5 s is already 5,000,000,000 ns, more than 32 bits
  // hold. The wait goes in steps of 50 ms so that a signal is noticed soon, and a delay of 0
  // passes straight through.
  const uint64_t delayNs = static_cast<uint64_t>(o.requestDelaySeconds) * 1'000'000'000ull;
  while (ClockNowNs() - startNs < delayNs && CommandSignalNoted() == 0) HostDelayMs(50);
  if (CommandSignalNoted() != 0) {
    journal.Cancelled(what + ": interrupted before the answer; nothing was sent");
    SayInterrupted(what + " was not answered");
    return true;
  }
  // A copy, because the reception goes on with the original options after the answer.
  TransferCommandOptions one = o;
  one.kind = TransferCommandKind::kSend;
  one.files = {request.found};
  // RunSend switches the open mode to read-only; the mode in force now is put back before the next
  // reception.
  const OpenMode mode = DosGetOpenMode();
  // A signal stops the answer as it stops a sending (Esc, no end mark), so
  // that a service being stopped is not held by a long program; the
  // reception's own handling takes over again after it.
  CommandEscOnSignal(true);
  const int sent = RunSend(one);
  CommandEscOnSignal(false);
  // Its lines say what went; a failure ends the run.
  if (sent == 0) {
    journal.Done(what + ": answered with " + request.found);
  } else {
    journal.Failed(what + ": the answer " + request.found + " did not go out whole");
  }
  DosSetOpenMode(mode);
  // An answer that failed for another reason returns false: its failure is in the report already,
  // and StatusOf finds it there.
  return sent != 0 && CommandSignalNoted() != 0;
}

int RunReceive(const TransferCommandOptions& o) {
  const bool binary = o.kind == TransferCommandKind::kReceiveBinary;
  Session.MenuChoice = binary ? kReceiveBinaryEntry : kReceiveAsciiEntry;
  bool answerCut = false;
  if (binary) {
    ReceiveBinaryFile();
  } else {
    // Goes round again for a request alone. When ReceiveAsciiFile returns with none pending, the
    // reception itself is over.
    for (;;) {
      ReceiveAsciiFile();
      if (!request.pending) break;
      // AnswerRequest comes first in the || so that later requests are still answered once an
      // earlier one has set answerCut.
      answerCut = AnswerRequest(o) || answerCut;
      // Both marks are cleared before receiving again; a pending one left set would have the same
      // request answered a second time.
      request.pending = false;
      TransferReport.receivedTaken = false;
      if (TransferRunEnded()) break;
      // Answering went through RunSend, which left the menu choice at the sending entry.
      Session.MenuChoice = kReceiveAsciiEntry;
    }
  }
  // Without --count a signal is the normal way to end, so it is not a run cut short and the status
  // is 0. With --count 3 and one file saved, the same signal gives the interrupted status.
  const bool countShort = o.count != 0 && TransferReport.savedCount < o.count;
  if (TransferReport.firstFailure == TransferFailure::kNone && countShort &&
      CommandSignalNoted() != 0)
    SayInterrupted(std::to_string(TransferReport.savedCount) + " of " + std::to_string(o.count) +
                   " files received");
  return StatusOf(countShort || answerCut);
}

std::string Usage(const std::string& name) {
  return "lirvax " + name + ": see lirvax --help\n";
}

}  // namespace

// Runs one command from its arguments to its exit status. Whatever can be wrong with the
// arguments, the environment or the folders is tested before MachineStart, where a plain return is
// enough. After a successful start there is no early return, so the shutdown steps at the end are
// reached whatever the transfer came to.
int TransferCommandRun(const std::vector<std::string>& args) {
  TransferCommandOptions o;
  std::string error;
  if (!ParseTransferCommand(args, o, error)) {
    CommandWriteError("lirvax " + (args.empty() ? std::string() : args[0]) + ": " + error + "\n" +
                      Usage(args.empty() ? "" : args[0]));
    return kWrongArguments;
  }
  if (o.help) {
    std::fputs(kTransferCommandsHelp, stdout);
    return 0;
  }
  const std::string command = "lirvax " + o.name;
  std::string reason;
  // The environment first: the line backends and the journal read it.
  if (!o.journal.empty() && !CommandSetEnvironment("LIRVAX_JOURNAL", o.journal, reason)) {
    CommandWriteError(command + ": --journal: " + reason + "\n");
    return kWrongArguments;
  }
  // The option wins over the setting. The number is checked below when --line is given, because it
  // then becomes part of a variable's name: port 2 sets LIRVAX_COM2.
  const int port = o.port != 0 ? o.port : Settings.PortNumber;
  if (!o.line.empty()) {
    if (port < 1 || port > 4) {
      CommandWriteError(command + ": the settings' port " + std::to_string(port) +
                        " is no COM port: give --port\n");
      return kWrongArguments;
    }
    if (!CommandSetEnvironment("LIRVAX_COM" + std::to_string(port), o.line, reason)) {
      CommandWriteError(command + ": --line: " + reason + "\n");
      return kWrongArguments;
    }
  }
  // Made absolute while the starting folder is still the current one; once --dir has taken effect,
  // a relative path would lead elsewhere.
  std::string requests = o.requests;
  if (!requests.empty()) {
    // Relative to where the command was started, not to --dir.
    if (requests[0] != '/') requests = DosCurrentDirectory() + "/" + requests;
    // The names are not used: this listing shows at the start that the folder can be read, rather
    // than when the first request arrives.
    std::vector<DosFoundFile> listed;
    if (DosFindFiles(TextView(std::string_view(requests + "/*.*")), listed) != kDosOk) {
      CommandWriteError(command + ": --requests " + o.requests + ": no such folder\n");
      return kWrongArguments;
    }
  }
  if (!o.dir.empty()) {
    const DosError dirError = DosChangeDirectory(TextView(std::string_view(o.dir)));
    if (dirError != kDosOk) {
      CommandWriteError(
          command + ": --dir " + o.dir +
          (dirError == 3 ? ": no such folder\n" : ": the folder cannot be entered\n"));
      return kWrongArguments;
    }
  }

  if (!MachineStart(HostConfig{.useTerminal = false})) {
    CommandWriteError(command + ": " + HostStartFailure() + "\n");
    return kWrongArguments;
  }
  ShellStartup();
  ApplyOptions(o);
  // No box to show it in: a journal that cannot be written is said once on
  // standard error.
  JournalSetReporter([](const std::string& text) { CommandWriteError("lirvax: " + text + "\n"); });
  SetToolkitUnattended(true);
  // Decides how signals act: for a sending they work as Esc. A reception is installed without
  // that, and AnswerRequest turns it on for the length of its answer.
  const bool sends =
      o.kind == TransferCommandKind::kSend || o.kind == TransferCommandKind::kSendBinary;
  CommandSignalsInstall(sends);

  // Measured when standard error is a terminal; otherwise the width given to the printer is the
  // type's default.
  TerminalSize size;
  const bool terminal = StderrIsTerminal();
  if (terminal) (void)StdoutTerminalSize(size);
  ProgressPrinter printer(command, terminal, o.quiet, size.columns);
  // A fresh value drops the counts and names of any earlier run in the same process. The printer
  // is set next, before the hooks that use it are handed over.
  run = CommandRun{};
  run.printer = &printer;
  // Without --requests the takeReceived hook is null, and a program with the request number is
  // saved like the rest.
  TransferReportStart(
      TransferReportHooks{.fileStarted = OnFileStarted,
                          .progress = OnProgress,
                          .failed = OnFailed,
                          .saved = OnSaved,
                          .note = OnNote,
                          .takeReceived = requests.empty() ? nullptr : OnTakeReceived},
      static_cast<uint64_t>(o.waitSeconds) * 1'000'000'000ull, o.count);

  // Differs from o in the requests folder, now absolute. It must outlive the reception, because
  // request.options points at it until request is cleared below.
  TransferCommandOptions resolved = o;
  resolved.requests = requests;
  request = PendingRequest{};
  request.options = &resolved;
  int status = 0;
  switch (o.kind) {
    case TransferCommandKind::kSend:
      // Lines count from 1, so 0 means no line was given, while block 0 is a real block; hence the
      // two different tests.
      status = o.fromLine > 0 || o.fromBlock >= 0 ? RunRestart(o) : RunSend(o);
      break;
    case TransferCommandKind::kSendBinary:
      status = RunSendBinary(o);
      break;
    case TransferCommandKind::kReceive:
    case TransferCommandKind::kReceiveBinary:
      status = RunReceive(resolved);
      break;
  }
  request = PendingRequest{};
  // The printer ends its output before the hooks are dropped, and the shell is closed before the
  // machine it was started on.
  printer.Finish();
  TransferReportReset();
  SetToolkitUnattended(false);
  ShellShutdown();
  MachineStop();
  return status;
}

}  // namespace lirvax
