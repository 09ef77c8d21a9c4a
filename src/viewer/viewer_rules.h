// The decisions of the two viewers as pure functions over plain data: what
// a key does to the position, the normalisation that brings the position
// (and the place of the cache) back into range after every key, and how the
// text viewer decodes the bytes of a line.
//
// Positions are 64-bit: a file of any size and any number of lines is
// reached, and every figure below 2^31 is what 32-bit arithmetic would give.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

// --- Text viewer ---------------------------------------------------------

inline constexpr int64_t kTextWindowRows = 15;
inline constexpr int kTextCacheSlots = 250;
inline constexpr int64_t kTextCacheForward = 182;  // when the top is more than 230 past its start
inline constexpr int64_t kTextCacheReach = 230;
inline constexpr int64_t kTextCacheBackward = 98;  // when the top reaches its start
inline constexpr size_t kTextShownChars = 78;      // a longer line is cut and marked
inline constexpr uint8_t kTextCutMark = 0xAF;      // "»"

using TextLine = CountedString<80>;

struct TextPosition {
  int64_t topLine = 1;     // file line shown in window row 1
  int64_t cursorRow = 1;   // highlighted window row, 1 to 15
  int64_t cacheStart = 1;  // file line held in cache slot 1
};

// Home, Up, PgUp, End, Down and PgDn (scan codes); other scan codes change
// nothing. The result is not yet normalised.
TextPosition TextApplyKey(TextPosition p, uint8_t scan, int64_t lineCount);

// The normalisation, in its order: the cursor row into 1..15 (moving the
// top by one), the top into 1..lineCount (at least 1), the cursor row no
// further than the row after the last line (that row shows the end marker)
// and never above the first row, even in a file without lines, then the
// cache start moved forward by 182 lines while the top is more than
// 230 lines past it, back by 98 while the top is not past it and while it is
// past the last line, and at least 1.
TextPosition TextNormalize(TextPosition p, int64_t lineCount);

// Appends one byte of a line to the accumulator: 0x80 to 0xA8 stand for 1
// to 41 spaces, a carriage return is dropped, every other byte (the line
// feed and Ctrl-D are the caller's) is itself. Nothing goes past the 80
// characters of the accumulator.
inline void TextDecodeByte(TextLine& line, uint8_t b) {
  if (b >= 0x80 && b <= 0xA8) {
    for (int n = b - 127; n > 0 && line.length < TextLine::kCapacity; --n)
      line.chars[line.length++] = ' ';
  } else if (b != 13) {
    if (line.length < TextLine::kCapacity) line.chars[line.length++] = b;
  }
}

// The line as a cache slot holds it: longer than 78 characters, its first
// 78 and "»".
inline void TextCutForDisplay(TextLine& line) {
  if (line.length > kTextShownChars) {
    line.length = kTextShownChars;
    line.Append(kTextCutMark);
  }
}

// --- Binary viewer -------------------------------------------------------

inline constexpr int64_t kBytePageBytes = 256;
inline constexpr int64_t kByteRowBytes = 16;
inline constexpr int64_t kByteCacheBytes = 1024;
inline constexpr int64_t kByteCacheReach = 768;  // the cache moves when the top is further
inline constexpr int64_t kByteCacheStep = 512;

struct BytePosition {
  int64_t top = 1;             // file position (from 1) of the byte at row 1, column 1
  int64_t cursor = 1;          // highlighted byte inside the page, 1 to 256
  int64_t previousCursor = 1;  // the cursor after the previous key
  int64_t cacheStart = 1;      // file position of cache byte 1
};

// Home, Up, PgUp, Left, Right, End, Down and PgDn; other scan codes change
// nothing. Not yet normalised.
BytePosition ByteApplyKey(BytePosition p, uint8_t scan, int64_t fileSize);

// The normalisation, in its order: a cursor moved off the page either stops
// at the page edge (past the end or the start of the file) or scrolls the
// page by the move and comes back to where it was; the top into 1..fileSize
// (at least 1); the cursor no further than the last byte; then the cache
// start forward by 512 while the top is more than 768 bytes past it, back by
// 512 while the top is not past it and while it lies past the end, and at
// least 1.
BytePosition ByteNormalize(BytePosition p, int64_t fileSize);

// The character column's glyph for a byte: 0 as a blank, 7 as "^", 10, 12
// and 13 as "."; every other byte as itself.
inline uint8_t ByteGlyph(uint8_t b) {
  switch (b) {
    case 0:
      return ' ';
    case 7:
      return '^';
    case 10:
    case 12:
    case 13:
      return '.';
    default:
      return b;
  }
}

}  // namespace lirvax
