// What a transfer tells a command that runs it without the screen: the
// figures the screen shows, the reasons its boxes give, the names it saved
// under, and when the run must end.
//
// The interactive program leaves the report inactive: every call below is
// then a no-op (or answers "no"), and the operations behave as on screen.
// A command (commands/transfer_command.h) activates it with its hooks and
// limits; the operations call it where they draw their figures and where
// they raise their boxes, one line each, so that no rule of a transfer
// exists twice.
#pragma once

#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

// Why a transfer did not end whole, from the first that happened; the
// values are the commands' exit statuses.
enum class TransferFailure : uint8_t {
  kNone = 0,
  kLineNotOpened = 2,   // the port's line could not be opened
  kDeviceNotReady = 3,  // no DSR, RI or DCD within the wait
  kLineFault = 4,       // CTS held low past the wait, the line lost, a line error
  kFileRefused = 5,     // a file not sent, or not sent whole (a read, a long line)
  kDisk = 6,            // a reception that could not be written
  kInterrupted = 7,     // a signal stopped it part-way
};

struct TransferReportHooks {
  // A file starts: its name, its size and (a text sending) its lines; -1
  // where not known.
  void (*fileStarted)(const std::string& name, int64_t bytes, int64_t lines) = nullptr;
  // The figures so far of the file under way.
  void (*progress)(int64_t bytesDone, int64_t linesDone) = nullptr;
  // A failure with the file it concerns (empty: the line) and its reason.
  void (*failed)(TransferFailure failure, const std::string& file,
                 const std::string& reason) = nullptr;
  // A reception was saved under name; why, when it was not the name its
  // first line gives (empty otherwise).
  void (*saved)(const std::string& name, const std::string& why) = nullptr;
  // Something the operator would have read in a box that is no failure.
  void (*note)(const std::string& text) = nullptr;
  // A text program was received whole into the reception file, before it
  // is named: true when the command takes it (a request, answered after
  // the reception has let the line go); it is then not saved.
  bool (*takeReceived)(const std::string& receptionFile) = nullptr;
};

struct TransferReportState {
  bool active = false;
  TransferReportHooks hooks;
  // Waits for the device (its ready signs, CTS) give up after this long; 0
  // waits for ever.
  uint64_t waitLimitNs = 0;
  // Receptions end once this many files were saved; 0 runs until stopped.
  int32_t countLimit = 0;
  // Counted by the report.
  int32_t savedCount = 0;
  int32_t failureCount = 0;
  TransferFailure firstFailure = TransferFailure::kNone;
  // Why the next save takes a name of its own (set just before it).
  std::string namingReason;
  std::string currentFile;
  // A received program the command took: the reception ends so that the
  // command can answer it, then runs again.
  bool receivedTaken = false;
};

extern TransferReportState TransferReport;

// Activates the report with its hooks and limits (everything else fresh);
// the reset puts it back inactive.
void TransferReportStart(const TransferReportHooks& hooks, uint64_t waitLimitNs,
                         int32_t countLimit);
void TransferReportReset();
inline bool TransferReportActive() {
  return TransferReport.active;
}

// The calls the operations make.
void TransferReportFileStarted(TextView name, int64_t bytes, int64_t lines);
void TransferReportProgress(int64_t bytesDone, int64_t linesDone);
// file empty: the current file (or the line).
void TransferReportFailed(TransferFailure failure, const std::string& reason,
                          const std::string& file = "");
// The reason of a file-problem box: the line lost is a fault of the line,
// everything else a refusal of the file.
void TransferReportFileProblem(TextView name, TextView reason);
void TransferReportNamingReason(const std::string& why);
void TransferReportSaved(TextView name);
void TransferReportNote(const std::string& text);
// The reception file holds a whole program: true when the command took it
// (it is not to be saved). False when inactive or without the hook.
[[nodiscard]] bool TransferReportTakeReceived(TextView receptionFile);

// For a wait (of the device's ready signs, of CTS): true once the wait
// that started at sinceNs (0: starts now, and sinceNs is set) has lasted
// past the limit, after the failure was reported with what. Always false
// when inactive or without a limit.
[[nodiscard]] bool TransferWaitGivenUp(uint64_t& sinceNs, TransferFailure failure,
                                       const char* what);

// A reception's loop asks this after each file: a failure, a stop, the
// count reached or a program the command took ends the run. False when
// inactive.
[[nodiscard]] bool TransferRunEnded();
// A reception asks this once a pass: the command was told to stop (a
// signal, platform/command_process.h).
[[nodiscard]] bool TransferStopRequested();

}  // namespace lirvax
