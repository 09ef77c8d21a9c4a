// The journal of transfers: off unless LIRVAX_JOURNAL names a file; then
// every transfer appends one JSON line to it (one write per record, so
// several processes can share it), and a journal that cannot be written is
// said once and never stops a transfer.
//
// A record, in this order: start and end (ISO 8601 with milliseconds and
// the zone), operation ("send", "receive", "send-binary",
// "receive-binary"), port ("COM1".."COM4") and line (its address), file
// (absolute), bytes and lines moved, result ("done", "failed",
// "cancelled"), reason ("" when done), sha256 (of the file as it stands on
// disk when the transfer ended: sha256sum of it gives the same digest; null
// when there is no such file) and, for the two receptions, versions_moved:
// each earlier version that moved, {"from": "1234.LIS", "to": "1234.LI1"},
// the oldest one deleted with "to": null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lirvax {

enum class JournalResult : uint8_t { kDone, kFailed, kCancelled };

struct JournalMove {
  std::string from;
  std::string to;  // empty: from was deleted
};

struct JournalRecord {
  std::string start;
  std::string end;
  std::string operation;
  std::string port;
  std::string line;
  std::string file;
  int64_t bytes = 0;
  int64_t lines = 0;
  JournalResult result = JournalResult::kFailed;
  std::string reason;
  std::string sha256;  // empty: null
  bool reception = false;
  std::vector<JournalMove> versionsMoved;
};

// The journal's path from the value of LIRVAX_JOURNAL (pure): "" (off) for
// null or an empty value. JournalPath reads the variable at each call, so a
// command that sets it before its transfers is followed.
std::string JournalPathFrom(const char* value);
std::string JournalPath();
inline bool JournalOn() {
  return !JournalPath().empty();
}

// The record as one line of JSON, '\n' at its end. Texts are escaped so
// that any name makes valid JSON: '"', '\\' and control characters as
// escapes, well-formed UTF-8 as it stands, and each byte that is not part
// of a UTF-8 character as the character of that value (\u00XX).
std::string JournalJson(const JournalRecord& record);

// The SHA-256 of the regular file at path (a Linux path); "" when it
// cannot be read.
std::string JournalFileDigest(const std::string& path);

// Who says that the journal cannot be written: set by a command (standard
// error); null, the default, leaves it to the caller of JournalAppend (the
// interactive program shows a box).
using JournalReporter = void (*)(const std::string& text);
void JournalSetReporter(JournalReporter reporter);

// The text that says the journal cannot be written, naming it and why.
std::string JournalFailureText(const std::string& path, const std::string& reason);

// Appends the record to the journal; nothing when it is off. When the
// journal cannot be written, the first time in the process its failure
// text (JournalFailureText) goes to the reporter, or, without one, the
// reason ("Permission denied") is returned for the caller to show; every
// other time "" is returned (said once).
std::string JournalAppend(const JournalRecord& record);

// Tests: the failure not yet said, no reporter.
void JournalReset();

}  // namespace lirvax
