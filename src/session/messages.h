// The message catalogue: the 84 numbered operator texts with their French
// defaults, and the optional message file beside the executable that
// replaces them line by line.
//
// Line n of the message file replaces message n. A line ends at a carriage
// return, optionally followed by a line feed (a line feed alone is an
// ordinary character); a byte 0x1A ends the file. Each message takes at most
// 70 characters of its line and gets one blank appended (dropped when the
// text already has 70). Lines after the 84th are ignored. A missing or
// unreadable file is not reported: the defaults stay.
//
// A file written on Linux is read as its author meant it. Before the line
// rules apply, the file up to its first 0x1A is looked at whole:
//   - when it is well-formed UTF-8 holding at least one character of more
//     than one byte, its characters become CP437 (a character CP437 lacks,
//     or one that CP437 has only as a control code the console or the line
//     rules act on, becomes '?'; a leading byte order mark is dropped);
//   - when it holds no carriage return at all, a line feed ends a line.
// Any other file is CP437 bytes with CR line ends, read as they stand.
// Only the first kMessageFileMaxBytes of the file are read (84 lines of 70
// characters need less than 18 KiB, even in UTF-8); a UTF-8 character cut
// by that bound is dropped.
//
// After loading, the catalogue derives the main title (message 1 and the
// version), the ten ToolkitTexts, the label of menu entry 8 (ExecPrefix and
// the external program name) and the day names of the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr int kMessageCount = 84;
inline constexpr size_t kMessageCapacity = 70;
inline constexpr size_t kMessageFileMaxBytes = 64 * 1024;

using MessageText = CountedString<kMessageCapacity>;

struct MessageCatalogue {
  MessageText Table[kMessageCount];  // message k is Table[k - 1]
  MessageText ExecPrefix;            // message 10 before the program name was appended
};

extern MessageCatalogue Messages;

// Message k, 1 to 84 (callers pass numbers that exist; others read as
// message 1).
MessageText& Message(int k);

// The default text of message k, as built.
TextView DefaultMessage(int k);

// Puts every message and ExecPrefix back to the defaults (start-up, tests).
void MessagesReset();

// Replaces messages from the bytes of a message file, one line at a time.
// Fed in pieces of any size; Done() says that no further byte can change a
// message (the 84th line ended, or 0x1A was seen), so the reader may stop.
class MessageFileParser {
 public:
  MessageFileParser();
  void Feed(const uint8_t* data, size_t n);
  // The physical end of the file (or a read error): the line being read is
  // finished.
  void Finish();
  bool Done() const { return state_ == State::Done; }

 private:
  enum class State { Collect, SkipLine, AfterCr, LineStart, Done };
  void EndLine();
  State state_;
  int k_ = 1;
};

// The bytes of a message file as the line rules read them: file is what was
// read of it, cut tells that the size bound may have cut it. UTF-8 becomes
// CP437 and a file without CR gets CR line ends, as described above; any
// other file comes back unchanged.
std::string MessageFileText(TextView file, bool cut);

// The message file's name for an executable path: a three-letter extension
// is replaced by "MSG", a name without one gets ".MSG" appended.
std::string MessageFileName(const std::string& executablePath);

// Reads the message file named path (a DOS name, as DosExecutablePath
// gives it; only a regular file) into the table through MessageFileText,
// without the finishing steps. Returns true when it was read; a read error
// partway keeps what was read before it.
bool ReadMessageFile(const std::string& path);

// The finishing steps, always run after reading: the title, the
// ToolkitTexts, ExecPrefix and message 10, the day names.
void FinishMessages();

// The label of menu entry 8 (message 10): its prefix as the file gave it,
// followed by name (the external program's, at start-up and after the
// parameter screen).
void SetProgramEntryLabel(TextView name);

// Start-up: ReadMessageFile(MessageFileName(executable)) then
// FinishMessages().
void LoadMessageFile();

}  // namespace lirvax
