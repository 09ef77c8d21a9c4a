// Key tables and normalisation of the two viewers.
//
// The cache start moves in fixed steps while a condition holds; the number
// of steps is computed at once instead of stepping (Home at the end of a
// file of millions of lines would otherwise step a hundred thousand times),
// with the same result.
#include "viewer/viewer_rules.h"

#include <algorithm>

#include "platform/terminal/keyboard.h"

namespace lirvax {

namespace {

// Smallest k >= 0 with value - k * step <= limit (value, limit any sign).
int64_t StepsDownTo(int64_t value, int64_t limit, int64_t step) {
  if (value <= limit) return 0;
  return (value - limit + step - 1) / step;
}

}  // namespace

TextPosition TextApplyKey(TextPosition p, uint8_t scan, int64_t lineCount) {
  switch (scan) {
    case kScanHome:
      p.topLine = 1;
      p.cursorRow = 1;
      break;
    case kScanUp:
      --p.cursorRow;
      break;
    case kScanPgUp:
      p.topLine -= kTextWindowRows;
      break;
    case kScanEnd:
      p.topLine = lineCount - (kTextWindowRows - 2);
      p.cursorRow = kTextWindowRows;
      break;
    case kScanDown:
      ++p.cursorRow;
      break;
    case kScanPgDn:
      p.topLine += kTextWindowRows;
      break;
    default:
      break;
  }
  return p;
}

TextPosition TextNormalize(TextPosition p, int64_t lineCount) {
  if (p.cursorRow < 1) {
    p.cursorRow = 1;
    --p.topLine;
  }
  if (p.cursorRow > kTextWindowRows) {
    p.cursorRow = kTextWindowRows;
    ++p.topLine;
  }
  if (p.topLine < 1) p.topLine = 1;
  if (p.topLine > lineCount) p.topLine = std::max<int64_t>(lineCount, 1);
  // The row after the last line may show (the end marker), no further; in
  // a file without lines that row is the first, and the cursor stays there.
  if (p.topLine + p.cursorRow > lineCount + 1)
    p.cursorRow = std::max<int64_t>(1, lineCount + 1 - p.topLine);
  // Forward while the top is more than 230 lines past the start.
  p.cacheStart +=
      kTextCacheForward * StepsDownTo(p.topLine - p.cacheStart, kTextCacheReach, kTextCacheForward);
  // Back while the top is not past the start: cacheStart - k * 98 < top.
  p.cacheStart -= kTextCacheBackward * StepsDownTo(p.cacheStart, p.topLine - 1, kTextCacheBackward);
  // Back while the start lies past the last line.
  p.cacheStart -= kTextCacheBackward * StepsDownTo(p.cacheStart, lineCount, kTextCacheBackward);
  if (p.cacheStart < 1) p.cacheStart = 1;
  return p;
}

BytePosition ByteApplyKey(BytePosition p, uint8_t scan, int64_t fileSize) {
  switch (scan) {
    case kScanHome:
      p.top = 1;
      p.cursor = 1;
      break;
    case kScanUp:
      p.cursor -= kByteRowBytes;
      break;
    case kScanPgUp:
      p.top -= kBytePageBytes;
      break;
    case kScanLeft:
      --p.cursor;
      break;
    case kScanRight:
      ++p.cursor;
      break;
    case kScanEnd:
      p.top = fileSize - (kBytePageBytes - 1);
      p.cursor = kBytePageBytes;
      break;
    case kScanDown:
      p.cursor += kByteRowBytes;
      break;
    case kScanPgDn:
      p.top += kBytePageBytes;
      break;
    default:
      break;
  }
  return p;
}

BytePosition ByteNormalize(BytePosition p, int64_t fileSize) {
  if (p.cursor != p.previousCursor) {
    if (p.cursor > kBytePageBytes) {
      if (p.top + p.cursor > fileSize + 1) {
        p.cursor = kBytePageBytes;
      } else {
        p.top += p.cursor - p.previousCursor;
        p.cursor = p.previousCursor;
      }
    } else if (p.cursor < 1) {
      if (p.top + p.cursor < 1) {
        p.cursor = 1;
      } else {
        p.top += p.cursor - p.previousCursor;
        p.cursor = p.previousCursor;
      }
    }
    p.previousCursor = p.cursor;
  }
  if (p.top < 1) p.top = 1;
  // Past the last byte the page would be empty and the cursor on no byte:
  // the last byte comes to row 1 instead.
  if (p.top > fileSize) p.top = std::max<int64_t>(fileSize, 1);
  if (p.top + p.cursor > fileSize + 1) p.cursor = fileSize + 1 - p.top;
  p.cacheStart +=
      kByteCacheStep * StepsDownTo(p.top - p.cacheStart, kByteCacheReach, kByteCacheStep);
  p.cacheStart -= kByteCacheStep * StepsDownTo(p.cacheStart, p.top - 1, kByteCacheStep);
  p.cacheStart -= kByteCacheStep * StepsDownTo(p.cacheStart, fileSize, kByteCacheStep);
  if (p.cacheStart < 1) p.cacheStart = 1;
  return p;
}

}  // namespace lirvax
