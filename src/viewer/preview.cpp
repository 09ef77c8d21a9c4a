#include "viewer/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gcode/gcode_geometry.h"
#include "platform/dos/process.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "viewer/text_viewer.h"
#include "viewer/viewer_internal.h"

namespace lirvax {

PreviewState Preview;

namespace {

// ShowPreview copies kScreenBytes into savedScreen and back, while the header gives its size as a
// plain number: the two must agree.
static_assert(sizeof Preview.savedScreen == kScreenBytes);

constexpr uint8_t kScanF3 = kScanF1 + 2;
constexpr uint8_t kScanF4 = kScanF1 + 3;
constexpr int kDrawingTopRow = kPreviewStatusRows + 1;  // screen row of the drawing's first row

// The file's bytes in blocks, decoded as the viewer decodes them, fed to a
// reader until the text ends or stop() says so after a block.
constexpr size_t kBlockBytes = 64 * 1024;
char block[kBlockBytes];

// The end is exclusive, so the Ctrl-D itself is never fed. Without one, the end is the size the
// index counted.
int64_t TextEnd() {
  return TextViewer.index.ctrlDOffset >= 0 ? TextViewer.index.ctrlDOffset
                                           : TextViewer.index.sizeBytes;
}

// The bytes 0x80 to 0xA8 as blanks (the viewer shows them as a run of
// blanks). A program is mostly 7-bit text: eight bytes at a time without a
// high bit are passed over whole.
void MapBlanks(char* bytes, size_t count) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & kHighBits) == 0) continue;
    for (size_t j = i; j < i + 8; ++j) {
      const uint8_t b = static_cast<uint8_t>(bytes[j]);
      if (b >= 0x80 && b <= 0xA8) bytes[j] = ' ';
    }
  }
  for (; i < count; ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x80 && b <= 0xA8) bytes[i] = ' ';
  }
}

// Reads from offset to the end of the text; afterBlock(offset) is told
// where each block ended.
template <typename Stop, typename AfterBlock>
void ReadProgram(GcodeReader& reader, int64_t offset, Stop stop, AfterBlock afterBlock) {
  ++Preview.passes;
  DosFile& file = TextViewer.file;
  if (file.fd < 0) return;
  const int64_t end = TextEnd();
  if (DosSeek(file, offset) != kDosOk) return;
  while (offset < end && !stop()) {
    size_t got = 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlockBytes, end - offset));
    if (DosRead(file, block, want, got) != kDosOk || got == 0) break;
    MapBlanks(block, got);
    GcodeFeed(reader, block, got);
    offset += static_cast<int64_t>(got);
    afterBlock(offset);
  }
}
template <typename Stop>
void ReadProgram(GcodeReader& reader, Stop stop) {
  ReadProgram(reader, 0, stop, [](int64_t) {});
}

GcodeOptions ReaderOptions() {
  GcodeOptions options;
  options.rapidMmPerMin = Preview.rapidMmPerMin;
  return options;
}

// The passes after the first have the extents from it.
GcodeOptions FollowingOptions() {
  GcodeOptions options = ReaderOptions();
  options.extents = false;
  return options;
}

// --- The passes -------------------------------------------------------

void Plot(const GcodePoint& position, PreviewInk ink) {
  PreviewPoint p;
  if (!PreviewPointOf(Preview.projection, position, p)) return;
  PreviewInk& cell = Preview.points[p.row][p.column];
  if (ink <= cell) return;
  cell = ink;
  const uint64_t bit = uint64_t{1} << (p.column & 63);
  Preview.inkedBits[p.row][p.column >> 6] |= bit;
  if (ink == PreviewInk::Feed) Preview.feedBits[p.row][p.column >> 6] |= bit;
}

// Bits from..to (inclusive, 0 to 63) of a word; none when to < from.
uint64_t BitRange(int from, int to) {
  if (to < from) return 0;
  const uint64_t upTo = to == 63 ? ~uint64_t{0} : (uint64_t{1} << (to + 1)) - 1;
  return upTo & ~((uint64_t{1} << from) - 1);
}

// Whether every point of the drawing the move could ink already holds its
// ink (any ink for a rapid, a feed's for a feed). The points it can ink
// lie within its box: a line's between its ends, an arc's within its
// circle's square on its plane and between its ends on the third axis.
// The box is widened by a millionth of a point and by a few ulps of its
// coordinates, so that a sample rounded an ulp beyond an end (a line's
// interpolation, an arc's cosine) still falls within it.
bool AlreadyInked(const GcodeMove& move, PreviewInk ink) {
  GcodePoint lo{std::min(move.start.x, move.end.x), std::min(move.start.y, move.end.y),
                std::min(move.start.z, move.end.z)};
  GcodePoint hi{std::max(move.start.x, move.end.x), std::max(move.start.y, move.end.y),
                std::max(move.start.z, move.end.z)};
  if (move.motion == GcodeMotion::ArcClockwise || move.motion == GcodeMotion::ArcCounterClockwise) {
    const GcodeAxes ax = GcodePlaneAxes(move.plane);
    const double r = std::max(move.startRadius, move.endRadius);
    for (const int axis : {ax.a, ax.b}) {
      const double c = GcodeCoord(move.centre, axis);
      GcodeSetCoord(lo, axis, c - r);
      GcodeSetCoord(hi, axis, c + r);
    }
  }
  const PreviewProjection& pr = Preview.projection;
  const double magnitude = std::max(
      {std::fabs(GcodeCoord(lo, pr.axes.across)), std::fabs(GcodeCoord(hi, pr.axes.across)),
       std::fabs(GcodeCoord(lo, pr.axes.up)), std::fabs(GcodeCoord(hi, pr.axes.up))});
  const double slack = 1e-6 + 1e-14 * magnitude / pr.mmPerPoint;
  const double acrossLo =
      pr.offsetAcross + (GcodeCoord(lo, pr.axes.across) - pr.minAcross) / pr.mmPerPoint + 0.5;
  const double acrossHi =
      pr.offsetAcross + (GcodeCoord(hi, pr.axes.across) - pr.minAcross) / pr.mmPerPoint + 0.5;
  const double upLo = pr.offsetUp + (GcodeCoord(lo, pr.axes.up) - pr.minUp) / pr.mmPerPoint + 0.5;
  const double upHi = pr.offsetUp + (GcodeCoord(hi, pr.axes.up) - pr.minUp) / pr.mmPerPoint + 0.5;
  // Beyond a few drawings' size, or not a number: drawn, whatever it holds.
  constexpr double kFar = 4.0 * kPreviewPointsWide;
  if (!(acrossLo > -kFar && acrossHi < kFar && upLo > -kFar && upHi < kFar)) return false;
  const int c0 = std::max(static_cast<int>(std::floor(acrossLo - slack)), 0);
  const int c1 = std::min(static_cast<int>(std::floor(acrossHi + slack)), kPreviewPointsWide - 1);
  const int b0 = std::max(static_cast<int>(std::floor(upLo - slack)), 0);
  const int b1 = std::min(static_cast<int>(std::floor(upHi + slack)), kPreviewPointsHigh - 1);
  if (c0 > c1 || b0 > b1) return true;  // wholly outside the drawing: nothing to ink
  const uint64_t mask0 = BitRange(c0, std::min(c1, 63));
  const uint64_t mask1 = BitRange(std::max(c0, 64) - 64, c1 - 64);
  const auto& bits = ink == PreviewInk::Feed ? Preview.feedBits : Preview.inkedBits;
  for (int fromBottom = b0; fromBottom <= b1; ++fromBottom) {
    const uint64_t* row = bits[kPreviewPointsHigh - 1 - fromBottom];
    if ((row[0] & mask0) != mask0 || (row[1] & mask1) != mask1) return false;
  }
  return true;
}

// A straight piece from a to b, one sample for every point it crosses.
void DrawSegment(const GcodePoint& a, const GcodePoint& b, PreviewInk ink) {
  // The longer of the two distances in the plane, in points, gives the steps, two for each point.
  // At 0.5 mm a point, a piece 10 mm across and 4 mm up spans 20 points and takes 40 steps, thus
  // 41 samples. A piece along the axis not drawn has no span: it takes 0 steps and plots its start
  // alone, as does one whose span is not finite.
  const PreviewAxes axes = Preview.projection.axes;
  const double span = std::fmax(std::fabs(GcodeCoord(b, axes.across) - GcodeCoord(a, axes.across)),
                                std::fabs(GcodeCoord(b, axes.up) - GcodeCoord(a, axes.up))) /
                      Preview.projection.mmPerPoint;
  // The extents hold the whole path, so a piece crosses at most the
  // drawing; the bound keeps a broken figure from running long.
  const int steps =
      std::isfinite(span) ? static_cast<int>(std::fmin(std::ceil(span * 2), 4.0 * 80)) : 0;
  for (int i = 0; i <= steps; ++i) {
    const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
    GcodePoint p;
    p.x = a.x + (b.x - a.x) * t;
    p.y = a.y + (b.y - a.y) * t;
    p.z = a.z + (b.z - a.z) * t;
    Plot(p, ink);
  }
}

void DrawMove(void*, const GcodeMove& move) {
  const PreviewInk ink = move.motion == GcodeMotion::Rapid ? PreviewInk::Rapid : PreviewInk::Feed;
  if (Preview.skipInked && AlreadyInked(move, ink)) {
    ++Preview.movesSkipped;
    return;
  }
  ++Preview.movesDrawn;
  if (move.motion == GcodeMotion::Rapid || move.motion == GcodeMotion::Feed) {
    DrawSegment(move.start, move.end, ink);
    return;
  }
  const int chords = GcodeChordCount(move, Preview.projection.mmPerPoint / 4);
  GcodePoint from = move.start;
  for (int k = 1; k <= chords; ++k) {
    const GcodePoint to = GcodeMovePoint(move, static_cast<double>(k) / chords);
    DrawSegment(from, to, ink);
    from = to;
  }
}

int64_t CursorLine() {
  return TextViewer.position.topLine + TextViewer.position.cursorRow - 1;
}

// The cursor's point: the end of the last move at or before its line.
struct CursorSearch {
  int64_t line = 0;
  bool found = false;
  bool past = false;
  GcodePoint point;
};
void SeeMove(CursorSearch& search, const GcodeMove& move) {
  if (move.line > search.line) {
    search.past = true;
    return;
  }
  search.found = true;
  search.point = move.end;
}

void FinishCursor(const CursorSearch& search) {
  Preview.cursorLine = search.line;
  Preview.cursorFound = search.found;
  Preview.cursorPoint = search.point;
}

// First pass: the figures and the extents, and the checkpoints.
void MeasurePass() {
  static GcodeReader reader;
  static bool moved;
  static GcodePoint lastEnd;
  moved = false;
  Preview.checkpoints.clear();
  Preview.checkpoints.reserve(kPreviewCheckpoints);
  const int64_t blocks =
      (TextEnd() + static_cast<int64_t>(kBlockBytes) - 1) / static_cast<int64_t>(kBlockBytes);
  const int64_t every =
      std::max<int64_t>(1, (blocks + static_cast<int64_t>(kPreviewCheckpoints) - 1) /
                               static_cast<int64_t>(kPreviewCheckpoints));
  int64_t blocksRead = 0;
  GcodeSink sink;
  sink.move = [](void*, const GcodeMove& move) {
    moved = true;
    lastEnd = move.end;
  };
  GcodeStart(reader, ReaderOptions(), sink);
  ReadProgram(
      reader, 0, [] { return false; },
      [&](int64_t offset) {
        if (++blocksRead % every != 0 || Preview.checkpoints.size() >= kPreviewCheckpoints) return;
        PreviewCheckpoint& c = Preview.checkpoints.emplace_back();
        c.offset = offset;
        c.reader = reader;
        c.reader.summary.skipped = {};
        c.reader.sink = GcodeSink{};
        c.moved = moved;
        c.lastEnd = lastEnd;
      });
  GcodeFinish(reader);
  Preview.summary = reader.summary;
}

// Second pass: the drawing of the plane, and the cursor's point on the way.
void DrawPass() {
  static GcodeReader reader;
  static CursorSearch search;
  search = CursorSearch{CursorLine()};
  Preview.projection = PreviewProject(Preview.summary.extents, Preview.plane);
  std::memset(Preview.points, 0, sizeof Preview.points);
  std::memset(Preview.inkedBits, 0, sizeof Preview.inkedBits);
  std::memset(Preview.feedBits, 0, sizeof Preview.feedBits);
  Preview.movesDrawn = 0;
  Preview.movesSkipped = 0;
  GcodeSink sink;
  sink.move = [](void*, const GcodeMove& move) {
    SeeMove(search, move);
    DrawMove(nullptr, move);
  };
  GcodeStart(reader, FollowingOptions(), sink);
  ReadProgram(reader, [] { return false; });
  GcodeFinish(reader);
  FinishCursor(search);
}

// The cursor's point again, reading only up to its line.
void CursorPass() {
  static GcodeReader reader;
  static CursorSearch search;
  search = CursorSearch{CursorLine()};
  GcodeSink sink;
  sink.move = [](void*, const GcodeMove& move) { SeeMove(search, move); };
  // From the last checkpoint before the cursor's line: the moves of that
  // line are still to come there.
  int64_t offset = 0;
  GcodeStart(reader, FollowingOptions(), sink);
  for (const PreviewCheckpoint& c : Preview.checkpoints) {
    if (c.reader.lineNumber >= search.line) break;
    offset = c.offset;
    reader = c.reader;
    reader.sink = sink;
    reader.options = FollowingOptions();
    search.found = c.moved;
    search.point = c.lastEnd;
  }
  ReadProgram(
      reader, offset, [] { return search.past || reader.lineNumber >= search.line; },
      [](int64_t) {});
  if (!search.past && reader.lineNumber < search.line) GcodeFinish(reader);
  FinishCursor(search);
}

// --- The screen -------------------------------------------------------

void PutCell(int column, int row, uint8_t glyph, uint8_t attr) {
  // Column and row count from 1 and must lie on the screen. A cell is two bytes, glyph then
  // attribute: with 80 columns, column 3 of row 2 starts at byte (80 + 2) * 2 = 164.
  uint8_t* cell = ScreenMemory() + ((row - 1) * kScreenColumns + (column - 1)) * 2;
  cell[0] = glyph;
  cell[1] = attr;
}

// A row of text from column 1, cut at the row's end, blanks after it.
void PutRow(int row, std::string_view text, uint8_t attr = 0x07) {
  for (int c = 1; c <= kScreenColumns; ++c) {
    const size_t i = static_cast<size_t>(c - 1);
    PutCell(c, row, i < text.size() ? static_cast<uint8_t>(text[i]) : ' ', attr);
  }
}

void DrawStatusRows() {
  PreviewStatusInput in;
  in.summary = &Preview.summary;
  in.plane = Preview.plane;
  in.mmPerPoint = Preview.projection.mmPerPoint;
  in.rapidMmPerMin = Preview.rapidMmPerMin;
  in.cursorLine = Preview.cursorLine;
  in.cursorFound = Preview.cursorFound;
  in.cursorPoint = Preview.cursorPoint;
  // The loop below relies on at least kPreviewStatusRows texts coming back.
  const std::vector<std::string> rows = PreviewStatusTexts(in);
  for (int r = 0; r < kPreviewStatusRows; ++r) PutRow(r + 1, rows[static_cast<size_t>(r)]);
}

void DrawDrawing() {
  for (int r = 0; r < kPreviewRows; ++r) {
    for (int c = 0; c < kPreviewColumns; ++c) {
      // One screen row shows two rows of points: r = 3 takes rows 6 and 7.
      const PreviewInk upper = Preview.points[2 * r][c];
      const PreviewInk lower = Preview.points[2 * r + 1][c];
      PutCell(c + 1, kDrawingTopRow + r, PreviewCellGlyph(upper, lower),
              PreviewCellAttr(upper, lower));
    }
  }
  // Drawn last, over the path. The mark fills a whole cell, so points in rows 6 and 7 both put it
  // on drawing row 3.
  PreviewPoint p;
  if (Preview.cursorFound && PreviewPointOf(Preview.projection, Preview.cursorPoint, p))
    PutCell(p.column + 1, kDrawingTopRow + p.row / 2, kGlyphCursorPoint, 0x70);
}

// The kept entries of the list of lines not followed, and a last row that
// counts those not kept.
int64_t ListLength() {
  const GcodeSummary& s = Preview.summary;
  const int64_t kept = static_cast<int64_t>(s.skipped.size());
  // With 200 entries kept out of 350 the length is 201; with all of them kept there is no extra
  // row.
  return kept + (s.skippedCount > kept ? 1 : 0);
}

void DrawList() {
  const GcodeSummary& s = Preview.summary;
  const int64_t kept = static_cast<int64_t>(s.skipped.size());
  for (int r = 0; r < kPreviewRows; ++r) {
    const int64_t i = Preview.listTop + r;
    std::string text;
    if (i < kept) {
      text = PreviewSkipText(s.skipped[static_cast<size_t>(i)]);
    } else if (i == kept && s.skippedCount > kept) {
      text = "... et " + std::to_string(s.skippedCount - kept) + " autres lignes";
    } else if (i == 0) {
      text = "Toutes les lignes sont suivies";
    }
    PutRow(kDrawingTopRow + r, text, r == 0 ? 0x0F : 0x07);
  }
}

void Draw() {
  DrawStatusRows();
  if (Preview.listing)
    DrawList();
  else
    DrawDrawing();
  // The cells were written straight into screen memory, so the screen is told once, after the last
  // of them.
  ScreenTouched();
}

// The list's top moved by a key and kept within the list.
int64_t ListMove(int64_t top, uint8_t scan) {
  // Never below 0, so the bounds of the clamp stay in order even for an empty list. With 201
  // entries and 20 rows, End gives 200 - 19 = 181; a shorter list gives a negative top, brought
  // back to 0.
  const int64_t last = std::max<int64_t>(ListLength() - 1, 0);
  switch (scan) {
    case kScanHome:
      top = 0;
      break;
    case kScanUp:
      --top;
      break;
    case kScanPgUp:
      top -= kPreviewRows;
      break;
    case kScanDown:
      ++top;
      break;
    case kScanPgDn:
      top += kPreviewRows;
      break;
    case kScanEnd:
      top = last - (kPreviewRows - 1);
      break;
    default:
      break;
  }
  return std::clamp<int64_t>(top, 0, last);
}

bool IsCursorKey(uint8_t scan) {
  return scan == kScanHome || scan == kScanUp || scan == kScanPgUp || scan == kScanEnd ||
         scan == kScanDown || scan == kScanPgDn;
}

}  // namespace

void PreviewReset() {
  Preview.summary = GcodeSummary{};
  Preview.plane = GcodePlane::Xy;
  Preview.projection = PreviewProjection{};
  std::memset(Preview.points, 0, sizeof Preview.points);
  std::memset(Preview.inkedBits, 0, sizeof Preview.inkedBits);
  std::memset(Preview.feedBits, 0, sizeof Preview.feedBits);
  Preview.skipInked = true;
  Preview.movesDrawn = 0;
  Preview.movesSkipped = 0;
  Preview.rapidMmPerMin = kPreviewDefaultRapidMmPerMin;
  Preview.cursorLine = 0;
  Preview.cursorFound = false;
  Preview.cursorPoint = GcodePoint{};
  Preview.checkpoints.clear();
  Preview.listing = false;
  Preview.listTop = 0;
  Preview.passes = 0;
}

void ShowPreview() {
  std::memcpy(Preview.savedScreen, ScreenMemory(), kScreenBytes);
  Preview.rapidMmPerMin = PreviewRapidRate(HostEnvironment());
  Preview.listing = false;
  Preview.listTop = 0;
  MeasurePass();
  // Drawing starts in the plane the first pass reported, so this must come before DrawPass.
  Preview.plane = Preview.summary.plane;
  DrawPass();
  for (;;) {
    Draw();
    const ViewerCommand command = ViewerReadCommand();
    if (Preview.listing) {
      if (command.quit) Preview.listing = false;
      if (command.move) Preview.listTop = ListMove(Preview.listTop, command.scan);
      // While the list is shown, quit only closes it and the preview key does not leave.
      continue;
    }
    if (command.quit || (command.move && command.scan == kScanPreview)) break;
    if (!command.move) continue;
    if (command.scan == kScanF3) {
      Preview.listing = true;
      Preview.listTop = 0;
    } else if (command.scan == kScanF4) {
      Preview.plane = PreviewNextPlane(Preview.plane);
      DrawPass();
    } else if (IsCursorKey(command.scan)) {
      TextViewer.position =
          TextNormalize(TextApplyKey(TextViewer.position, command.scan, TextViewer.lineCount),
                        TextViewer.lineCount);
      // A key that leaves the cursor on its line, as Up does on the first one, costs no reading.
      if (CursorLine() != Preview.cursorLine) CursorPass();
    }
  }
  std::memcpy(ScreenMemory(), Preview.savedScreen, kScreenBytes);
  ScreenTouched();
}

}  // namespace lirvax
