// The text viewer's one pass over a file and the sparse index it leaves.
//
// The pass counts the line-feed bytes (10) of the file, finds its first
// Ctrl-D (4), where the text ends, and records a checkpoint every
// `spacingBytes` bytes: checkpoint j holds the number of line feeds in the
// bytes before offset j * spacingBytes. When the index is full, every other
// checkpoint is dropped and the spacing doubles, so the index never holds
// more than `capacity` checkpoints whatever the size of the file, and a
// line feed is always found by scanning at most `spacingBytes` bytes from
// the checkpoint before it: the cost of reaching any line does not grow
// with its place in the file.
//
// Line numbers count from 1; line L is the text ended by line feed number L.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"

namespace lirvax {

inline constexpr uint8_t kLineFeedByte = 10;
inline constexpr uint8_t kCtrlDByte = 4;

struct LineIndexLimits {
  // At most this many checkpoints (even, at least 2): 8 bytes each.
  size_t capacity = 32768;
  // Spacing of the checkpoints until the index first fills; a power of two.
  int64_t firstSpacingBytes = 4096;
};

struct LineIndex {
  int64_t sizeBytes = 0;     // bytes counted: the size taken at open, or less if it shrank
  int64_t lineCount = 0;     // line feeds in those bytes
  int64_t ctrlDOffset = -1;  // offset of the first Ctrl-D, -1 when there is none
  int64_t textLines = 0;     // line feeds before the first Ctrl-D (lineCount without one)
  int64_t spacingBytes = 0;
  size_t capacity = 0;
  // [j] = line feeds in the bytes before offset j * spacingBytes; [0] = 0.
  std::vector<int64_t> linesBefore;
};

// Reads the first sizeBytes bytes of file from offset 0 and builds index
// from them. A read error is returned and leaves an index of an empty file.
[[nodiscard]] DosError LineIndexBuild(DosFile& file, int64_t sizeBytes,
                                      const LineIndexLimits& limits, LineIndex& index);

// Offset of line feed number m (1 to index.lineCount). Reads at most
// index.spacingBytes bytes (and one read block more). A file that no longer
// holds it gives kDosReadError.
[[nodiscard]] DosError LineIndexFindLineFeed(DosFile& file, const LineIndex& index, int64_t m,
                                             int64_t& offset);

// Offset of the first byte of line L (1 to index.lineCount + 1).
[[nodiscard]] DosError LineIndexLineStart(DosFile& file, const LineIndex& index, int64_t line,
                                          int64_t& offset);

}  // namespace lirvax
