// Terminal input to key strokes: a pure state machine over the bytes a
// terminal sends (xterm, VT220, the Linux console and their kin).
//
// Ground state: printable bytes and control characters are keys of their
// own (DEL and ^H are Backspace, CR and LF are Enter, CR LF one Enter). ESC
// opens a sequence: ESC [ (CSI) and ESC O (SS3) are read to their final
// byte and mapped when known, dropped whole when not; ESC x or ESC X is
// Alt-X; ESC followed by anything else is Esc and then that byte. An ESC
// left alone for the escape delay is Esc. A sequence that is still
// incomplete when the delay ends is dropped: the bytes most likely belong to
// a key split by a slow link, and guessing keys from them could start an
// operation the operator never asked for. Modifier parameters (ESC [1;5A)
// are ignored, giving the plain key. UTF-8 sequences become their CP437
// character when the code page has one at 0x80 or above, else nothing.
#include <cstdint>

#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {
namespace {

constexpr uint8_t kEsc = 0x1B;

// The first numeric parameter of a CSI sequence (bytes after "ESC ["), or
// -1 when there is none.
int FirstParameter(const uint8_t* params, size_t n) {
  int value = -1;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = params[i];
    if (c >= '0' && c <= '9') {
      if (value < 0) value = 0;
      if (value < 10000) value = value * 10 + (c - '0');
    } else {
      break;
    }
  }
  return value;
}

// ESC [ n ~ (VT220 editing and function keys).
int TildeKeyScan(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kScanF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kScanF1 + 5 + (n - 17);
    default:
      return -1;
  }
}

// The final letter of ESC [ ... X or ESC O X for cursor and PF keys.
int LetterKeyScan(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return -1;
  }
}

// Keypad keys in application mode (ESC O p .. ESC O y and friends) are the
// characters printed on them.
int KeypadCharacter(uint8_t final) {
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  switch (final) {
    case 'M':
      return 13;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return -1;
  }
}

}  // namespace

TerminalDecoder::TerminalDecoder(uint64_t escapeDelayNs) : escapeDelayNs_(escapeDelayNs) {}

void TerminalDecoder::Reset() {
  state_ = State::Ground;
  pendingLength_ = 0;
  overlong_ = false;
  utf8Needed_ = 0;
}

void TerminalDecoder::Feed(const uint8_t* data, size_t n, uint64_t nowNs,
                           std::vector<KeyStroke>& out) {
  Tick(nowNs, out);
  for (size_t i = 0; i < n; ++i) {
    Byte(data[i], out);
    if (data[i] == kEsc) pendingSinceNs_ = nowNs;  // every ESC starts a sequence
  }
}

void TerminalDecoder::Tick(uint64_t nowNs, std::vector<KeyStroke>& out) {
  if (DeadlineNs() <= nowNs) Flush(out);
}

uint64_t TerminalDecoder::DeadlineNs() const {
  switch (state_) {
    case State::Esc:
    case State::Csi:
    case State::Ss3:
    case State::LinuxFKey:
      return pendingSinceNs_ + escapeDelayNs_;
    case State::Ground:
    case State::Utf8:
      return UINT64_MAX;
  }
  return UINT64_MAX;
}

// The escape delay ran out: a lone ESC is the Esc key, a cut sequence is
// dropped.
void TerminalDecoder::Flush(std::vector<KeyStroke>& out) {
  if (state_ == State::Esc) out.push_back(Chr(kKeyEsc));
  Reset();
}

void TerminalDecoder::Byte(uint8_t b, std::vector<KeyStroke>& out) {
  switch (state_) {
    case State::Ground:
      Plain(b, out);
      return;
    case State::Esc:
    case State::Csi:
    case State::Ss3:
    case State::LinuxFKey:
      Escape(b, out);
      return;
    case State::Utf8:
      Utf8(b, out);
      return;
  }
}

void TerminalDecoder::Plain(uint8_t b, std::vector<KeyStroke>& out) {
  bool afterCr = lastWasCr_;
  lastWasCr_ = false;
  if (b == kEsc) {
    state_ = State::Esc;
    pendingLength_ = 0;
    return;
  }
  if (b == '\r') {
    out.push_back(Chr(kKeyEnter));
    lastWasCr_ = true;
    return;
  }
  if (b == '\n') {
    if (!afterCr) out.push_back(Chr(kKeyEnter));
    return;
  }
  if (b == 0x7F || b == 0x08) {
    out.push_back(Chr(kKeyBackspace));
    return;
  }
  if (b < 0x80) {
    // NUL (Ctrl-Space) would read as the start of an extended key: drop it.
    if (b != 0) out.push_back(Chr(b));
    return;
  }
  // A UTF-8 lead byte; stray continuation bytes and invalid leads are
  // dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Needed_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Needed_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Needed_ = 3;
  } else {
    return;
  }
  state_ = State::Utf8;
  pending_[0] = b;
  pendingLength_ = 1;
}

void TerminalDecoder::Utf8(uint8_t b, std::vector<KeyStroke>& out) {
  if ((b & 0xC0) != 0x80) {
    // Cut short: forget it and read the byte afresh.
    Reset();
    Plain(b, out);
    return;
  }
  pending_[pendingLength_++] = b;
  if (--utf8Needed_ > 0) return;
  char32_t cp = pending_[0] & (pendingLength_ == 2 ? 0x1F : pendingLength_ == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < pendingLength_; ++i) cp = (cp << 6) | (pending_[i] & 0x3F);
  bool valid = (pendingLength_ == 2 && cp >= 0x80) || (pendingLength_ == 3 && cp >= 0x800) ||
               (pendingLength_ == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
  Reset();
  if (!valid) return;
  int c = Cp437FromUnicode(cp);
  if (c >= 0x80) out.push_back(Chr(static_cast<uint8_t>(c)));
}

void TerminalDecoder::Escape(uint8_t b, std::vector<KeyStroke>& out) {
  if (b == kEsc) {
    // A new sequence starts: a lone ESC before it was the Esc key, a cut
    // sequence is dropped. Feed stamps the new ESC with its time.
    if (state_ == State::Esc) out.push_back(Chr(kKeyEsc));
    Reset();
    state_ = State::Esc;
    return;
  }
  if (state_ == State::Esc) {
    if (b == '[') {
      state_ = State::Csi;
    } else if (b == 'O') {
      state_ = State::Ss3;
    } else if (b == 'x' || b == 'X') {
      out.push_back(Ext(kScanAltX));
      Reset();
    } else {
      // ESC then an ordinary key (Alt with another letter, or Esc typed
      // quickly before it): Esc, then the key itself.
      out.push_back(Chr(kKeyEsc));
      Reset();
      Plain(b, out);
    }
    return;
  }
  if (b < 0x20 || b >= 0x7F) {
    // A control character or a high byte inside a sequence cuts it: the
    // sequence is dropped and the byte read afresh.
    Reset();
    Plain(b, out);
    return;
  }
  if (state_ == State::LinuxFKey) {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (b >= 'A' && b <= 'E') out.push_back(Ext(static_cast<uint8_t>(kScanF1 + (b - 'A'))));
    Reset();
    return;
  }
  if (state_ == State::Csi && pendingLength_ == 0 && b == '[') {
    state_ = State::LinuxFKey;
    return;
  }
  if (b < 0x40) {
    // Parameter (0x30-0x3F) or intermediate (0x20-0x2F) byte.
    if (pendingLength_ < sizeof(pending_))
      pending_[pendingLength_++] = b;
    else
      overlong_ = true;
    return;
  }
  // b is the final byte.
  int scan = -1;
  int character = -1;
  bool plainParameters = true;  // digits and ';' only: no private or intermediate bytes
  for (size_t i = 0; i < pendingLength_; ++i)
    if (!((pending_[i] >= '0' && pending_[i] <= '9') || pending_[i] == ';'))
      plainParameters = false;
  if (!overlong_ && plainParameters) {
    if (state_ == State::Csi) {
      if (b == '~')
        scan = TildeKeyScan(FirstParameter(pending_, pendingLength_));
      else
        scan = LetterKeyScan(b);
    } else {
      scan = LetterKeyScan(b);
      if (scan < 0) character = KeypadCharacter(b);
    }
  }
  if (scan >= 0)
    out.push_back(Ext(static_cast<uint8_t>(scan)));
  else if (character >= 0)
    out.push_back(Chr(static_cast<uint8_t>(character)));
  Reset();
}

}  // namespace lirvax
