// The text sending's part-program rules over a file from anywhere: the
// counting pass before the first byte, the lines assembled for the wire and
// the comment removal of commented files. Beyond not crashing: counting in
// pieces or whole gives the same figures; the counting pass and the sending
// agree on the number of lines, the first line too long and whether the
// file is UTF-8 (and the UTF-8 test matches a strict reading of its own);
// only 7-bit characters go out, never a line end or an end mark; a line of
// a CP437 file is exactly its bytes under the rules, a line of a UTF-8 file
// its characters as letters; comment removal only takes characters out
// (TABs of a ';' line become blanks) and leaves no ';'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transfer/send_ascii_rules.h"

namespace lirvax {
namespace {

struct Count {
  int32_t lines = 0;
  int32_t firstLong = 0;
  bool utf8 = false;
};

Count Counted(const uint8_t* data, size_t size, FuzzBytes* cuts) {
  LineCounter counter;
  size_t at = 0;
  while (at < size && !counter.stopped) {
    size_t piece = cuts != nullptr ? 1 + cuts->Byte() * 3 : size - at;
    if (piece > size - at) piece = size - at;
    const size_t used = counter.Feed(data + at, piece);
    FUZZ_CHECK(used <= piece && (used == piece || counter.stopped), "used %zu of %zu", used, piece);
    at += piece;
  }
  counter.Finish();
  return Count{counter.lines, counter.FirstLongLine(), counter.SendsUtf8()};
}

// How far the counting reads: to the first EOT, or the first LF or EOT
// after a DC3.
size_t CountedLength(const uint8_t* data, size_t size) {
  bool dc3 = false;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == kEot) return i + 1;
    if (data[i] == kLf && dc3) return i + 1;
    if (data[i] == kDc3) dc3 = true;
  }
  return size;
}

// A line as the rules make it from its bytes (its end byte left out).
std::string Expected(std::string_view bytes, bool utf8, bool& cut) {
  std::string line;
  auto add = [&](uint8_t c) {
    if (line.size() < kSendLineCapacity)
      line.push_back(static_cast<char>(c));
    else
      cut = true;
  };
  cut = false;
  if (utf8) {
    std::vector<char32_t> characters;
    bool multibyte = false;
    FUZZ_CHECK(FuzzUtf8(bytes, &characters, multibyte), "a line of a UTF-8 file is not UTF-8");
    for (const char32_t cp : characters) {
      if (cp == kCr || cp == kSub || cp == kDc3) continue;
      if (cp < 0x80) {
        add(static_cast<uint8_t>(cp));
      } else if (const uint8_t c = AsciiForCharacter(cp); c != 0) {
        add(c);
      }
    }
  } else {
    for (const char ch : bytes) {
      const auto b = static_cast<uint8_t>(ch);
      if (b == kCr || b == kSub || b == kDc3) continue;
      if (b < 0x80)
        add(b);
      else
        for (int k = 0; k < b - 127; ++k) add(' ');
    }
  }
  return line;
}

void CheckComments(const SendLine& line, bool& inside) {
  const bool wasInside = inside;
  const CommentResult out = RemoveComments(line, inside);
  const std::string_view in = line.View().AsStringView();
  const std::string_view left = out.line.View().AsStringView();
  FUZZ_CHECK(left.find(';') == std::string_view::npos, "a ';' left in the line");
  const bool semicolon = in.find(';') != std::string_view::npos;
  size_t k = 0;
  for (const char c : left) {
    while (k < in.size() && in[k] != c && !(semicolon && c == ' ' && in[k] == '\t')) ++k;
    FUZZ_CHECK(k < in.size(), "comment removal put in a character");
    ++k;
  }
  FUZZ_CHECK(out.send || out.line.Empty(), "a line kept back that holds text");
  FUZZ_CHECK(out.send || !in.empty() || inside, "an empty line kept back");
  FUZZ_CHECK(!wasInside || in.find("*/") != std::string_view::npos || (out.line.Empty() && inside),
             "text sent from inside a block comment");
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  const Count whole = Counted(data, size, nullptr);
  FuzzBytes cuts(data, size);
  const Count pieces = Counted(data, size, &cuts);
  FUZZ_CHECK(whole.lines == pieces.lines && whole.firstLong == pieces.firstLong &&
                 whole.utf8 == pieces.utf8,
             "counted in pieces: %d lines, long %d, utf8 %d; whole: %d, %d, %d", pieces.lines,
             pieces.firstLong, pieces.utf8, whole.lines, whole.firstLong, whole.utf8);

  const std::string_view text(reinterpret_cast<const char*>(data), CountedLength(data, size));
  bool multibyte = false;
  const bool valid = FuzzUtf8(text, nullptr, multibyte);
  FUZZ_CHECK(whole.utf8 == (valid && multibyte), "UTF-8 test %d, valid %d, multibyte %d",
             whole.utf8, valid, multibyte);

  // The sending, line by line, as the operation reads the file.
  LineAssembler assembler;
  assembler.utf8 = whole.utf8;
  size_t at = 0;
  int32_t lines = 0;
  int32_t firstCut = 0;
  bool inside = false;
  while (!assembler.endOfFile) {
    assembler.StartLine();
    const size_t start = at;
    bool ended = false;
    while (!ended) {
      if (at == size) {
        assembler.EndOfBytes();
        break;
      }
      ended = assembler.Take(data[at++]);
    }
    if (!assembler.bytesTaken) break;
    ++lines;
    if (assembler.cut && firstCut == 0) firstCut = lines;
    const SendLine& line = assembler.line;
    for (size_t i = 0; i < line.Length(); ++i) {
      const uint8_t c = line.chars[i];
      FUZZ_CHECK(c < 0x80 && c != kLf && c != kCr && c != kEot && c != kDc3 && c != kSub,
                 "line %d sends byte %02x", lines, c);
    }
    const size_t end = ended ? at - 1 : at;
    bool cut = false;
    const std::string want =
        Expected(std::string_view(reinterpret_cast<const char*>(data) + start, end - start),
                 whole.utf8, cut);
    FUZZ_CHECK(want == line.View().AsStringView() && cut == assembler.cut,
               "line %d is not its bytes under the rules", lines);
    CheckComments(line, inside);
  }
  FUZZ_CHECK(lines == whole.lines, "%d lines sent, %d counted", lines, whole.lines);
  FUZZ_CHECK(firstCut == whole.firstLong, "first cut line %d, counted %d", firstCut,
             whole.firstLong);
  return 0;
}
