// Code page 437: the character set of every text lirvax shows, stores or
// sends.
//
// Sources are UTF-8; texts with accents or frame characters are written
// readably and converted at compile time with Cp437("..."): each UTF-8
// character becomes its CP437 byte, and a character that CP437 lacks stops the
// build. ASCII (0x00 to 0x7F) maps to itself, so control characters in a
// literal stay control characters.
//
// Cp437Glyph(b) gives the Unicode character the renderer draws for byte b,
// all 256 of them (0x00 draws as a blank, 0x01 to 0x1F and 0x7F as their
// classic glyphs).
//
// At run time, text that comes from Linux in UTF-8 (file names, message
// files) is converted with the same glyph map: DecodeUtf8 reads one UTF-8
// character strictly, Cp437NameFromLinux and Cp437NameToLinux translate
// names both ways, Cp437FromUtf8Text translates display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/counted_string.h"

namespace lirvax {

// Unicode code point drawn for each CP437 byte.
inline constexpr char32_t kCp437Glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr char32_t Cp437Glyph(uint8_t b) {
  return kCp437Glyphs[b];
}

// The CP437 byte for a Unicode code point; -1 when CP437 has none. ASCII
// maps to itself; other code points are looked up among the glyphs.
constexpr int Cp437FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int b = 0x80; b < 0x100; ++b)
    if (kCp437Glyphs[b] == cp) return b;
  for (int b = 0x01; b < 0x20; ++b)
    if (kCp437Glyphs[b] == cp) return b;
  if (cp == 0x2302) return 0x7F;
  return -1;
}

// A text converted at compile time: at most N bytes (the UTF-8 size of the
// source bounds the CP437 size).
template <size_t N>
struct Cp437Text {
  uint8_t bytes[N] = {};
  size_t length = 0;

  constexpr TextView View() const { return TextView(bytes, length); }
  constexpr operator TextView() const { return View(); }
  constexpr uint8_t operator[](size_t i) const { return bytes[i]; }
};

namespace cp437_detail {
// Reports a character that CP437 lacks, or broken UTF-8, at compile time.
inline void NotInCodePage437() {}
}  // namespace cp437_detail

template <size_t N>
consteval Cp437Text<N> Cp437(const char (&utf8)[N]) {
  Cp437Text<N> out;
  size_t i = 0;
  const size_t end = N - 1;  // the terminating NUL is not part of the text
  while (i < end) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      cp437_detail::NotInCodePage437();  // not a constant expression: stops the build
    }
    if (extra > 0 && i + extra >= end) cp437_detail::NotInCodePage437();  // cut sequence
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) cp437_detail::NotInCodePage437();
      cp = (cp << 6) | (cc & 0x3F);
    }
    int b = Cp437FromUnicode(cp);
    if (b < 0) cp437_detail::NotInCodePage437();
    out.bytes[out.length++] = static_cast<uint8_t>(b);
    i += extra + 1;
  }
  return out;
}

// Appends the UTF-8 form of CP437 byte b (as drawn) to out; returns the new
// end. out must have room for 4 bytes.
char* AppendGlyphUtf8(char* out, uint8_t b);

// Reads the UTF-8 character of text at pos: its code point in cp and its
// length in bytes, or 0 when the bytes there are not one well-formed
// character (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate, a code point beyond U+10FFFF). pos < text.size().
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);

// The length of a UTF-8 sequence cut short at the end of text (its lead
// byte and the continuation bytes that follow it), 0 when text does not end
// inside a sequence. For text cut at a size limit.
size_t CutUtf8Tail(std::string_view text);

// True when text is well-formed UTF-8 holding at least one character of
// more than one byte: text that plain ASCII or CP437 bytes would not be.
bool IsMultibyteUtf8(std::string_view text);

// A Linux file name as the program sees it: when the name is well-formed
// UTF-8 and CP437 has every character of it among ASCII and its codes 0x80
// to 0xFF, the CP437 bytes; otherwise the name's own bytes, unchanged.
// Characters that CP437 draws only for control codes (0x01 to 0x1F, 0x7F)
// count as missing, so that Cp437NameToLinux gives the same name back.
std::string Cp437NameFromLinux(std::string_view name);

// A name from the program as Linux spells it: ASCII as it is, each byte
// from 0x80 as the UTF-8 of its glyph.
std::string Cp437NameToLinux(std::string_view name);

// Display text in UTF-8 as CP437 bytes, each character CP437 lacks as '?'.
// ASCII stays as it is; characters that CP437 draws for control codes are
// used too, except those the console and text files act on (BEL, BS, LF,
// CR, Ctrl-Z), which become '?'. text must be well-formed UTF-8 (a byte
// that is not starts a character of its own and becomes '?').
std::string Cp437FromUtf8Text(std::string_view text);

}  // namespace lirvax
