// The normalisation and renumbering of `lirvax compare` (compare_rules.h).
#include "commands/compare_rules.h"

#include <algorithm>
#include <charconv>

namespace lirvax {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kDc1 = 0x11;
constexpr uint8_t kDc4 = 0x14;

// What a receiver drops: the NUL separators and leaders, CR, the flow
// control and end mark (DC1 to DC4), SUB.
bool DroppedByTheReceiver(uint8_t c) {
  return c == kNul || c == kCr || (c >= kDc1 && c <= kDc4) || c == kSub;
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The count of '%' when the line is only '%' (or empty): a framing line;
// npos otherwise.
size_t FramingPercents(std::string_view text) {
  for (char c : text) {
    if (c != '%') return std::string_view::npos;
  }
  return text.size();
}

}  // namespace

void CompareFraming::Line(std::string_view text, int64_t fileLine) {
  // Trimming comes first, so a line of blanks counts as empty and "% " as a single '%', and both
  // can be framing.
  text = WithoutTrailingBlanks(text);
  const size_t percents = FramingPercents(text);
  if (percents != std::string_view::npos) {
    // Framing before the first real line is dropped here, while later framing waits in held_ until
    // it is known whether another real line follows.
    if (!realSeen_) return;
    if (!held_.empty() && held_.back().percents == percents &&
        held_.back().firstLine + held_.back().count == fileLine) {
      ++held_.back().count;
    } else {
      held_.push_back(HeldRun{percents, fileLine, 1});
    }
    return;
  }
  realSeen_ = true;
  // A real line proves that the held runs lie inside the program, so they go out before it, in
  // file order.
  for (const HeldRun& run : held_) {
    const std::string framing(run.percents, '%');
    for (int64_t i = 0; i < run.count; ++i) sink_(framing, run.firstLine + i);
  }
  held_.clear();
  sink_(text, fileLine);
}

void ReceivedNormaliser::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Bit 7 goes before any test, so 0x8D is dropped as CR and 0x8A ends a line as LF.
    const uint8_t c = data[i] & 0x7F;
    if (c == kLf) {
      framing_.Line(line_, fileLine_++);
      line_.clear();
      lineHasBytes_ = false;
      continue;
    }
    // Set even for bytes that are then dropped: a last line of nothing but such bytes still
    // reaches the framing, as an empty line.
    lineHasBytes_ = true;
    if (DroppedByTheReceiver(c)) continue;
    line_.push_back(static_cast<char>(c));
  }
}

void ReceivedNormaliser::Finish() {
  if (lineHasBytes_) framing_.Line(line_, fileLine_);
  line_.clear();
  lineHasBytes_ = false;
  framing_.Finish();
}

// Both paths get the sink, but reading.refused picks one of them for the whole file: raw_ or the
// assembler with framing_.
SentNormaliser::SentNormaliser(const SentReading& reading, const CompareLineSink& sink)
    : reading_(reading), framing_(sink), raw_(sink) {
  assembler_.utf8 = reading.utf8;
  assembler_.StartLine();
}

void SentNormaliser::Line(std::string_view text, int64_t fileLine) {
  // What the sending passes on but a receiver drops (a NUL, XON or XOFF in
  // the file) is no difference either.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return DroppedByTheReceiver(static_cast<uint8_t>(c)); })) {
    framing_.Line(text, fileLine);
    return;
  }
  std::string kept;
  for (char c : text) {
    if (!DroppedByTheReceiver(static_cast<uint8_t>(c))) kept.push_back(c);
  }
  framing_.Line(kept, fileLine);
}

void SentNormaliser::EndLine() {
  // The empty remainder after a final LF is no line.
  if (!assembler_.bytesTaken) return;
  // The number is taken before comment removal, so a line that is not sent still counts and those
  // after it keep their own file numbers.
  const int64_t fileLine = fileLine_++;
  if (reading_.commented) {
    const CommentResult out = RemoveComments(assembler_.line, insideBlockComment_);
    if (out.send) Line(out.line.View().AsStringView(), fileLine);
  } else {
    Line(assembler_.line.View().AsStringView(), fileLine);
  }
  assembler_.StartLine();
}

void SentNormaliser::Feed(const uint8_t* data, size_t size) {
  if (reading_.refused) {
    raw_.Feed(data, size);
    return;
  }
  for (size_t i = 0; i < size && !done_; ++i) {
    if (assembler_.Take(data[i])) {
      // The line is ended before endOfFile is looked at, so text in front of an end mark is still
      // compared; whatever follows the mark is ignored.
      EndLine();
      if (assembler_.endOfFile) done_ = true;
    }
  }
}

void SentNormaliser::Finish() {
  if (reading_.refused) {
    raw_.Finish();
    return;
  }
  // After an end mark the last line has already gone out; otherwise a last line without LF is
  // completed here.
  if (!done_) {
    assembler_.EndOfBytes();
    EndLine();
    done_ = true;
  }
  framing_.Finish();
}

void CompareLineMap::Add(int64_t copyLine, int64_t fileLine) {
  if (!points_.empty() &&
      points_.back().fileLine - points_.back().copyLine == fileLine - copyLine) {
    return;
  }
  points_.push_back(Point{copyLine, fileLine});
}

int64_t CompareLineMap::FileLineOf(int64_t copyLine) const {
  if (copyLine <= 0 || points_.empty()) return copyLine <= 0 ? 0 : copyLine;
  auto after = std::upper_bound(points_.begin(), points_.end(), copyLine,
                                [](int64_t line, const Point& p) { return line < p.copyLine; });
  if (after == points_.begin()) return copyLine;
  const Point& p = *(after - 1);
  return p.fileLine + (copyLine - p.copyLine);
}

namespace {

// "a" or "a,b" at text; advances text past it.
bool ParseRange(std::string_view& text, int64_t& start, int64_t& count) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, start);
  if (ec != std::errc() || start < 0) return false;
  // A unified-diff range without a comma means one line.
  count = 1;
  if (p != end && *p == ',') {
    auto [q, ec2] = std::from_chars(p + 1, end, count);
    if (ec2 != std::errc() || count < 0) return false;
    p = q;
  }
  text.remove_prefix(static_cast<size_t>(p - text.data()));
  return true;
}

std::string RangeText(int64_t copyStart, int64_t copyCount, const CompareLineMap& map) {
  int64_t start, count;
  if (copyCount == 0) {
    // An empty range names the line before it.
    start = map.FileLineOf(copyStart);
    count = 0;
  } else {
    start = map.FileLineOf(copyStart);
    count = map.FileLineOf(copyStart + copyCount - 1) - start + 1;
  }
  std::string out = std::to_string(start);
  if (count != 1) out += "," + std::to_string(count);
  return out;
}

}  // namespace

std::string RenumberHunkHeader(std::string_view header, const CompareLineMap& sent,
                               const CompareLineMap& received) {
  std::string_view rest = header;
  if (!rest.starts_with("@@ -")) return std::string(header);
  rest.remove_prefix(4);
  int64_t a, b, c, d;
  if (!ParseRange(rest, a, b) || !rest.starts_with(" +")) return std::string(header);
  rest.remove_prefix(2);
  if (!ParseRange(rest, c, d) || !rest.starts_with(" @@")) return std::string(header);
  // rest still starts with " @@" here, so the closing marks and whatever follows them, line end
  // included, are kept as they came.
  return "@@ -" + RangeText(a, b, sent) + " +" + RangeText(c, d, received) + std::string(rest);
}

}  // namespace lirvax
