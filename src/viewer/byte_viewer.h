// The binary viewer's state: the position, the 1,024-byte cache and the
// open file. One record, reset for every file; tests read it.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "viewer/viewer_rules.h"

namespace lirvax {

struct ByteViewerState {
  BytePosition position;
  int64_t loadedStart = 0;  // the cache start the cache holds; 0 = nothing loaded
  int64_t fileSize = 0;     // bytes, taken at open; 0 when it cannot be opened
  // Cache byte k (from 0) holds the file byte at position cacheStart + k;
  // bytes past the end of the file are 0.
  uint8_t byteCache[kByteCacheBytes] = {};
  bool quit = false;
  DosFile file;       // open while the file is shown
  int64_t loads = 0;  // cache fills that read the file
};

extern ByteViewerState ByteViewer;

// Back to the initial state (tests).
void ByteViewerReset();

// Fills the cache for cache start a (nothing to do when it holds it).
void ByteViewerFillCache(int64_t a);

}  // namespace lirvax
