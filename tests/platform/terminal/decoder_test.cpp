// Terminal byte sequences to key strokes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace lirvax {
namespace {

// How long an unfinished escape sequence may wait for its next byte. The decoder gets the time as
// an argument in nanoseconds, so the tests place bytes just before or after this limit without
// sleeping.
constexpr uint64_t kDelay = TerminalDecoder::kDefaultEscapeDelayNs;

// Writes keys as text so that a mismatch is readable. Code 0 marks an extended key, shown by its
// scan code in hex; others show their character code in decimal. F5 gives "E3F ", Esc gives "27 ".
std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string s;
  char buf[16];
  for (const KeyStroke& k : keys) {
    if (k.code == 0)
      snprintf(buf, sizeof(buf), "E%02X ", k.scan);
    else
      snprintf(buf, sizeof(buf), "%d ", k.code);
    s += buf;
  }
  return s;
}

// Feeds everything in one call at time 0, so an ESC at the end is still pending until the tick at
// exactly the delay.
std::vector<KeyStroke> DecodeAll(std::string_view bytes) {
  TerminalDecoder d;
  std::vector<KeyStroke> out;
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, out);
  d.Tick(kDelay, out);  // resolve whatever waits for the escape delay
  return out;
}

// The same bytes, one at a time, each 0.1 ms after the previous.
std::vector<KeyStroke> DecodeByteByByte(std::string_view bytes) {
  // One decoder must serve all the bytes, since it carries a half-read sequence from one Feed to
  // the next.
  TerminalDecoder d;
  std::vector<KeyStroke> out;
  uint64_t t = 0;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    d.Feed(&b, 1, t, out);
    // The step must stay well below the escape delay, or ESC and the bytes after it would be
    // decoded as separate keys.
    t += 100'000;
  }
  d.Tick(t + kDelay, out);
  return out;
}

// bytes is a std::string rather than a C string so that a case can contain a NUL.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyStroke> keys;
};

// Literals are split where a letter such as 'a' would otherwise join the hex escape before it.
// Many cases for dropped input end in an ordinary key, which shows that decoding resumes right
// after the dropped bytes. The low glyph case is U+263A, which is 0x01 in CP437: passed on, it
// would look like Ctrl-A. The overlong case, E0 81 81, would decode to 'A' if its length were not
// checked.
const Case kCases[] = {
    {"letters", "aZ9", {Chr('a'), Chr('Z'), Chr('9')}},
    {"ctrl-c is a key", "\x03", {Chr(3)}},
    {"CR is Enter", "\r", {Chr(13)}},
    {"LF is Enter", "\n", {Chr(13)}},
    {"CR LF is one Enter", "\r\n", {Chr(13)}},
    {"LF LF is two", "\n\n", {Chr(13), Chr(13)}},
    {"CR CR is two", "\r\r", {Chr(13), Chr(13)}},
    {"DEL is Backspace", "\x7f", {Chr(8)}},
    {"^H is Backspace", "\x08", {Chr(8)}},
    {"lone ESC", "\x1b", {Chr(27)}},
    {"ESC x is Alt-X", "\x1bx", {Ext(kScanAltX)}},
    {"ESC X is Alt-X", "\x1bX", {Ext(kScanAltX)}},
    {"ESC then a letter",
     "\x1b"
     "a",
     {Chr(27), Chr('a')}},
    {"ESC ESC", "\x1b\x1b", {Chr(27), Chr(27)}},
    {"CSI arrows",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {Ext(kScanUp), Ext(kScanDown), Ext(kScanRight), Ext(kScanLeft)}},
    {"SS3 arrows", "\x1bOA\x1bOD", {Ext(kScanUp), Ext(kScanLeft)}},
    {"Home forms",
     "\x1b[H\x1b[1~\x1bOH\x1b[7~",
     {Ext(kScanHome), Ext(kScanHome), Ext(kScanHome), Ext(kScanHome)}},
    {"End forms",
     "\x1b[F\x1b[4~\x1bOF\x1b[8~",
     {Ext(kScanEnd), Ext(kScanEnd), Ext(kScanEnd), Ext(kScanEnd)}},
    {"PgUp PgDn", "\x1b[5~\x1b[6~", {Ext(kScanPgUp), Ext(kScanPgDn)}},
    {"Insert Delete", "\x1b[2~\x1b[3~", {Ext(kScanInsert), Ext(kScanDelete)}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
    {"F1-F4 CSI", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
    {"F5-F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {Ext(0x3F), Ext(0x40), Ext(0x41), Ext(0x42), Ext(0x43), Ext(0x44)}},
    {"linux console F1 F5", "\x1b[[A\x1b[[E", {Ext(0x3B), Ext(0x3F)}},
    {"modifiers give the plain key",
     "\x1b[1;5A\x1b[5;2~\x1b[1;3P",
     {Ext(kScanUp), Ext(kScanPgUp), Ext(kScanF1)}},
    {"unknown final dropped", "\x1b[Zq", {Chr('q')}},
    {"unknown tilde number dropped", "\x1b[99~q", {Chr('q')}},
    {"private parameters dropped", "\x1b[?1;2cq", {Chr('q')}},
    {"F11 F12 dropped", "\x1b[23~\x1b[24~", {}},
    {"control char cuts a sequence", "\x1b[1\rq", {Chr(13), Chr('q')}},
    {"overlong sequence dropped whole", "\x1b[" + std::string(100, '1') + "~q", {Chr('q')}},
    {"keypad application keys", "\x1bOM\x1bOp\x1bOy", {Chr(13), Chr('0'), Chr('9')}},
    {"UTF-8 to CP437", "\xc3\xa9\xc3\xa0\xe2\x95\x90", {Chr(0x82), Chr(0x85), Chr(0xCD)}},
    {"UTF-8 without CP437 dropped",
     "\xe2\x82\xac"
     "a",
     {Chr('a')}},
    {"UTF-8 low glyphs are not control keys",
     "\xe2\x98\xba"
     "a",
     {Chr('a')}},
    {"overlong UTF-8 dropped",
     "\xe0\x81\x81"
     "a",
     {Chr('a')}},
    {"cut UTF-8 then ASCII",
     "\xc3"
     "a",
     {Chr('a')}},
    {"stray continuation dropped",
     "\x80\xbf"
     "a",
     {Chr('a')}},
    {"NUL dropped", std::string("\0a", 2), {Chr('a')}},
};

TEST(TerminalDecoder, SequencesWholeAndByteByByte) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(DecodeAll(c.bytes)), Describe(c.keys));
    // The result must not depend on how reads happen to split the input.
    EXPECT_EQ(Describe(DecodeByteByByte(c.bytes)), Describe(c.keys));
  }
}

TEST(TerminalDecoder, LoneEscWaitsForTheDelay) {
  TerminalDecoder d;
  std::vector<KeyStroke> out;
  const uint8_t esc = 0x1b;
  d.Feed(&esc, 1, 1000, out);
  EXPECT_TRUE(out.empty());
  // The deadline counts from the time passed to Feed, and it is inclusive: one nanosecond earlier
  // yields nothing, the exact time yields Esc.
  EXPECT_EQ(d.DeadlineNs(), 1000 + kDelay);
  d.Tick(1000 + kDelay - 1, out);
  EXPECT_TRUE(out.empty());
  d.Tick(1000 + kDelay, out);
  EXPECT_EQ(Describe(out), "27 ");
  // UINT64_MAX means that nothing is waiting, so no tick is needed.
  EXPECT_EQ(d.DeadlineNs(), UINT64_MAX);
}

TEST(TerminalDecoder, SequenceSplitAcrossReadsWithinTheDelay) {
  TerminalDecoder d;
  std::vector<KeyStroke> out;
  d.Feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, 0, out);
  // A tick before the deadline must leave the partial sequence alone; "15~" then completes it as
  // F5.
  d.Tick(kDelay / 2, out);
  d.Feed(reinterpret_cast<const uint8_t*>("15~"), 3, kDelay / 2, out);
  EXPECT_EQ(Describe(out), "E3F ");
}

TEST(TerminalDecoder, LateContinuationIsOrdinaryKeys) {
  // ESC arrives, the delay passes before "[A": Esc, then '[' and 'A' as
  // ordinary keys, since the terminal sent them apart.
  TerminalDecoder d;
  std::vector<KeyStroke> out;
  d.Feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 0, out);
  // No tick comes between the two calls, so Feed itself has to settle the expired ESC before it
  // looks at the new bytes.
  d.Feed(reinterpret_cast<const uint8_t*>("[A"), 2, kDelay + 1, out);
  EXPECT_EQ(Describe(out), "27 91 65 ");
  // A sequence cut after "ESC [" when the delay passes is dropped whole.
  out.clear();
  // The same decoder goes on, so the time has to move forward from the earlier calls.
  d.Feed(reinterpret_cast<const uint8_t*>("\x1b[1"), 3, 10 * kDelay, out);
  d.Tick(12 * kDelay, out);
  EXPECT_EQ(Describe(out), "");
}

TEST(TerminalDecoder, FuzzSmokeStaysBounded) {
  // The fixed seed makes a failure repeatable; adding or reordering rng calls changes the whole
  // input.
  std::mt19937 rng(12345);
  // Bytes weighted towards the interesting ones.
  const uint8_t alphabet[] = {0x1b, '[',  'O',  '1',  ';',  '5',  '~',  'A',  'x',
                              '\r', '\n', 0x7f, 0xc3, 0xa9, 0xe2, 0x80, 0xff, 0};
  for (int round = 0; round < 200; ++round) {
    TerminalDecoder d;
    std::vector<KeyStroke> out;
    uint64_t t = 0;
    size_t fed = 0;
    for (int chunk = 0; chunk < 50; ++chunk) {
      uint8_t buf[64];
      // Between 0 and 63 bytes, so empty reads are covered too.
      size_t n = rng() % sizeof(buf);
      for (size_t i = 0; i < n; ++i)
        buf[i] = (rng() % 2) ? alphabet[rng() % sizeof(alphabet)] : static_cast<uint8_t>(rng());
      d.Feed(buf, n, t, out);
      fed += n;
      // Steps run from 0 to just under two delays, so some ticks fall before a pending deadline
      // and others after it.
      t += rng() % (2 * kDelay);
      d.Tick(t, out);
    }
    // A full delay after the last chunk, whatever was pending is settled; the checks below rely on
    // this.
    d.Tick(t + kDelay, out);
    // Never more keys than bytes, plus one Esc per flush at most per byte.
    EXPECT_LE(out.size(), fed);
    EXPECT_EQ(d.DeadlineNs(), UINT64_MAX);
    for (const KeyStroke& k : out)
      if (k.code == 0) {
        // With code 0 only the scan code tells which key it is, so both being zero would name no
        // key. The alphabet includes a zero byte to provoke this.
        EXPECT_NE(k.scan, 0);
      }
  }
}

}  // namespace
}  // namespace lirvax
