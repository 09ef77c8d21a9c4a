// The journal record of one transfer (journal/journal.h): begun as the
// transfer starts, its figures and outcome noted as it goes, appended when
// it ends. With the journal off it records nothing and costs a counter.
//
// The outcome is the worst one noted: failed over cancelled over done, so
// a hook that notes "done" after a line error has been noted changes
// nothing. A transfer that ends with no outcome noted is recorded as
// failed. One record is under way at a time (the transfers run one after
// another); hooks in functions that do not hold it reach it through the
// free functions below.
//
// A journal that cannot be written is said once in the process: to the
// reporter a command set (journal.h), else in a box after the transfer,
// which waits for a key as the transfers' other boxes do. Nothing goes on
// the line meanwhile: the port is closed or left as the transfer left it
// (a reception ends its record while the machine is still held).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "platform/counted_string.h"

namespace lirvax {

class TransferJournal {
 public:
  TransferJournal() = default;
  TransferJournal(const char* operation, TextView file) { Begin(operation, file); }
  ~TransferJournal() { End(); }
  TransferJournal(const TransferJournal&) = delete;
  TransferJournal& operator=(const TransferJournal&) = delete;

  // Starts the record: the time, the port of the settings and its line,
  // the file as the transfer names it (made absolute at the end).
  void Begin(const char* operation, TextView file);
  bool Begun() const { return begun_; }

  // Bytes moved one at a time or by the block; the lines are the LFs among
  // them, and a last line without one that holds more than the DC3 end
  // mark.
  void Take(uint8_t byte) {
    ++record_.bytes;
    if (byte == '\n') {
      ++lineEnds_;
      partialLine_ = false;
    } else if (byte != 0x13) {
      partialLine_ = true;
    }
  }
  void Take(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) Take(data[i]);
  }
  // The figures given whole (the text sending: the file's bytes read and
  // its lines handled), in place of what Take counted.
  void Counted(int64_t bytes, int64_t lines);

  void Done(std::string_view reason = "") { Note(JournalResult::kDone, reason); }
  void Cancelled(std::string_view reason) { Note(JournalResult::kCancelled, reason); }
  void Failed(std::string_view reason) { Note(JournalResult::kFailed, reason); }
  // The reception was saved under name.
  void Saved(TextView name);
  // An earlier version moved (to empty: it was deleted).
  void Moved(TextView from, TextView to);

  // Appends the record (once) and says a journal that cannot be written.
  void End();

 private:
  void Note(JournalResult result, std::string_view reason);

  bool begun_ = false;
  bool noted_ = false;
  bool counted_ = false;
  int64_t lineEnds_ = 0;
  bool partialLine_ = false;
  std::string file_;
  JournalRecord record_;
};

// The record under way, for hooks that do not hold it; each does nothing
// when none is.
void TransferJournalFailed(std::string_view reason);
void TransferJournalMoved(TextView from, TextView to);
void TransferJournalSaved(TextView name);

// The reason a record gives for a reception file that could not be created
// or written (DOS error error).
std::string JournalDiskErrorReason(int error);

}  // namespace lirvax
