// The counting pass, the checkpoints and the search for one line feed.
#include "viewer/line_index.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_count.h"

namespace lirvax {

namespace {

// The counting pass reads in large blocks (a few system calls per megabyte,
// and the block stays in the processor's cache while it is counted); the
// search for one line feed reads at most a spacing, in smaller blocks.
constexpr size_t kCountBlockBytes = 128 * 1024;
constexpr size_t kScanBlockBytes = 16 * 1024;

struct LineIndexBuffers {
  uint8_t count[kCountBlockBytes];
  uint8_t scan[kScanBlockBytes];
};
LineIndexBuffers buffers;

// Drops every other checkpoint (the spacing doubles).
void HalveCheckpoints(LineIndex& index) {
  std::vector<int64_t>& at = index.linesBefore;
  size_t kept = 0;
  for (size_t j = 0; j < at.size(); j += 2) at[kept++] = at[j];
  at.resize(kept);
  index.spacingBytes *= 2;
}

// Counts the piece [data, data + n) that starts at offset: its line feeds
// and, while none was seen yet, the first Ctrl-D.
void CountPiece(LineIndex& index, const uint8_t* data, size_t n, int64_t offset) {
  if (index.ctrlDOffset < 0) {
    const void* found = std::memchr(data, kCtrlDByte, n);
    if (found != nullptr) {
      const size_t before = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
      index.ctrlDOffset = offset + static_cast<int64_t>(before);
      index.textLines =
          index.lineCount + static_cast<int64_t>(CountByteValue(data, before, kLineFeedByte));
    }
  }
  index.lineCount += static_cast<int64_t>(CountByteValue(data, n, kLineFeedByte));
}

}  // namespace

DosError LineIndexBuild(DosFile& file, int64_t sizeBytes, const LineIndexLimits& limits,
                        LineIndex& index) {
  index.sizeBytes = 0;
  index.lineCount = 0;
  index.ctrlDOffset = -1;
  index.textLines = 0;
  index.capacity = std::max<size_t>(2, limits.capacity & ~size_t{1});
  index.spacingBytes = std::max<int64_t>(1, limits.firstSpacingBytes);
  index.linesBefore.clear();
  index.linesBefore.reserve(index.capacity);
  index.linesBefore.push_back(0);

  DosError error = DosSeek(file, 0);
  int64_t offset = 0;
  int64_t nextCheckpoint = index.spacingBytes;
  while (error == kDosOk && offset < sizeBytes) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(kCountBlockBytes, sizeBytes - offset));
    size_t got = 0;
    error = DosRead(file, buffers.count, want, got);
    if (error != kDosOk || got == 0) break;
    size_t done = 0;
    while (done < got) {
      const int64_t at = offset + static_cast<int64_t>(done);
      const size_t piece = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(got - done), nextCheckpoint - at));
      CountPiece(index, buffers.count + done, piece, at);
      done += piece;
      if (offset + static_cast<int64_t>(done) == nextCheckpoint) {
        if (index.linesBefore.size() == index.capacity) HalveCheckpoints(index);
        index.linesBefore.push_back(index.lineCount);
        nextCheckpoint = static_cast<int64_t>(index.linesBefore.size()) * index.spacingBytes;
      }
    }
    offset += static_cast<int64_t>(got);
  }
  if (error != kDosOk) {
    // Unreadable: an empty file.
    index.lineCount = 0;
    index.ctrlDOffset = -1;
    index.linesBefore.assign(1, 0);
    offset = 0;
  }
  index.sizeBytes = offset;
  if (index.ctrlDOffset < 0) index.textLines = index.lineCount;
  return error;
}

DosError LineIndexFindLineFeed(DosFile& file, const LineIndex& index, int64_t m, int64_t& offset) {
  if (m < 1 || m > index.lineCount) return kDosReadError;
  // The last checkpoint with fewer than m line feeds before it: line feed m
  // lies after it, and before the next one.
  const std::vector<int64_t>& at = index.linesBefore;
  const size_t j = static_cast<size_t>(std::lower_bound(at.begin(), at.end(), m) - at.begin()) - 1;
  int64_t position = static_cast<int64_t>(j) * index.spacingBytes;
  int64_t wanted = m - at[j];  // line feeds still to pass, the last one included
  DosError error = DosSeek(file, position);
  while (error == kDosOk && position < index.sizeBytes) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(kScanBlockBytes, index.sizeBytes - position));
    size_t got = 0;
    error = DosRead(file, buffers.scan, want, got);
    if (error != kDosOk || got == 0) break;
    const int64_t here = static_cast<int64_t>(CountByteValue(buffers.scan, got, kLineFeedByte));
    if (here >= wanted) {
      const uint8_t* p = buffers.scan;
      for (;;) {
        p = static_cast<const uint8_t*>(
            std::memchr(p, kLineFeedByte, static_cast<size_t>(buffers.scan + got - p)));
        if (--wanted == 0) break;
        ++p;
      }
      offset = position + (p - buffers.scan);
      return kDosOk;
    }
    wanted -= here;
    position += static_cast<int64_t>(got);
  }
  return error != kDosOk ? error : kDosReadError;
}

DosError LineIndexLineStart(DosFile& file, const LineIndex& index, int64_t line, int64_t& offset) {
  if (line <= 1) {
    offset = 0;
    return kDosOk;
  }
  int64_t lineFeed = 0;
  DosError error = LineIndexFindLineFeed(file, index, line - 1, lineFeed);
  if (error == kDosOk) offset = lineFeed + 1;
  return error;
}

}  // namespace lirvax
