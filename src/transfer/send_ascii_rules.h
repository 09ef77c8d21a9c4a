// The rules of text sending as pure functions over plain data: how the bytes
// of a file make the lines that go on the wire, how comments are removed
// from commented files, and how the lines of a file are counted before it
// is sent. The operation (send_ascii.h) does the reading, drawing and
// waiting around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kDc3 = 0x13;
inline constexpr uint8_t kSub = 0x1A;
inline constexpr size_t kSendLineCapacity = 255;

using SendLine = CountedString<kSendLineCapacity>;

// Builds one line from the bytes of a file:
//   LF ends the line (not kept); EOT ends the line and the file; DC3 is not
//   kept and ends the file once its line is complete; CR and SUB are
//   dropped; 0x80-0xFF become (value - 127) spaces; every other byte is
//   kept. A line keeps its first 255 characters.
struct LineAssembler {
  SendLine line;
  bool bytesTaken = false;  // a byte of the file went into this line
  bool endOfFile = false;   // an EOT, a DC3 or the end of the file was met

  void StartLine() {
    line.Clear();
    bytesTaken = false;
  }
  // Takes one byte; true when it completed the line (LF or EOT).
  bool Take(uint8_t byte);
  // The file has no more bytes: the line is complete and so is the file.
  void EndOfBytes() { endOfFile = true; }
};

// True when the name contains ".CMT" or ".ASC", letters compared without
// regard to case: such files are sent without their comments.
bool HasCommentedName(TextView name);

// Comment removal for one line of a commented file, in this order:
//   "(:" through the next ')' (to the end without one); from the first ';'
//   to the end, then trailing blanks and TABs, then TABs become blanks (in
//   such lines only); inside a block comment everything through the first
//   "*/" (the whole line without one); the first "/*" through a "*/" after
//   it, else from "/*" to the end, opening a block comment.
// A line left empty is not sent unless it was empty as read and lies
// outside a block comment.
struct CommentResult {
  SendLine line;
  bool send = true;
};
CommentResult RemoveComments(TextView line, bool& insideBlockComment);

// Counts the lines the sending will assemble, fed the file's bytes in
// pieces: every LF and EOT ends a line; the count stops at an EOT, and at
// the first LF or EOT after a DC3; at the end of the file, bytes after the
// last line end make one more line (an empty remainder after a final LF
// is no line, so the count agrees with the lines the sending handles).
struct LineCounter {
  int32_t lines = 0;
  bool lineHasBytes = false;
  bool dc3Seen = false;
  bool stopped = false;

  // Counts in data[0, size); stops early (stopped) at the end the rules
  // give. Returns how many bytes it used.
  size_t Feed(const uint8_t* data, size_t size);
  // The end of the file.
  void Finish();
};

}  // namespace lirvax
