// Counting the bytes of one value: against a count byte by byte, at every
// alignment and length, and over runs long enough to wrap narrow counters.
#include "platform/byte_count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lirvax {
namespace {

TEST(CountByteValue, MatchesACountByteByByte) {
  std::mt19937 rng(11);
  std::vector<uint8_t> buffer(70000);
  for (uint8_t& b : buffer) b = static_cast<uint8_t>(rng() % 4 == 0 ? 10 : rng());
  for (int round = 0; round < 300; ++round) {
    const size_t start = rng() % 64;
    const size_t n = round < 100 ? rng() % 300 : rng() % (buffer.size() - start);
    const uint8_t value = round % 3 == 0 ? 10 : static_cast<uint8_t>(rng());
    size_t expected = 0;
    for (size_t i = 0; i < n; ++i) expected += buffer[start + i] == value;
    ASSERT_EQ(CountByteValue(buffer.data() + start, n, value), expected)
        << "start " << start << " n " << n << " value " << int(value);
  }
  // Every byte the value: the byte-wide counters must not wrap.
  std::vector<uint8_t> lineFeeds(64 * 255 * 3 + 17, 10);
  EXPECT_EQ(CountByteValue(lineFeeds.data(), lineFeeds.size(), 10), lineFeeds.size());
}

TEST(CountByteValue, EveryAlignmentAndLength) {
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>((i * 37) % 11 == 0 ? '\n' : 0x8A));
  for (size_t start = 0; start < 9; ++start) {
    for (size_t len = 0; len + start <= data.size(); len += 7) {
      size_t expected = 0;
      for (size_t i = start; i < start + len; ++i) expected += data[i] == '\n';
      EXPECT_EQ(CountByteValue(reinterpret_cast<const uint8_t*>(data.data()) + start, len, '\n'),
                expected);
    }
  }
}

}  // namespace
}  // namespace lirvax
