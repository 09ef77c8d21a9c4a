// The line, comment and counting rules of text sending, as tables.
#include "transfer/send_ascii_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirvax {
namespace {

// Checks how the bytes of a text file become the lines that are sent. LineAssembler turns bytes
// into lines, RemoveComments strips a line and decides whether it goes out, and LineCounter scans
// the same bytes for the number of lines, UTF-8 and the first line too long. Assemble drives the
// assembler over a whole string; it serves the assembly tables and is also the reference the
// counter must agree with. A change to line ends, widths or end-of-file bytes therefore has to be
// made in both the assembler and the counter.
struct CommentCase {
  const char* name;
  std::vector<std::string> lines;  // the lines of a commented file, in order
  std::vector<std::string> sent;   // what is sent of them ("" a bare LF)
};

// The rows fix the order of removal: paren-colon comments, then the semicolon with the blanks
// before it, then one block comment. "(:a;b)C ; d" becomes "C ; d" and then "C"; with the
// semicolon first, the C would be lost. Tabs turn into blanks only in a line that has a semicolon.
const CommentCase kCommentCases[] = {
    {"semicolon after code", {"N10 G01 X5 ; approach"}, {"N10 G01 X5"}},
    {"semicolon line", {"; only a comment"}, {}},
    {"trailing tabs and blanks before a semicolon", {"G0\tX1 \t ;c"}, {"G0 X1"}},
    {"tabs kept without a semicolon", {"G0\tX1"}, {"G0\tX1"}},
    {"paren-colon comment", {"(:tool change)T2"}, {"T2"}},
    {"paren-colon inside", {"G0 (:rapid) X1"}, {"G0  X1"}},
    {"paren-colon unclosed", {"G0 (:rapid X1"}, {"G0 "}},
    {"plain parentheses are no comment", {"G0 (rapid) X1"}, {"G0 (rapid) X1"}},
    {"block comment on one line", {"G0 /* rapid */ X1"}, {"G0  X1"}},
    {"only the first block comment of a line", {"A/*1*/B/*2*/C"}, {"AB/*2*/C"}},
    {"block comment over lines",
     {"G0", "/* start", "X1", "", "Y2 */ G1", "Z3"},
     {"G0", " G1", "Z3"}},
    {"block comment ending a line exactly", {"/* a", "b */", "C"}, {"C"}},
    {"end before start opens a comment", {"A */ B /* C", "D */E"}, {"A */ B ", "E"}},
    {"empty lines outside and inside comments", {"", "A", "/*", "", "*/", ""}, {"", "A", ""}},
    {"line emptied by a comment is not sent", {"(:x)", "A"}, {"A"}},
    // The semicolon goes first and takes the "*/" with it: the comment stays open.
    {"semicolon inside a block comment line", {"/* a", "x ; y */ Z", "W"}, {}},
    {"paren-colon removed before the semicolon", {"(:a;b)C ; d"}, {"C"}},
};

TEST(CommentRemoval, TableOfCases) {
  for (const CommentCase& c : kCommentCases) {
    // Carries an open block comment from one line to the next, so it is set once for each file and
    // not for each line.
    bool inside = false;
    std::vector<std::string> sent;
    for (const std::string& line : c.lines) {
      CommentResult r = RemoveComments(TextView(line), inside);
      // The flag is needed beside the text, because an empty line of the file is sent as a bare LF
      // while a line emptied by a comment is not sent at all.
      if (r.send) sent.push_back(r.line.Str());
    }
    EXPECT_EQ(sent, c.sent) << c.name;
  }
}

TEST(CommentRemoval, NamesThatAreCommented) {
  struct Case {
    const char* name;
    bool commented;
  };
  // The extension counts anywhere in the path and in either case, so a folder named x.asc makes
  // the file P in it commented. The dot is required: PARTCMT and CMT do not match.
  const Case cases[] = {
      {"PART.CMT", true},     {"PART.ASC", true}, {"part.cmt", true},
      {"A.CMT.NC", true},     {"PART.NC", false}, {"CMT", false},
      {"/tmp/x.asc/P", true}, {"PARTCMT", false}, {"P.CM", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCommentedName(c.name), c.commented) << c.name;
}

// Lines as the assembler makes them from bytes; cutLine is the first line
// (1-based) that was cut, 0 when none.
std::vector<std::string> Assemble(const std::string& bytes, bool& endOfFile, bool utf8 = false,
                                  int* cutLine = nullptr) {
  LineAssembler a;
  a.utf8 = utf8;
  std::vector<std::string> lines;
  size_t pos = 0;
  if (cutLine) *cutLine = 0;
  // The assembler sets endOfFile either in EndOfBytes or when an end byte in the data closes the
  // file, so bytes after an EOT are never read.
  while (!a.endOfFile) {
    a.StartLine();
    for (;;) {
      if (pos == bytes.size()) {
        a.EndOfBytes();
        break;
      }
      // Take returns true once the byte completes the line; until then the loop keeps feeding the
      // same line.
      if (a.Take(static_cast<uint8_t>(bytes[pos++]))) break;
    }
    // Separates an empty line from no line: after "A\nB\n" the third round takes no byte and adds
    // nothing, whereas in "\n\nA" each LF is a byte taken and gives an empty line.
    if (!a.bytesTaken) break;
    lines.push_back(a.line.Str());
    // Runs after the push, so the size is already the 1-based number of this line. Later cuts
    // leave the first number alone.
    if (cutLine && a.cut && *cutLine == 0) *cutLine = static_cast<int>(lines.size());
  }
  endOfFile = a.endOfFile;
  return lines;
}

TEST(LineAssembly, TableOfBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Outside UTF-8 a byte from 0x80 up becomes a run of spaces, its low seven bits plus one: 0x85
  // gives 5 + 1 = 6, 0xFF gives 128. The 255 limit applies to the widened line, so 250 letters and
  // 0xFF keep only 5 spaces. The literals are split after \x04 and \x13 because a following B or C
  // would be read as another hex digit, and the explicit lengths keep a NUL in the string.
  const Case cases[] = {
      {"LF ends lines, empty remainder is no line", "A\nB\n", {"A", "B"}},
      {"last line without LF", "A\nB", {"A", "B"}},
      {"CR and SUB dropped", "A\r\r\nB\x1A", {"A", "B"}},
      {"EOT ends line and file",
       std::string("A\nB\x04"
                   "C\nD"),
       {"A", "B"}},
      {"DC3 ends the file after its line",
       std::string("A\x13"
                   "B\nC\n"),
       {"AB"}},
      {"0x85 is six spaces", "X\x85Y", {"X      Y"}},
      {"0x80 one space, 0xFF 128", std::string("\x80|\xFF|"), {" |" + std::string(128, ' ') + "|"}},
      {"controls kept", std::string("\x01\x02\x1B\x7F", 4), {std::string("\x01\x02\x1B\x7F", 4)}},
      {"NUL kept", std::string("A\0B", 3), {std::string("A\0B", 3)}},
      {"empty lines", "\n\nA", {"", "", "A"}},
      {"empty file", "", {}},
      {"300 characters keep 255 (and the line is cut)",
       std::string(300, 'x') + "\nY",
       {std::string(255, 'x'), "Y"}},
      {"spaces cut at 255",
       std::string(250, 'x') + "\xFF"
                               "\n",
       {std::string(250, 'x') + "     "}},
  };
  for (const Case& c : cases) {
    bool end = false;
    EXPECT_EQ(Assemble(c.bytes, end), c.lines) << c.name;
    EXPECT_TRUE(end) << c.name;
  }
}

TEST(LineAssembly, Utf8CharactersGoAsTheirLetters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  // A character without a base letter gives one '?' whatever its length, so the four bytes before
  // X give a single one. The stray 0x89 also gives '?', not the ten spaces it would give without
  // UTF-8. An LF inside a broken sequence still ends the line.
  const Case cases[] = {
      {"accented capitals and small letters", "(\xC3\x89 \xC3\xA9 \xC3\x89)G1", "(E e E)G1"},
      {"cedilla, ring, stroke", "\xC3\xA7\xC3\xA5\xC3\xB8\xC5\x81", "caoL"},
      {"no letter: a ligature, a sign, the euro", "\xC3\x86\xC3\x97\xE2\x82\xAC|", "???|"},
      {"a combining accent and a byte-order mark are left out",
       "\xEF\xBB\xBF"
       "E\xCC\x81",
       "E"},
      {"a four-byte character", "\xF0\x9F\x94\xA7X", "?X"},
      // The file changed since it was found to be UTF-8: a broken sequence
      // is one '?', and the byte that broke it is handled on its own.
      {"a sequence broken by an ASCII byte", "\xC3Z", "?Z"},
      {"a stray continuation byte", "A\x89", "A?"},
      {"a sequence cut short by the end of the line", "A\xE2\x82\nB", "A?"},
  };
  for (const Case& c : cases) {
    bool end = false;
    const std::vector<std::string> lines = Assemble(c.bytes, end, true);
    // Stops the test before lines[0] is read from an empty list.
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], c.line) << c.name;
  }
}

TEST(LineCounting, FindsUtf8AndTheFirstLineTooLongToSend) {
  struct Case {
    const char* name;
    std::string bytes;
    bool utf8;
    int firstLong;
  };
  const std::string x250(250, 'x');
  // Length is counted in characters sent, not bytes: 250 letters and five two-byte characters make
  // 255 and fit, a sixth makes 256. Without UTF-8, 0xC9 widens to 74 spaces, so 200 + 74 = 274 is
  // too long. One invalid sequence anywhere makes the whole file count as not UTF-8.
  const Case cases[] = {
      {"plain short lines", "A\nB\n", false, 0},
      {"255 characters and CR LF fit", std::string(255, 'x') + "\r\nB", false, 0},
      {"256 characters", "A\n" + std::string(256, 'x') + "\nB\n" + std::string(300, 'y'), false, 2},
      {"the last line without LF", "A\n" + std::string(300, 'x'), false, 2},
      {"UTF-8 letters count one each", x250 + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n", true,
       0},
      {"UTF-8 line one over", x250 + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true, 1},
      {"old bytes become spaces and make the line too long",
       "A\n" + std::string(200, 'x') + "\xC9" + "\n", false, 2},
      {"a DC3 line still counts to its LF",
       "A\x13" + std::string(300, 'x') + "\nB" + std::string(300, 'y'), false, 1},
      {"nothing after an EOT counts", "A\x04" + std::string(300, 'x'), false, 0},
      {"one broken sequence makes the file not UTF-8", "\xC3\xA9\n\xC3\n", false, 0},
      {"an overlong form is no character", "\xC0\xAF\n", false, 0},
      {"a surrogate is no character", "\xED\xA0\x80\n", false, 0},
      {"ASCII only is no UTF-8 to translate", "A\n", false, 0},
  };
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    LineCounter whole;
    whole.Feed(data, c.bytes.size());
    whole.Finish();
    LineCounter pieces;
    // Feeding single bytes splits every multi-byte character and CR LF between calls, so the
    // counter has to keep its state from one Feed to the next. The loop ends at stopped; the whole
    // feed above has to ignore the rest by itself.
    for (size_t i = 0; i < c.bytes.size() && !pieces.stopped; ++i) pieces.Feed(data + i, 1);
    pieces.Finish();
    for (const LineCounter* counter : {&whole, &pieces}) {
      EXPECT_EQ(counter->SendsUtf8(), c.utf8) << c.name;
      EXPECT_EQ(counter->FirstLongLine(), c.firstLong) << c.name;
    }
    // The scan agrees with the line the sending would cut.
    bool end = false;
    int cutLine = 0;
    // The assembler gets the counter's own UTF-8 verdict, since the same bytes have different
    // widths in the two modes and the cut could fall on another line.
    Assemble(c.bytes, end, whole.SendsUtf8(), &cutLine);
    EXPECT_EQ(cutLine, c.firstLong) << c.name;
  }
}

TEST(LineCounting, AgreesWithTheLinesAssembled) {
  // The rows give only bytes; the expected count comes from Assemble. They centre on the ends of a
  // file: "" has no line, "\n\n\n" has three, a thousand LFs and a tail make 1001, and an EOT
  // right after a DC3 ends the file without waiting for the LF.
  const std::string cases[] = {
      "A\nB\n",
      "A\nB",
      "",
      "\n",
      "\n\n\n",
      std::string("A\nB\x04"
                  "C\nD\n"),
      std::string("\x04"),
      std::string("A\x13"
                  "B\nC\nD\n"),
      std::string("A\x13"
                  "B"),
      std::string("A\nB\x13\x04"
                  "C\n"),
      std::string("\x13\n"),
      "A\r\nB\r\n",
      std::string(1000, '\n') + "tail",
  };
  for (const std::string& bytes : cases) {
    bool end = false;
    const size_t expected = Assemble(bytes, end).size();
    // Whole, and fed one byte at a time.
    LineCounter whole;
    whole.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    whole.Finish();
    EXPECT_EQ(static_cast<size_t>(whole.lines), expected) << bytes;
    LineCounter pieces;
    for (size_t i = 0; i < bytes.size() && !pieces.stopped; ++i)
      pieces.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + i, 1);
    pieces.Finish();
    EXPECT_EQ(static_cast<size_t>(pieces.lines), expected) << bytes;
  }
}

}  // namespace
}  // namespace lirvax
