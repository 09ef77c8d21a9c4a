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

// Reads UTF-8 one byte at a time, strictly (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate or a code point beyond
// U+10FFFF is no character).
struct Utf8Reader {
  enum Step : uint8_t { kNeedMore, kCharacter, kBroken };
  uint8_t held[4] = {};
  uint8_t have = 0;
  uint8_t need = 0;
  char32_t cp = 0;  // the character, after kCharacter

  // Takes byte b (0x80 to 0xFF, or any byte while a sequence is open).
  // kBroken: the bytes held so far are no character and are dropped; a
  // byte below 0x80 that broke a sequence is not taken and must be handled
  // on its own.
  Step Take(uint8_t b);
  bool Open() const { return have != 0; }
  void Reset() { have = need = 0; }
};

// What a character of more than one byte goes out as in a UTF-8 file: its
// letter without accent where it has one ('E' for U+00C9, 'c' for U+00E7),
// 0 for a character that marks another (a combining accent, a byte-order
// mark) and is left out, '?' for any other.
uint8_t AsciiForCharacter(char32_t cp);

// Builds one line from the bytes of a file:
//   LF ends the line (not kept); EOT ends the line and the file; DC3 is not
//   kept and ends the file once its line is complete; CR and SUB are
//   dropped; every other byte below 0x80 is kept. Bytes 0x80-0xFF become
//   (value - 127) spaces, except in a file that is UTF-8 (utf8), where each
//   character of more than one byte becomes AsciiForCharacter (a sequence
//   that is no character, '?'). A line holds at most 255 characters; one
//   that would hold more is marked cut.
struct LineAssembler {
  SendLine line;
  bool bytesTaken = false;  // a byte of the file went into this line
  bool endOfFile = false;   // an EOT, a DC3 or the end of the file was met
  bool cut = false;         // the line had more than 255 characters
  bool utf8 = false;        // the file is read as UTF-8
  Utf8Reader reader;

  void StartLine() {
    line.Clear();
    bytesTaken = false;
    cut = false;
    reader.Reset();
  }
  // Takes one byte; true when it completed the line (LF or EOT).
  bool Take(uint8_t byte);
  // The file has no more bytes: the line is complete and so is the file.
  void EndOfBytes() {
    CloseSequence();
    endOfFile = true;
  }

 private:
  void Append(uint8_t c);
  void CloseSequence();  // a sequence still open at a line end is '?'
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
// The same pass finds whether the bytes counted are UTF-8 holding
// characters of more than one byte, and the first line that would have
// more than 255 characters, both as the bytes 0x80-0xFF become spaces and
// as UTF-8 characters become one letter each.
struct LineCounter {
  int32_t lines = 0;
  bool lineHasBytes = false;
  bool dc3Seen = false;
  bool stopped = false;
  // Characters of the current line as each reading makes them.
  int32_t lengthAsSpaces = 0;
  int32_t lengthAsUtf8 = 0;
  // First line (1-based) longer than 255 characters; 0 when none.
  int32_t firstLongAsSpaces = 0;
  int32_t firstLongAsUtf8 = 0;
  bool utf8Valid = true;
  bool multibyte = false;
  Utf8Reader reader;

  // Counts in data[0, size); stops early (stopped) at the end the rules
  // give. Returns how many bytes it used.
  size_t Feed(const uint8_t* data, size_t size);
  // The end of the file.
  void Finish();
  // The file is sent as UTF-8 (LineAssembler::utf8).
  bool SendsUtf8() const { return utf8Valid && multibyte; }
  // The first line that would be cut as the file is sent; 0 when none.
  int32_t FirstLongLine() const { return SendsUtf8() ? firstLongAsUtf8 : firstLongAsSpaces; }

 private:
  void FeedPlain(const uint8_t* data, size_t size);
  void FeedByte(uint8_t b);
  void EndLine();
};

}  // namespace lirvax
