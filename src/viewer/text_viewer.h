// The text viewer's state: the position, the 250-line cache and the index
// of the counting pass. One record, reset for every file; tests read it and
// may set smaller index limits before a file is shown.
//
// The cache holds file lines cacheStart to cacheStart + 249, decoded, and
// the end marker (message 61) in the slot after the last line of the text.
// Moving it reads only the lines it gets, from the nearest checkpoint of the
// index: what it holds is what decoding the file from its first byte would
// give, at a cost that does not depend on where the lines are.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "viewer/line_index.h"
#include "viewer/viewer_rules.h"

namespace lirvax {

struct TextViewerState {
  TextPosition position;
  int64_t loadedStart = 0;  // the cache start the cache holds; 0 = nothing loaded
  int64_t fileSize = 0;     // bytes, taken at open
  int64_t lineCount = 0;    // line feeds in the file
  TextLine lineCache[kTextCacheSlots];
  bool quit = false;
  DosFile file;
  LineIndex index;
  LineIndexLimits limits;
  // Cache loads that read the file (tests and benchmarks look).
  int64_t loads = 0;
};

extern TextViewerState TextViewer;

// Back to the initial state, limits included (tests).
void TextViewerReset();

// Fills the cache for cache start a (nothing to do when it holds it).
void TextViewerLoadCache(int64_t a);

}  // namespace lirvax
