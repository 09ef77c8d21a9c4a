// The terminal's input decoder: the bytes the terminal (or whatever writes
// to the program's stdin) sends, with the time each read came. Beyond not
// crashing: raw bytes give the same keys fed read by read or byte by byte;
// every key is one the program knows (a character other than NUL, or an
// extended key of the keyboard's list); once the escape delay has passed
// nothing is left waiting. Then keys typed in one of their terminal forms,
// cut across reads anywhere, read back exactly as typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {
namespace {

bool KnownScan(uint8_t scan) {
  if (scan >= kScanF1 && scan <= kScanF10) return true;
  switch (scan) {
    case kScanHome:
    case kScanUp:
    case kScanPgUp:
    case kScanLeft:
    case kScanRight:
    case kScanEnd:
    case kScanDown:
    case kScanPgDn:
    case kScanInsert:
    case kScanDelete:
    case kScanAltX:
      return true;
    default:
      return false;
  }
}

bool SameKeys(const std::vector<KeyStroke>& a, const std::vector<KeyStroke>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].scan != b[i].scan) return false;
  return true;
}

// A key and the ways terminals send it.
struct KeyForms {
  KeyStroke key;
  const char* forms[4];
};
const KeyForms kKeys[] = {
    {Ext(kScanUp), {"\x1b[A", "\x1bOA", "\x1b[1;5A", nullptr}},
    {Ext(kScanDown), {"\x1b[B", "\x1bOB", "\x1b[1;2B", nullptr}},
    {Ext(kScanRight), {"\x1b[C", "\x1bOC", nullptr}},
    {Ext(kScanLeft), {"\x1b[D", "\x1bOD", nullptr}},
    {Ext(kScanHome), {"\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"}},
    {Ext(kScanEnd), {"\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"}},
    {Ext(kScanPgUp), {"\x1b[5~", nullptr}},
    {Ext(kScanPgDn), {"\x1b[6~", nullptr}},
    {Ext(kScanInsert), {"\x1b[2~", nullptr}},
    {Ext(kScanDelete), {"\x1b[3~", "\x1b[3;5~", nullptr}},
    {Ext(kScanF1), {"\x1bOP", "\x1b[11~", "\x1b[[A", nullptr}},
    {Ext(kScanF1 + 1), {"\x1bOQ", "\x1b[12~", "\x1b[[B", nullptr}},
    {Ext(kScanF1 + 2), {"\x1bOR", "\x1b[13~", "\x1b[[C", nullptr}},
    {Ext(kScanF1 + 3), {"\x1bOS", "\x1b[14~", "\x1b[[D", nullptr}},
    {Ext(kScanF1 + 4), {"\x1b[15~", "\x1b[[E", nullptr}},
    {Ext(kScanF1 + 5), {"\x1b[17~", nullptr}},
    {Ext(kScanF1 + 6), {"\x1b[18~", nullptr}},
    {Ext(kScanF1 + 7), {"\x1b[19~", nullptr}},
    {Ext(kScanF1 + 8), {"\x1b[20~", nullptr}},
    {Ext(kScanF1 + 9), {"\x1b[21~", nullptr}},
    {Ext(kScanAltX), {"\x1bx", "\x1bX", nullptr}},
    {Chr(kKeyEnter), {"\r", "\n", "\r\n", nullptr}},
    {Chr(kKeyBackspace), {"\x7f", "\x08", nullptr}},
    {Chr(3), {"\x03", nullptr}},
    {Chr('7'), {"7", "\x1bOw", nullptr}},
    {Chr(0x82), {"\xc3\xa9", nullptr}},      // e acute
    {Chr(0x9C), {"\xc2\xa3", nullptr}},      // pound sign
    {Chr(0xDB), {"\xe2\x96\x88", nullptr}},  // full block
};

// Esc is typed apart: its form is a lone ESC, and the next key comes only
// after the escape delay.
constexpr size_t kEscChoice = sizeof kKeys / sizeof kKeys[0];

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  FuzzBytes in(data, size);
  const uint64_t delayNs = 1'000'000ull * (1 + in.Byte() % 100);
  const size_t rawBytes = in.Word() % 512;

  // 1. Raw bytes in reads, each read at its own time.
  {
    size_t n = 0;
    const uint8_t* raw = in.Take(rawBytes, n);
    FuzzBytes script(raw, n);
    TerminalDecoder whole(delayNs);
    TerminalDecoder bytewise(delayNs);
    std::vector<KeyStroke> a;
    std::vector<KeyStroke> b;
    uint64_t now = 1'000'000'000;
    while (script.Left() > 0) {
      const uint8_t head = script.Byte();
      now += (head & 0x80) ? delayNs + (head & 0x7F) : (head & 0x7F) * delayNs / 64;
      size_t got = 0;
      const uint8_t* bytes = script.Take(1 + script.Byte() % 16, got);
      whole.Feed(bytes, got, now, a);
      if (got == 0) bytewise.Feed(bytes, 0, now, b);
      for (size_t i = 0; i < got; ++i) bytewise.Feed(bytes + i, 1, now, b);
      FUZZ_CHECK(SameKeys(a, b), "keys differ read by read and byte by byte");
      FUZZ_CHECK(whole.DeadlineNs() == bytewise.DeadlineNs(), "deadlines differ");
      FUZZ_CHECK(whole.DeadlineNs() == UINT64_MAX || whole.DeadlineNs() <= now + delayNs,
                 "a deadline beyond the delay");
    }
    now += delayNs;
    whole.Tick(now, a);
    bytewise.Tick(now, b);
    FUZZ_CHECK(SameKeys(a, b), "keys differ after the delay");
    FUZZ_CHECK(whole.DeadlineNs() == UINT64_MAX, "something waits after the delay");
    for (const KeyStroke& k : a)
      FUZZ_CHECK(k.code != 0 ? k.scan == 0 : KnownScan(k.scan), "unknown key %u/%u", k.code,
                 k.scan);
  }

  // 2. Keys typed in their terminal forms, cut into reads anywhere.
  {
    std::vector<KeyStroke> typed;
    std::vector<std::string> chunks;  // text between the Esc keys
    chunks.emplace_back();
    size_t count = in.Byte() % 24;
    for (size_t k = 0; k < count && in.Left() > 0; ++k) {
      const size_t choice = in.Byte() % (kEscChoice + 1);
      if (choice == kEscChoice) {
        typed.push_back(Chr(kKeyEsc));
        chunks.back().push_back('\x1b');
        chunks.emplace_back();
        continue;
      }
      const KeyForms& key = kKeys[choice];
      size_t forms = 0;
      while (forms < 4 && key.forms[forms] != nullptr) ++forms;
      std::string_view form = key.forms[in.Byte() % forms];
      // A CR followed by an LF typed as Enter would be one key with it.
      if (!chunks.back().empty() && chunks.back().back() == '\r' && form[0] == '\n') form = "\r";
      chunks.back().append(form.data(), form.size());
      typed.push_back(key.key);
    }
    TerminalDecoder decoder(delayNs);
    std::vector<KeyStroke> got;
    uint64_t now = 5'000'000'000;
    for (const std::string& chunk : chunks) {
      size_t at = 0;
      while (at < chunk.size()) {
        size_t piece = 1 + in.Byte() % 8;
        if (piece > chunk.size() - at) piece = chunk.size() - at;
        decoder.Feed(reinterpret_cast<const uint8_t*>(chunk.data() + at), piece, now, got);
        at += piece;
        now += delayNs / 16;  // a slow link, but a sequence within the delay
      }
      now += 2 * delayNs;  // the operator's pause after an Esc
      decoder.Tick(now, got);
    }
    FUZZ_CHECK(SameKeys(got, typed), "%zu keys typed, %zu read, or not the same", typed.size(),
               got.size());
  }
  return 0;
}
