// The toolpath preview's decisions as pure functions: which two axes are
// drawn, the scale that fits the path's extents into the drawing's points,
// which cell and which half of it a point falls in, the glyph of a cell,
// the rapid rate taken from the environment and the texts of the status
// rows.
//
// The drawing is the viewer's window of 80 columns by 20 rows; each cell
// holds two points, one above the other (the CP437 half blocks), so the
// points form a grid of 80 by 40 that are about square on a PC screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode_reader.h"

namespace lirvax {

inline constexpr int kPreviewColumns = 80;
inline constexpr int kPreviewRows = 20;
inline constexpr int kPreviewPointsWide = kPreviewColumns;
inline constexpr int kPreviewPointsHigh = kPreviewRows * 2;
inline constexpr int kPreviewStatusRows = 5;  // screen rows 1 to 5; the drawing is on rows 6 to 25

inline constexpr uint8_t kGlyphUpperHalf = 0xDF;
inline constexpr uint8_t kGlyphLowerHalf = 0xDC;
inline constexpr uint8_t kGlyphFullBlock = 0xDB;
inline constexpr uint8_t kGlyphCursorPoint = 0x04;  // a diamond, drawn in inverse

inline constexpr double kPreviewDefaultRapidMmPerMin = 5000;
inline constexpr const char* kPreviewRapidRateVariable = "LIRVAX_RAPID_RATE";

// What a point of the drawing holds; a feed wins over a rapid.
enum class PreviewInk : uint8_t { None = 0, Rapid = 1, Feed = 2 };

// The plane drawn after the given one: G17, G18, G19, then G17 again.
GcodePlane PreviewNextPlane(GcodePlane plane);

// The drawing's axes for a plane (indices of a point: 0 x, 1 y, 2 z):
// across (left to right) and up (bottom to top). G17: X across, Y up;
// G18 (lathe): Z across, X up; G19: Y across, Z up.
struct PreviewAxes {
  int across;
  int up;
};
PreviewAxes PreviewPlaneAxes(GcodePlane plane);

// The plane's name as the status row shows it ("XY", "XZ", "YZ").
const char* PreviewPlaneName(GcodePlane plane);

// Maps millimetres of the plane onto the points of the drawing, with one
// scale for both axes and the path centred.
struct PreviewProjection {
  PreviewAxes axes{0, 1};
  double mmPerPoint = 1;  // the scale: the length one point stands for
  double minAcross = 0;   // the extents' corner
  double minUp = 0;
  double offsetAcross = 0;  // points before the extents' left edge, centring them
  double offsetUp = 0;      // points below the extents' bottom edge
};

// The projection that fits the extents of a plane into the 80 x 40 points:
// the scale is the larger of the two ranges over the points between the
// first and the last (79 and 39), so that both extremes land on points; a
// path of one point (or none) gets a scale of 1 mm.
PreviewProjection PreviewProject(const GcodeExtents& extents, GcodePlane plane);

// The point of the drawing (column 0..79 from the left, row 0..39 from the
// top) a position falls on; false when it falls outside the drawing.
struct PreviewPoint {
  int column = 0;
  int row = 0;
};
bool PreviewPointOf(const PreviewProjection& projection, const GcodePoint& position,
                    PreviewPoint& point);

// The glyph of a cell from its upper and lower points, and its attribute:
// high intensity when either half is a feed, normal when only rapids.
uint8_t PreviewCellGlyph(PreviewInk upper, PreviewInk lower);
uint8_t PreviewCellAttr(PreviewInk upper, PreviewInk lower);

// The rapid rate in millimetres a minute from the program's environment
// entries ("NAME=value"): LIRVAX_RAPID_RATE when it holds a number above 0
// (blanks around it allowed), else the default of 5000.
double PreviewRapidRate(const std::vector<std::string>& environment);

// A figure in the program's units (millimetres, or inches for a program in
// G20) with three decimals ("-12.500"); the value given is in millimetres.
std::string PreviewFormatLength(double mm, GcodeUnits units);
// Minutes as h:mm:ss ("0:01:30"), rounded to the second.
std::string PreviewFormatMinutes(double minutes);

// The status rows above the drawing (each at most 80 characters, in
// CP437): row 1 the plane and the scale, row 2 the extents, row 3 the path
// lengths and the cycle time, row 4 the cursor's line and point, row 5 the
// lines not followed and the keys.
struct PreviewStatusInput {
  const GcodeSummary* summary = nullptr;
  GcodePlane plane = GcodePlane::Xy;
  double mmPerPoint = 1;
  double rapidMmPerMin = kPreviewDefaultRapidMmPerMin;
  int64_t cursorLine = 1;
  bool cursorFound = false;  // a move at or before the cursor's line
  GcodePoint cursorPoint;
};
std::vector<std::string> PreviewStatusTexts(const PreviewStatusInput& in);

// One row of the list of lines not followed: "Ligne 12 : canned cycle G81".
std::string PreviewSkipText(const GcodeSkip& skip);

}  // namespace lirvax
