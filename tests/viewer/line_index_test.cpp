// The counting pass and its index: counts, the first Ctrl-D, the bounded
// checkpoints and the search for any line feed, on random files with index
// limits small enough that the index fills and halves many times.
#include "viewer/line_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace lirvax::test {
namespace {

// The index built by the code under test is compared with facts found by a plain scan of the same
// bytes in memory, so the two share no search logic.
class LineIndexTest : public ViewerFixture {
 protected:
  struct Truth {
    std::vector<int64_t> lineFeeds;  // offsets
    int64_t ctrlD = -1;
    int64_t textLines = 0;
  };
  static Truth Facts(const std::string& bytes) {
    Truth t;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') t.lineFeeds.push_back(static_cast<int64_t>(i));
      // Only the first Ctrl-D counts. For "a", LF, Ctrl-D, "b", LF the line feeds are at 1 and 4,
      // ctrlD is 2 and textLines is 1.
      if (bytes[i] == '\x04' && t.ctrlD < 0) {
        t.ctrlD = static_cast<int64_t>(i);
        t.textLines = static_cast<int64_t>(t.lineFeeds.size());
      }
    }
    if (t.ctrlD < 0) t.textLines = static_cast<int64_t>(t.lineFeeds.size());
    return t;
  }
  static std::string RandomBytes(std::mt19937& rng, size_t n, bool withCtrlD) {
    std::string bytes(n, 'x');
    // The mean line length is drawn per file, from 1, where nearly every byte is a line feed, to
    // 200.
    const int lineEvery = 1 + static_cast<int>(rng() % 200);
    for (char& c : bytes) {
      c = rng() % lineEvery == 0 ? '\n' : static_cast<char>(32 + rng() % 90);
      // About one byte in a thousand takes any value, so a Ctrl-D can turn up even when withCtrlD
      // is false; the expected values must come from Facts.
      if (rng() % 1000 == 0) c = static_cast<char>(rng());
    }
    // The check on n also keeps the modulo from dividing by zero.
    if (withCtrlD && n > 0) bytes[rng() % n] = '\x04';
    return bytes;
  }
};

TEST_F(LineIndexTest, FindsEveryLineFeedWithBoundedCheckpoints) {
  // The fixed seed makes a failing round repeat with the same bytes.
  std::mt19937 rng(5);
  const LineIndexLimits limits[] = {{4, 1}, {16, 64}, {2, 1024}, {}};
  for (int round = 0; round < 24; ++round) {
    // The first four rounds use sizes 0 to 3, each with another of the four limits.
    const size_t n = round < 4 ? round : rng() % 300000;
    const std::string bytes = RandomBytes(rng, n, round % 3 == 0);
    const LineIndexLimits& l = limits[round % 4];
    SCOPED_TRACE(::testing::Message() << "round " << round << " size " << n << " capacity "
                                      << l.capacity << " spacing " << l.firstSpacingBytes);
    const Truth truth = Facts(bytes);
    DosFile file;
    ASSERT_EQ(DosOpen(TextView(WriteFile("f.txt", bytes)), file), kDosOk);
    LineIndex index;
    ASSERT_EQ(LineIndexBuild(file, static_cast<int64_t>(n), l, index), kDosOk);
    EXPECT_EQ(index.sizeBytes, static_cast<int64_t>(n));
    EXPECT_EQ(index.lineCount, static_cast<int64_t>(truth.lineFeeds.size()));
    EXPECT_EQ(index.ctrlDOffset, truth.ctrlD);
    EXPECT_EQ(index.textLines, truth.textLines);
    EXPECT_LE(index.linesBefore.size(), l.capacity);
    EXPECT_EQ(index.linesBefore[0], 0);
    for (size_t j = 1; j < index.linesBefore.size(); ++j) {
      const int64_t end = static_cast<int64_t>(j) * index.spacingBytes;
      ASSERT_LE(end, static_cast<int64_t>(n));
      // lower_bound counts the line feeds strictly before the checkpoint. With feeds at 3, 8 and
      // 20 and a spacing of 8, checkpoint 1 holds 1 and checkpoint 2 holds 2.
      const int64_t before = std::lower_bound(truth.lineFeeds.begin(), truth.lineFeeds.end(), end) -
                             truth.lineFeeds.begin();
      ASSERT_EQ(index.linesBefore[j], before) << "checkpoint " << j;
    }
    // The checkpoints cover the file: the last one is within a spacing of
    // its end.
    EXPECT_LT(static_cast<int64_t>(n) -
                  static_cast<int64_t>(index.linesBefore.size() - 1) * index.spacingBytes,
              index.spacingBytes + 1);
    // Random steps of 1 to 7 keep the searches affordable while still touching the whole file.
    for (size_t m = 1; m <= truth.lineFeeds.size(); m += 1 + rng() % 7) {
      int64_t offset = -1;
      ASSERT_EQ(LineIndexFindLineFeed(file, index, static_cast<int64_t>(m), offset), kDosOk);
      ASSERT_EQ(offset, truth.lineFeeds[m - 1]) << "line feed " << m;
      ASSERT_EQ(LineIndexLineStart(file, index, static_cast<int64_t>(m) + 1, offset), kDosOk);
      ASSERT_EQ(offset, truth.lineFeeds[m - 1] + 1);
    }
    int64_t offset = -1;
    EXPECT_EQ(LineIndexLineStart(file, index, 1, offset), kDosOk);
    EXPECT_EQ(offset, 0);
    // A line feed past the last one must be reported as a failure.
    EXPECT_NE(LineIndexFindLineFeed(file, index, index.lineCount + 1, offset), kDosOk);
    (void)DosClose(file);
  }
}

TEST_F(LineIndexTest, TheIndexOfAHugeFileStaysWithinItsCapacity) {
  // At most 64 checkpoints for 4 MB: the spacing grows from 16 bytes.
  std::mt19937 rng(3);
  const std::string bytes = RandomBytes(rng, 4 << 20, false);
  DosFile file;
  ASSERT_EQ(DosOpen(TextView(WriteFile("f.txt", bytes)), file), kDosOk);
  LineIndex index;
  ASSERT_EQ(LineIndexBuild(file, static_cast<int64_t>(bytes.size()), {64, 16}, index), kDosOk);
  EXPECT_LE(index.linesBefore.size(), 64u);
  EXPECT_GT(index.linesBefore.size(), 32u - 1);  // halving leaves half of them
  // 64 checkpoints of 16 bytes span only 1024 bytes; to span 4194304 the spacing has to reach at
  // least 65536.
  EXPECT_GE(index.spacingBytes * 64, static_cast<int64_t>(bytes.size()));
  const Truth truth = Facts(bytes);
  int64_t offset = -1;
  ASSERT_EQ(LineIndexFindLineFeed(file, index, index.lineCount, offset), kDosOk);
  EXPECT_EQ(offset, truth.lineFeeds.back());
  (void)DosClose(file);
}

TEST_F(LineIndexTest, AShrunkOrUnreadableFileCountsWhatIsThere) {
  DosFile file;
  ASSERT_EQ(DosOpen(TextView(WriteFile("f.txt", "a\nb\nc")), file), kDosOk);
  LineIndex index;
  // The size taken at open was larger: only the bytes there are counted.
  ASSERT_EQ(LineIndexBuild(file, 1000, {}, index), kDosOk);
  EXPECT_EQ(index.sizeBytes, 5);
  EXPECT_EQ(index.lineCount, 2);
  (void)DosClose(file);
  DosFile closed;
  // The index still holds the previous result, so the zeros below show that a failed build resets
  // it, leaving only checkpoint 0.
  EXPECT_NE(LineIndexBuild(closed, 1000, {}, index), kDosOk);
  EXPECT_EQ(index.lineCount, 0);
  EXPECT_EQ(index.sizeBytes, 0);
  EXPECT_EQ(index.linesBefore.size(), 1u);
}

}  // namespace
}  // namespace lirvax::test
