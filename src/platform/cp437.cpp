/*
 * Writes the glyph of one CP437 byte at out as one to three UTF-8 bytes, without a closing zero,
 * and returns the position behind them.
 */
#include "platform/cp437.h"

namespace lirvax {

char* AppendGlyphUtf8(char* out, uint8_t b) {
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

}  // namespace lirvax
