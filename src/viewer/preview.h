// The toolpath preview of the text viewer: F2 replaces the viewer's window
// with the path of the part program it shows, drawn in half blocks (rapids
// in normal intensity, feeds in high), with its figures on the rows above.
//
// The path is never held: one pass over the file finds the extents and the
// figures, a second draws the moves into the 80 x 40 points, and finding
// the cursor's point reads the file again up to the cursor's line, from
// the nearest of a few states of the reader kept by the first pass. The
// file is read in blocks through the DOS services, as the viewer reads it,
// and as the viewer decodes it: the bytes 0x80 to 0xA8 are blanks and the
// text ends at the first Ctrl-D.
//
// Keys: F2 or Esc back to the text, Up, Down, PgUp, PgDn, Home and End move
// the viewer's cursor (and its point on the path), F3 lists the lines not
// followed (scrolled with the same keys, Esc back to the drawing), F4 draws
// the next plane (XY, XZ, YZ). The rapid rate of the time estimate comes
// from LIRVAX_RAPID_RATE (millimetres a minute, 5000 when unset).
#pragma once

#include <cstdint>
#include <vector>

#include "gcode/gcode_reader.h"
#include "viewer/preview_rules.h"

namespace lirvax {

// The key that shows the preview from the text, and goes back (F2).
inline constexpr uint8_t kScanPreview = 0x3C;

// Where the cursor's point is looked for from: the reader as it stood after
// a block of the first pass, and the last move it had made.
inline constexpr size_t kPreviewCheckpoints = 64;
struct PreviewCheckpoint {
  int64_t offset = 0;  // of the next byte to read
  GcodeReader reader;  // its list of lines not followed left empty
  bool moved = false;
  GcodePoint lastEnd;
};

struct PreviewState {
  GcodeSummary summary;  // of the first pass
  GcodePlane plane = GcodePlane::Xy;
  PreviewProjection projection;
  PreviewInk points[kPreviewPointsHigh][kPreviewPointsWide] = {};
  // The same points as bits a row (columns 0-63 in the first word, 64-79
  // in the second): those with any ink and those with a feed's. A move
  // whose box lies wholly on points that already hold its ink cannot
  // change the drawing and is not drawn.
  uint64_t inkedBits[kPreviewPointsHigh][2] = {};
  uint64_t feedBits[kPreviewPointsHigh][2] = {};
  bool skipInked = true;   // false draws every move (tests compare)
  int64_t movesDrawn = 0;  // by the last drawing pass
  int64_t movesSkipped = 0;
  double rapidMmPerMin = kPreviewDefaultRapidMmPerMin;
  int64_t cursorLine = 0;  // the line the cursor's point was found for, 0 none
  bool cursorFound = false;
  GcodePoint cursorPoint;
  // Up to kPreviewCheckpoints, evenly spread over the file, so that moving
  // the cursor reads at most a 64th of it (plus a block).
  std::vector<PreviewCheckpoint> checkpoints;
  bool listing = false;            // the list of lines not followed is shown
  int64_t listTop = 0;             // its first shown entry, from 0
  int64_t passes = 0;              // passes over the file (tests look)
  uint8_t savedScreen[4000] = {};  // the text viewer's screen, given back on leaving
};

extern PreviewState Preview;

void PreviewReset();

// Shows the preview of the file the text viewer holds open until F2 or Esc,
// moving the viewer's position with the cursor keys; gives the viewer's
// screen back as it was when it returns.
void ShowPreview();

}  // namespace lirvax
