// The upper-case map, the byte-block services and the allocation rule.
#include "session/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lirvax {
namespace {

TEST(Services, UpcaseTable) {
  ServicesStartup();
  // The cases mix letters that lose their accent (130 becomes 69, a plain E), letters that keep it
  // (135 becomes 128) and bytes that must come back unchanged, such as '{', which directly follows
  // 'z'.
  const struct {
    uint8_t in, out;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'{', '{'}, {130, 69},  // é → E
      {135, 128},                                                             // ç → Ç
      {152, 89},                                                              // ÿ → Y
      {132, 142},                                                             // ä → Ä
      {164, 165},                                                             // ñ → Ñ
      {165, 165}, {166, 166}, {200, 200}, {255, 255}, {128, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(NationalUpcase(c.in), c.out) << int(c.in);
  CountedString<12> text;
  const uint8_t bytes[] = {'e', 0x82, 't', 0x87};
  text = TextView(bytes, sizeof bytes);
  CountedString<12> upper = NationalUpcaseText(text);
  const uint8_t want[] = {'E', 'E', 'T', 0x80};
  ASSERT_EQ(upper.Length(), 4u);
  EXPECT_EQ(std::memcmp(upper.chars, want, 4), 0);
}

TEST(Services, MoveBytesOverlappingBothWays) {
  // Way 0 moves ten bytes up by three and way 1 moves ten down by three, so source and destination
  // share seven bytes. A plain forward copy would overwrite unread source bytes in way 0, a plain
  // backward copy in way 1.
  for (int way = 0; way < 2; ++way) {
    uint8_t buffer[16], expect[16], copy[10];
    for (int i = 0; i < 16; ++i) buffer[i] = expect[i] = static_cast<uint8_t>(i + 1);
    const size_t from = way == 0 ? 0 : 3, to = way == 0 ? 3 : 0;
    // The expected result goes through a separate array, since memcpy on overlapping ranges is
    // undefined.
    std::memcpy(copy, expect + from, 10);
    std::memcpy(expect + to, copy, 10);
    MoveBytes(buffer + from, buffer + to, 10);
    EXPECT_EQ(std::memcmp(buffer, expect, 16), 0) << "from " << from;
  }
  uint8_t one = 7, two = 9;
  MoveBytes(&one, &two, 0);
  EXPECT_EQ(two, 9);
}

TEST(Services, FindBytes) {
  const uint8_t buffer[] = {'a', 'b', 'a', 'b', 'c', 'a', 'b', 'c'};
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(FindBytes(buffer, 8, abc, 3), 2);
  EXPECT_EQ(FindBytes(buffer, 4, abc, 3), kNotFound);  // must lie wholly within
  // Five bytes are just enough: the match fills offsets 2 to 4.
  EXPECT_EQ(FindBytes(buffer, 5, abc, 3), 2);
  EXPECT_EQ(FindBytes(buffer, 8, abc, 0), kNotFound);
  EXPECT_EQ(FindBytes(buffer, 2, abc, 3), kNotFound);
  // The pattern may lie inside the searched buffer; the first match counts, not the pattern's own
  // place at 5.
  EXPECT_EQ(FindBytes(buffer, 8, buffer + 5, 3), 2);
  const uint8_t c[] = {'c'};
  EXPECT_EQ(FindBytes(buffer, 8, c, 1), 4);
}

TEST(Services, RefusedAllocationYieldsNoBlock) {
  const size_t before = AllocatedBytes();
  // Starts non-null, so the null check after the refusal shows that TryAlloc itself cleared the
  // pointer.
  uint8_t* p = reinterpret_cast<uint8_t*>(&p);
  // The limit is inclusive: 100 is refused, 99 granted.
  FailAllocationsFrom(100);
  EXPECT_FALSE(TryAlloc(p, 100));
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(TryAlloc(p, 99));
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(AllocatedBytes(), before + 99);
  ReleaseAlloc(p, 99);
  EXPECT_EQ(p, nullptr);
  ReleaseAlloc(p, 99);  // no block: nothing happens
  EXPECT_EQ(AllocatedBytes(), before);
  FailAllocationsFrom(0);
}

TEST(Services, OverlongLengthByteReadsOnlyTheField) {
  // A settings image changed by other means may hold a length above the
  // capacity: the text reads as the whole field, never beyond it.
  struct {
    CountedString<4> text;
    uint8_t after[4] = {'X', 'X', 'X', 'X'};
  } record;
  record.text = "ABCD";
  record.text.length = 200;
  EXPECT_EQ(record.text.Length(), 4u);
  EXPECT_EQ(record.text.Str(), "ABCD");
  // The field counts as full at 4, so the append must leave the neighbouring byte alone.
  record.text.Append('E');
  EXPECT_EQ(record.after[0], 'X');
  // Dropping counts from the capped length, 4 to 3, not from 200 to 199.
  record.text.DropLast();
  EXPECT_EQ(record.text.Str(), "ABC");
  EXPECT_EQ(NationalUpcaseText(record.text).Str(), "ABC");
}

}  // namespace
}  // namespace lirvax
