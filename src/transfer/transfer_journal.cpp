// The journal record of a transfer (transfer_journal.h).
#include "transfer/transfer_journal.h"

#include <cstdlib>

#include "platform/dos/append_file.h"
#include "platform/dos/dos.h"
#include "session/settings.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

// Shared between the member functions and the free hooks at the end: Begin points it at the record
// it starts and End clears it, so a hook called outside that span changes nothing. It does not own
// the record.
TransferJournal* currentRecord = nullptr;

// Ranks the outcomes for Note. A value outside the enum falls through to 2 and so counts as
// failed.
int Severity(JournalResult result) {
  switch (result) {
    case JournalResult::kDone:
      return 0;
    case JournalResult::kCancelled:
      return 1;
    case JournalResult::kFailed:
      return 2;
  }
  return 2;
}

// The line address of COMn as the port's backend is made from it.
std::string LineOfCom(int com) {
  // COM1 gives /dev/ttyS0 unless LIRVAX_COM1 is set; the variable's value is then returned as it
  // stands.
  const std::string variable = "LIRVAX_COM" + std::to_string(com);
  const char* value = std::getenv(variable.c_str());
  if (value != nullptr) return value;
  return "/dev/ttyS" + std::to_string(com - 1);
}

// Falls back a step at a time: a name DOS cannot resolve is used as given, and a path that cannot
// be made absolute is kept as it was.
std::string LinuxPathOf(const std::string& name) {
  std::string path;
  if (DosResolveName(TextView(name), path) != kDosOk) path = name;
  const std::string absolute = AbsolutePathOf(path);
  return absolute.empty() ? path : absolute;
}

}  // namespace

void TransferJournal::Begin(const char* operation, TextView file) {
  // A second Begin during a record is ignored. With the journal off begun_ stays false, which
  // makes End do nothing.
  if (begun_ || !JournalOn()) return;
  begun_ = true;
  noted_ = false;
  counted_ = false;
  lineEnds_ = 0;
  partialLine_ = false;
  record_ = JournalRecord{};
  record_.start = WallClockIso8601();
  record_.operation = operation;
  record_.reception = record_.operation.starts_with("receive");
  const int com = TransferPort();
  record_.port = "COM" + std::to_string(com);
  record_.line = LineOfCom(com);
  file_ = std::string(file.AsStringView());
  currentRecord = this;
}

void TransferJournal::Counted(int64_t bytes, int64_t lines) {
  counted_ = true;
  record_.bytes = bytes;
  record_.lines = lines;
}

void TransferJournal::Note(JournalResult result, std::string_view reason) {
  // Equal severity keeps the first reason: a done after a failed is dropped (0 <= 2), while a
  // failed after a cancelled replaces it (2 > 1).
  if (noted_ && Severity(result) <= Severity(record_.result)) return;
  noted_ = true;
  record_.result = result;
  record_.reason = std::string(reason);
}

void TransferJournal::Saved(TextView name) {
  file_ = std::string(name.AsStringView());
}

void TransferJournal::Moved(TextView from, TextView to) {
  record_.versionsMoved.push_back(
      JournalMove{std::string(from.AsStringView()), std::string(to.AsStringView())});
}

void TransferJournal::End() {
  if (!begun_) return;
  // Cleared first, so the destructor adds no second record after an explicit End.
  begun_ = false;
  if (currentRecord == this) currentRecord = nullptr;
  record_.end = WallClockIso8601();
  if (!noted_) Note(JournalResult::kFailed, "the transfer ended without an outcome");
  // "A", LF, "B" counts 1 + 1 = 2 lines. Figures given through Counted are kept instead.
  if (!counted_) record_.lines = lineEnds_ + (partialLine_ ? 1 : 0);
  // Resolved only now, because Saved may have changed the name; the digest is then taken of that
  // same path.
  record_.file = LinuxPathOf(file_);
  record_.sha256 = JournalFileDigest(record_.file);
  const std::string failure = JournalAppend(record_);
  if (!failure.empty()) {
    const std::string why = "journal not written: " + failure;
    ReportFileProblem(TextView(JournalPath()), TextView(why));
  }
}

std::string JournalDiskErrorReason(int error) {
  if (error == kDosWriteError) return "the disk is full (or a write failed)";
  if (error == kDosWriteProtected) return "the disk is write-protected";
  return "IO Error # " + std::to_string(error);
}

void TransferJournalFailed(std::string_view reason) {
  if (currentRecord != nullptr) currentRecord->Failed(reason);
}

void TransferJournalMoved(TextView from, TextView to) {
  if (currentRecord != nullptr) currentRecord->Moved(from, to);
}

void TransferJournalSaved(TextView name) {
  if (currentRecord != nullptr) currentRecord->Saved(name);
}

}  // namespace lirvax
