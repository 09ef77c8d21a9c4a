// The rules of `lirvax compare` as streaming objects over plain bytes: what
// the line changes in a program, taken out of both sides so that only what
// someone changed is left, and the line numbers of the files as they stand
// for the differences shown.
//
// The program sent is read as the text sending reads it (transfer's
// send_ascii_rules.h): its lines as LineAssembler makes them (CR and SUB
// dropped, EOT and DC3 ending it, the bytes 0x80-0xFF as the sending turns
// them into spaces or, in a UTF-8 file, into letters), without their
// comments when its name is one of a commented file, the lines the comment
// removal does not send left out, and without the characters a receiver
// drops (below). A file the sending would refuse (a line of more than 255
// characters) is read as a received one.
//
// The program received loses what the line and the machine add: bit 7 (the
// parity of a 7E1 line seen by an 8-bit receiver), NUL (the separators and
// leaders), CR, DC1 to DC4 (the flow control and the end mark) and SUB.
//
// Then, on both sides: trailing blanks and TABs go, and so do the lines
// that are empty or only '%' before the first other line and after the
// last (the '%' framing and the blank lines around a program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/send_ascii_rules.h"

namespace lirvax {

// Where each normalised line receives it: its text (without a line end)
// and the number of the file's line it came from (1-based, LFs counted).
using CompareLineSink = std::function<void(std::string_view line, int64_t fileLine)>;

// The trimming both sides share: trailing blanks and TABs, and the framing
// lines before the first and after the last real line. Framing lines
// between real lines are kept; runs of them are held in counted form, so a
// file of millions of empty lines costs no memory.
class CompareFraming {
 public:
  explicit CompareFraming(CompareLineSink sink) : sink_(std::move(sink)) {}
  void Line(std::string_view text, int64_t fileLine);
  // The end of the file: the framing lines held are dropped.
  void Finish() { held_.clear(); }

 private:
  struct HeldRun {
    size_t percents = 0;  // the line is this many '%' (0: empty)
    int64_t firstLine = 0;
    int64_t count = 0;
  };
  CompareLineSink sink_;
  bool realSeen_ = false;
  std::vector<HeldRun> held_;
};

// A received program fed in pieces.
class ReceivedNormaliser {
 public:
  explicit ReceivedNormaliser(CompareLineSink sink) : framing_(std::move(sink)) {}
  void Feed(const uint8_t* data, size_t size);
  void Finish();

 private:
  CompareFraming framing_;
  std::string line_;
  bool lineHasBytes_ = false;
  int64_t fileLine_ = 1;
};

// How the sending reads a file, from a first pass over it (LineCounter):
// whether it goes as UTF-8, and whether it would be refused.
struct SentReading {
  bool commented = false;  // HasCommentedName of its name
  bool utf8 = false;       // LineCounter::SendsUtf8
  bool refused = false;    // LineCounter::FirstLongLine() != 0: read as received
};

// A sent program fed in pieces, as reading says.
class SentNormaliser {
 public:
  SentNormaliser(const SentReading& reading, const CompareLineSink& sink);
  void Feed(const uint8_t* data, size_t size);
  void Finish();

 private:
  void EndLine();
  void Line(std::string_view text, int64_t fileLine);

  SentReading reading_;
  CompareFraming framing_;
  ReceivedNormaliser raw_;
  LineAssembler assembler_;
  bool insideBlockComment_ = false;
  bool done_ = false;
  int64_t fileLine_ = 1;
};

// The normalised line n (1-based) of a copy and the file line it came
// from, kept as the points where the two stop moving together: memory
// grows with the lines left out, not with the file.
class CompareLineMap {
 public:
  void Add(int64_t copyLine, int64_t fileLine);
  // The file line of copy line n; 0 for 0 (before the first line).
  int64_t FileLineOf(int64_t copyLine) const;

 private:
  struct Point {
    int64_t copyLine;
    int64_t fileLine;
  };
  std::vector<Point> points_;
};

// A unified-diff hunk header ("@@ -a,b +c,d @@..." of the normalised
// copies) renumbered by the lines of the files as they stand: a range
// starts at its first line's file line and spans to its last one's. Any
// other line, or a header that does not parse, comes back unchanged.
std::string RenumberHunkHeader(std::string_view header, const CompareLineMap& sent,
                               const CompareLineMap& received);

}  // namespace lirvax
