/*
 * Converts between UTF-8 and one-byte CP437, keeping no state between calls. The inbound
 * conversions and the multibyte test step through their input by the length DecodeUtf8 returns,
 * and each settles for itself what a 0 means: hand the input back whole, write a '?', or answer
 * false. The outbound conversion builds its bytes with AppendGlyphUtf8.
 */
#include "platform/terminal/cp437.h"

#include <string>
#include <string_view>

namespace lirvax {

char* AppendGlyphUtf8(char* out, uint8_t b) {
  // Every glyph in the table is below 0x10000, so three bytes are the most written: 0x80 is U+00C7
  // and gives C3 87.
  char32_t cp = Cp437Glyph(b);
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    cp = lead & 0x1F;
    length = 2;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    cp = lead & 0x0F;
    length = 3;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    cp = lead & 0x07;
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[pos + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // min catches overlong forms: C0 AF would decode to 0x2F, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

size_t CutUtf8Tail(std::string_view text) {
  // A sequence is at most 4 bytes: its lead byte is among the last 3.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = (c & 0xE0) == 0xC0   ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    // A tail of E2 82 stops at back 2 with length 3, so 2 is returned; a complete sequence or an
    // ASCII end gives 0.
    return length > back ? back : 0;
  }
  return 0;
}

bool IsMultibyteUtf8(std::string_view text) {
  bool multibyte = false;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) return false;
    multibyte = multibyte || n > 1;
    i += n;
  }
  return multibyte;
}

namespace {

// The CP437 code from 0x80 for a code point, -1 when there is none.
int HighCode(char32_t cp) {
  for (int b = 0x80; b < 0x100; ++b)
    if (kCp437Glyphs[b] == cp) return b;
  return -1;
}

}  // namespace

std::string Cp437NameFromLinux(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(name, i, cp);
    // One bad character discards what out holds so far, so a name is never half converted.
    if (n == 0) return std::string(name);
    const int b = cp < 0x80 ? static_cast<int>(cp) : HighCode(cp);
    if (b < 0) return std::string(name);
    out += static_cast<char>(b);
    i += n;
  }
  return out;
}

std::string Cp437NameToLinux(std::string_view name) {
  std::string out;
  out.reserve(name.size() * 2);
  for (const char c : name) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      char glyph[4];
      out.append(glyph, AppendGlyphUtf8(glyph, b));
    }
  }
  return out;
}

std::string Cp437FromUtf8Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int b = Cp437FromUnicode(cp);
    // U+2022 maps to 0x07 and so becomes '?', while a real line feed has already taken the ASCII
    // branch above and stays.
    const bool acted = b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D || b == 0x1A;
    out += (b < 0 || acted) ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace lirvax
