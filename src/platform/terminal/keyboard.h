// The keyboard: a BIOS-like buffer of key codes and the key-source seam.
//
// An ordinary key is its character; an extended key is a zero byte followed
// by its scan code. Reading the buffer works like DOS's character input: an
// extended key reads as 0, then its scan code.
//
// Scan codes: F1-F10 0x3B-0x44, Home 0x47, Up 0x48, PgUp 0x49, Left 0x4B,
// Right 0x4D, End 0x4F, Down 0x50, PgDn 0x51, Alt-X 0x2D. Enter is 13,
// Backspace 8, Esc 27. Ctrl-C is an ordinary key (3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lirvax {

inline constexpr uint8_t kScanF1 = 0x3B;
inline constexpr uint8_t kScanF10 = 0x44;
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanPgUp = 0x49;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanPgDn = 0x51;
inline constexpr uint8_t kScanInsert = 0x52;
inline constexpr uint8_t kScanDelete = 0x53;
inline constexpr uint8_t kScanAltX = 0x2D;

inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEsc = 27;

// A key as the key source delivers it: code 0 with a scan code for an
// extended key, else the character.
struct KeyStroke {
  uint8_t code = 0;
  uint8_t scan = 0;
};
constexpr KeyStroke Ext(uint8_t scan) {
  return KeyStroke{0, scan};
}
constexpr KeyStroke Chr(uint8_t c) {
  return KeyStroke{c, 0};
}

// The key-source seam. The terminal source decodes stdin; the script source
// plays a list of strokes (tests).
struct KeySourceOps {
  // Moves every key available now into the buffer (KeyBufferPush); returns
  // true if any arrived.
  bool (*pump)();
  // The fd to wait on in the idle sleep, or -1.
  int (*fd)();
  // Monotonic time (ns) at which a pending half-read escape sequence must be
  // resolved, or UINT64_MAX.
  uint64_t (*deadlineNs)();
};
void KeySourceInstall(const KeySourceOps& ops);

// The script source: keys are handed over one pump at a time, each after the
// previous was read, so that "keys typed during an operation" can be told
// from keys typed later. ScriptKeysDone() says whether all were read.
void ScriptKeySourceInstall(const std::vector<KeyStroke>& keys);
void ScriptKeysAppend(const std::vector<KeyStroke>& keys);
bool ScriptKeysDone();
// Text as keys: each byte one ordinary key.
std::vector<KeyStroke> KeysFromText(std::string_view text);

// The buffer (BIOS-like; 32 entries, further keys are dropped with a bell).
inline constexpr size_t kKeyBufferEntries = 32;
void KeyBufferPush(KeyStroke key);
void KeyBufferClear();  // also forgets the second half of an extended key
size_t KeyBufferCount();

// The source that never delivers a key (the default until one is installed).
const KeySourceOps& NoKeySource();
// Pumps the installed key source (the host's catch-up calls it).
bool KeySourcePump();
int KeySourceFd();
uint64_t KeySourceDeadlineNs();

// DOS-style keyboard reads. Both let the host catch up first (interrupts,
// devices, screen), and KeyPressed sleeps briefly when nothing at all has
// happened since the previous poll, so a polling loop stays off the CPU.
bool KeyPressed();
// Waits for a key; an extended key reads as 0, then as its scan code.
uint8_t ReadKey();

// Terminal input decoding, as a pure object fed bytes and elapsed time.
// Decodes xterm/VT sequences (CSI and SS3 forms of arrows, Home, End, PgUp,
// PgDn, Insert, Delete, F1-F10), DEL and ^H as Backspace, LF and CR as Enter,
// ESC followed by x or X as Alt-X, and a lone ESC as Esc once escapeDelayNs
// passed without a continuation. UTF-8 input is mapped to CP437 where the
// character exists, else dropped.
class TerminalDecoder {
 public:
  static constexpr uint64_t kDefaultEscapeDelayNs = 50'000'000;
  explicit TerminalDecoder(uint64_t escapeDelayNs = kDefaultEscapeDelayNs);
  // Feeds bytes read at time nowNs; appends complete keys to out.
  void Feed(const uint8_t* data, size_t n, uint64_t nowNs, std::vector<KeyStroke>& out);
  // Resolves a pending escape whose delay has passed.
  void Tick(uint64_t nowNs, std::vector<KeyStroke>& out);
  // When Tick must be called next, or UINT64_MAX.
  uint64_t DeadlineNs() const;

 private:
  void Flush(std::vector<KeyStroke>& out);
  void Byte(uint8_t b, std::vector<KeyStroke>& out);
  void Plain(uint8_t b, std::vector<KeyStroke>& out);
  void Escape(uint8_t b, std::vector<KeyStroke>& out);
  void Utf8(uint8_t b, std::vector<KeyStroke>& out);
  void Reset();

  enum class State : uint8_t { Ground, Esc, Csi, Ss3, LinuxFKey, Utf8 };
  uint64_t escapeDelayNs_;
  uint8_t pending_[32] = {};
  size_t pendingLength_ = 0;
  uint64_t pendingSinceNs_ = 0;
  State state_ = State::Ground;
  bool overlong_ = false;   // the sequence outgrew pending_: swallow to its end
  bool lastWasCr_ = false;  // a LF right after CR belongs to the same Enter
  size_t utf8Needed_ = 0;   // continuation bytes still to come
};

}  // namespace lirvax
