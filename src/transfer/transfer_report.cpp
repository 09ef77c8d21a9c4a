// The report of a transfer to a command (transfer_report.h).
#include "transfer/transfer_report.h"

#include "platform/host/clock.h"
#include "platform/host/command_process.h"
#include "transfer/transfer_support.h"

namespace lirvax {

// One state serves the whole run: Start fills it, the report calls update its counters and pass
// news to the hooks, and TransferRunEnded reads the counters back. Each hook may be null, so it is
// tested before the call.
TransferReportState TransferReport;

void TransferReportStart(const TransferReportHooks& hooks, uint64_t waitLimitNs,
                         int32_t countLimit) {
  // Starts from a fresh state, since a failure or save count left from an earlier run would make
  // TransferRunEnded stop the new one at once.
  TransferReport = TransferReportState{};
  TransferReport.active = true;
  TransferReport.hooks = hooks;
  TransferReport.waitLimitNs = waitLimitNs;
  TransferReport.countLimit = countLimit;
}

void TransferReportReset() {
  TransferReport = TransferReportState{};
}

void TransferReportFileStarted(TextView name, int64_t bytes, int64_t lines) {
  if (!TransferReport.active) return;
  // Kept even without a fileStarted hook, because TransferReportFailed falls back on it.
  TransferReport.currentFile = std::string(name.AsStringView());
  if (TransferReport.hooks.fileStarted)
    TransferReport.hooks.fileStarted(TransferReport.currentFile, bytes, lines);
}

void TransferReportProgress(int64_t bytesDone, int64_t linesDone) {
  if (TransferReport.active && TransferReport.hooks.progress)
    TransferReport.hooks.progress(bytesDone, linesDone);
}

// Counts the failure even when no hook listens, which is enough to end the run. The hook takes the
// file before the reason, the reverse of the order here.
void TransferReportFailed(TransferFailure failure, const std::string& reason,
                          const std::string& file) {
  if (!TransferReport.active) return;
  ++TransferReport.failureCount;
  if (TransferReport.firstFailure == TransferFailure::kNone) TransferReport.firstFailure = failure;
  if (TransferReport.hooks.failed)
    TransferReport.hooks.failed(failure, file.empty() ? TransferReport.currentFile : file, reason);
}

void TransferReportFileProblem(TextView name, TextView reason) {
  if (!TransferReport.active) return;
  const std::string why(reason.AsStringView());
  // The whole text is compared, so a caller must pass exactly kLineLostText for the failure to
  // count against the line.
  TransferReportFailed(
      why == kLineLostText ? TransferFailure::kLineFault : TransferFailure::kFileRefused, why,
      std::string(name.AsStringView()));
}

void TransferReportNamingReason(const std::string& why) {
  if (TransferReport.active) TransferReport.namingReason = why;
}

void TransferReportSaved(TextView name) {
  if (!TransferReport.active) return;
  ++TransferReport.savedCount;
  // Copied and then cleared, so that the reason goes with one save and the next one reports an
  // empty why.
  const std::string why = TransferReport.namingReason;
  TransferReport.namingReason.clear();
  if (TransferReport.hooks.saved) TransferReport.hooks.saved(std::string(name.AsStringView()), why);
}

void TransferReportNote(const std::string& text) {
  if (TransferReport.active && TransferReport.hooks.note) TransferReport.hooks.note(text);
}

bool TransferReportTakeReceived(TextView receptionFile) {
  if (!TransferReport.active || !TransferReport.hooks.takeReceived) return false;
  if (!TransferReport.hooks.takeReceived(std::string(receptionFile.AsStringView()))) return false;
  // Set only once the hook has accepted the program; savedCount stays as it is, and this flag ends
  // the run instead.
  TransferReport.receivedTaken = true;
  return true;
}

// The caller keeps sinceNs across its polls, starting from 0. It should leave its wait on true, as
// a further call would report the failure again. The seconds are rounded down: a limit of
// 1500000000 ns reads "for 1 s".
bool TransferWaitGivenUp(uint64_t& sinceNs, TransferFailure failure, const char* what) {
  if (!TransferReport.active || TransferReport.waitLimitNs == 0) return false;
  const uint64_t now = ClockNowNs();
  if (sinceNs == 0) sinceNs = now;
  if (now - sinceNs < TransferReport.waitLimitNs) return false;
  const uint64_t seconds = TransferReport.waitLimitNs / 1000000000ull;
  TransferReportFailed(failure, std::string(what) + " for " + std::to_string(seconds) + " s");
  return true;
}

bool TransferRunEnded() {
  if (!TransferReport.active) return false;
  // A limit of 0 is tested apart, otherwise 0 saved >= 0 would end an unlimited run at once. With
  // a limit of 3 the third save ends it.
  return CommandSignalNoted() != 0 || TransferReport.failureCount != 0 ||
         TransferReport.receivedTaken ||
         (TransferReport.countLimit != 0 && TransferReport.savedCount >= TransferReport.countLimit);
}

// Narrower than TransferRunEnded: just a signal counts, not a failure or a reached count.
bool TransferStopRequested() {
  return TransferReport.active && CommandSignalNoted() != 0;
}

}  // namespace lirvax
