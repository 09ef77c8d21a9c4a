// The transfer commands (transfer_command.h).
#include "commands/transfer_command.h"

#include <cstdio>
#include <string>

#include "app/shell.h"
#include "commands/transfer_command_args.h"
#include "commands/transfer_command_progress.h"
#include "config/settings.h"
#include "console/toolkit.h"
#include "platform/clock.h"
#include "platform/command_process.h"
#include "platform/dos.h"
#include "platform/dos_more.h"
#include "platform/machine.h"
#include "platform/terminal_size.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/send_ascii.h"
#include "transfer/send_binary.h"
#include "transfer/transfer_report.h"
#include "transfer/transfer_support.h"

namespace lirvax {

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
  ProgressPrinter* printer = nullptr;
  int64_t bytesDone = 0;
  int64_t linesDone = 0;
  uint64_t fileStartNs = 0;
};
CommandRun run;

void OnFileStarted(const std::string& name, int64_t bytes, int64_t lines) {
  run.bytesDone = 0;
  run.linesDone = 0;
  run.fileStartNs = ClockNowNs();
  run.printer->FileStarted(name, bytes, lines, run.fileStartNs);
}

void OnProgress(int64_t bytesDone, int64_t linesDone) {
  run.bytesDone = bytesDone;
  if (linesDone >= 0) run.linesDone = linesDone;
  run.printer->Progress(bytesDone, linesDone, ClockNowNs());
}

void OnFailed(TransferFailure, const std::string& file, const std::string& reason) {
  run.printer->Failure(file.empty() ? reason : file + ": " + reason);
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
  const uint64_t tenths = ns / 100'000'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The options applied to the settings in memory, after the start-up.
void ApplyOptions(const TransferCommandOptions& o) {
  if (o.port != 0) Settings.PortNumber = static_cast<int16_t>(o.port);
  if (o.rateIndex >= 0) {
    Settings.SendRate = static_cast<int16_t>(o.rateIndex);
    Settings.ReceiveRate = static_cast<int16_t>(o.rateIndex);
  }
  if (o.signals >= 0) Settings.ControlSignals = static_cast<int16_t>(o.signals == 1 ? 2 : 0);
  if (o.timeoutSeconds > 0) Settings.BinaryTimeout = static_cast<int16_t>(o.timeoutSeconds);
}

// The status of a run from the first failure, else from a signal that cut
// it short (interrupted), else 0.
int StatusOf(bool cutShort) {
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
  std::string rest;
  for (size_t i = next; i < files.size(); ++i) rest += (rest.empty() ? "" : " ") + files[i];
  run.printer->Failure("not sent: " + rest);
  return CommandSignalNoted() != 0;
}

int RunSend(const TransferCommandOptions& o) {
  Shell.MenuChoice = kSendAsciiEntry;
  DosSetOpenMode(OpenMode::ReadOnly);
  const bool batch = o.files.size() > 1;
  SendRunState state;
  size_t next = 0;
  bool cutShort = false;
  for (; next < o.files.size(); ++next) {
    // A broken file, a device that is not ready, a port that does not open
    // or a stop drops the rest of a batch, as in the menu.
    if (CommandSignalNoted() != 0 || !state.deviceReady || state.lastResult == kSendAbandoned)
      break;
    const std::string& file = o.files[next];
    const int failuresBefore = TransferReport.failureCount;
    const uint64_t startNs = ClockNowNs();
    if (!SendOneAsciiFile(TextView(std::string_view(file)), batch, state)) {
      TransferReportFailed(TransferFailure::kFileRefused, "it cannot be opened: it was not sent",
                           file);
      continue;
    }
    if (TransferReport.failureCount != failuresBefore) continue;
    if (!state.deviceReady || state.lastResult != kSendDone) {
      cutShort = true;  // Esc, from a signal
      SayInterrupted(file + " was not sent whole (no end mark)");
      continue;
    }
    run.printer->Line("sent " + file + " (" + GroupedNumber(run.linesDone) + " lines, " +
                      GroupedNumber(run.bytesDone) + " bytes, " + Seconds(ClockNowNs() - startNs) +
                      ")");
  }
  // A batch dropped at a device that is not ready (or a port that does not
  // open) gets no end mark: the menu goes back to its picker then.
  if (batch && state.deviceReady) EndAsciiBatch(state);
  if (next < o.files.size()) cutShort = SayNotSent(o.files, next) || cutShort;
  return StatusOf(cutShort);
}

int RunSendBinary(const TransferCommandOptions& o) {
  Shell.MenuChoice = kSendBinaryEntry;
  DosSetOpenMode(OpenMode::ReadOnly);
  if (!OpenBinarySendPort()) return StatusOf(false);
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
    if (!deviceReady || (lastResult != kSendDone && lastResult != kSendEndOfData)) {
      cutShort = true;
      SayInterrupted(file + " was not sent whole");
      continue;
    }
    run.printer->Line("sent " + file + " (" + GroupedNumber(run.bytesDone) + " bytes, " +
                      Seconds(ClockNowNs() - startNs) + ")");
  }
  CloseBinarySendPort();
  if (next < o.files.size()) cutShort = SayNotSent(o.files, next) || cutShort;
  return StatusOf(cutShort);
}

int RunReceive(const TransferCommandOptions& o) {
  const bool binary = o.kind == TransferCommandKind::kReceiveBinary;
  Shell.MenuChoice = binary ? kReceiveBinaryEntry : kReceiveAsciiEntry;
  if (binary) {
    ReceiveBinaryFile();
  } else {
    ReceiveAsciiFile();
  }
  const bool countShort = o.count != 0 && TransferReport.savedCount < o.count;
  if (TransferReport.firstFailure == TransferFailure::kNone && countShort &&
      CommandSignalNoted() != 0)
    SayInterrupted(std::to_string(TransferReport.savedCount) + " of " + std::to_string(o.count) +
                   " files received");
  return StatusOf(countShort);
}

std::string Usage(const std::string& name) {
  return "lirvax " + name + ": see lirvax --help\n";
}

}  // namespace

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
  SetToolkitUnattended(true);
  const bool sends =
      o.kind == TransferCommandKind::kSend || o.kind == TransferCommandKind::kSendBinary;
  CommandSignalsInstall(sends);

  TerminalSize size;
  const bool terminal = StderrIsTerminal();
  if (terminal) (void)StdoutTerminalSize(size);
  ProgressPrinter printer(command, terminal, o.quiet, size.columns);
  run = CommandRun{};
  run.printer = &printer;
  TransferReportStart(TransferReportHooks{.fileStarted = OnFileStarted,
                                          .progress = OnProgress,
                                          .failed = OnFailed,
                                          .saved = OnSaved,
                                          .note = OnNote},
                      static_cast<uint64_t>(o.waitSeconds) * 1'000'000'000ull, o.count);

  int status = 0;
  switch (o.kind) {
    case TransferCommandKind::kSend:
      status = RunSend(o);
      break;
    case TransferCommandKind::kSendBinary:
      status = RunSendBinary(o);
      break;
    case TransferCommandKind::kReceive:
    case TransferCommandKind::kReceiveBinary:
      status = RunReceive(o);
      break;
  }
  printer.Finish();
  TransferReportReset();
  SetToolkitUnattended(false);
  ShellShutdown();
  MachineStop();
  return status;
}

}  // namespace lirvax
