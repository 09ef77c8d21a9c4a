// The normalisation of both viewers on positions far into large files: the
// cache start moved by computed numbers of steps must land where stepping
// one move at a time lands, for any place and any size.
#include <gtest/gtest.h>

#include <random>

#include "platform/terminal/keyboard.h"
#include "viewer/viewer_rules.h"

namespace lirvax {
namespace {

TextPosition StepwiseText(TextPosition p, int64_t lines) {
  if (p.cursorRow < 1) {
    p.cursorRow = 1;
    p.topLine -= 1;
  }
  if (p.cursorRow > 15) {
    p.cursorRow = 15;
    p.topLine += 1;
  }
  if (p.topLine < 1) p.topLine = 1;
  if (p.topLine > lines) p.topLine = std::max<int64_t>(lines, 1);
  while (p.cursorRow > 1 && p.topLine + p.cursorRow > lines + 1) p.cursorRow -= 1;
  while (p.topLine - p.cacheStart > 230) p.cacheStart += 182;
  while (p.topLine <= p.cacheStart) p.cacheStart -= 98;
  while (lines < p.cacheStart) p.cacheStart -= 98;
  if (p.cacheStart < 1) p.cacheStart = 1;
  return p;
}

TEST(ViewerRules, TextCacheStepsLandWhereSteppingLands) {
  std::mt19937_64 rng(42);
  const uint8_t keys[] = {kScanHome, kScanUp, kScanPgUp, kScanEnd, kScanDown, kScanPgDn, 0x3B};
  for (int round = 0; round < 3000; ++round) {
    const int64_t lines = static_cast<int64_t>(rng() % (round < 1500 ? 3000 : 3000000));
    // A normalised place, then one key from it.
    TextPosition p{1 + static_cast<int64_t>(rng() % (lines + 1)),
                   1 + static_cast<int64_t>(rng() % 15),
                   1 + static_cast<int64_t>(rng() % (lines + 1))};
    p = StepwiseText(p, lines);
    const TextPosition moved = TextApplyKey(p, keys[rng() % 7], lines);
    const TextPosition fast = TextNormalize(moved, lines), slow = StepwiseText(moved, lines);
    ASSERT_EQ(fast.topLine, slow.topLine) << round;
    ASSERT_EQ(fast.cursorRow, slow.cursorRow) << round;
    ASSERT_EQ(fast.cacheStart, slow.cacheStart)
        << "round " << round << " lines " << lines << " top " << moved.topLine << " start "
        << moved.cacheStart;
  }
}

TEST(ViewerRules, ByteCacheStepsLandWhereSteppingLands) {
  std::mt19937_64 rng(43);
  for (int round = 0; round < 3000; ++round) {
    const int64_t size = static_cast<int64_t>(rng() % (round < 1500 ? 5000 : 50000000));
    BytePosition p{1 + static_cast<int64_t>(rng() % (size + 1)), 1, 1,
                   1 + static_cast<int64_t>(rng() % (size + 1))};
    BytePosition slow = p;
    while (slow.top - slow.cacheStart > 768) slow.cacheStart += 512;
    while (slow.top <= slow.cacheStart) slow.cacheStart -= 512;
    while (slow.cacheStart > size) slow.cacheStart -= 512;
    if (slow.cacheStart < 1) slow.cacheStart = 1;
    if (slow.top > size) continue;  // the top itself moves first; covered by the screens
    const BytePosition fast = ByteNormalize(p, size);
    ASSERT_EQ(fast.cacheStart, slow.cacheStart)
        << "round " << round << " size " << size << " top " << p.top << " start " << p.cacheStart;
  }
}

}  // namespace
}  // namespace lirvax
