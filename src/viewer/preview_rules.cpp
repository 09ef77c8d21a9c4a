/*
 * Turns toolpath figures into what the preview shows, without drawing anything or keeping any
 * changing state. PreviewProject must run first for a path and a plane; PreviewPointOf then uses
 * its result to place each position, and the glyph and attribute functions turn each pair of
 * stacked points into one character cell. The status texts take the scale and rapid rate from
 * their caller and share the length formatter, so figures on different rows agree in unit and
 * decimals. Strings shown to the operator are French, in CP437 bytes.
 */
#include "viewer/preview_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gcode/gcode_geometry.h"

namespace lirvax {

namespace {

constexpr double kMmPerInch = 25.4;

const char* UnitName(GcodeUnits units) {
  return units == GcodeUnits::Inches ? "in" : "mm";
}

// The format must consume exactly one double. Text beyond 63 characters is cut by snprintf, which
// still ends it with a null.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Why a line is not followed, in the operator's language.
const char* ProblemText(GcodeProblem problem) {
  switch (problem) {
    case GcodeProblem::CannedCycle:
      return "cycle fixe";
    case GcodeProblem::Threading:
      return "filetage";
    case GcodeProblem::Subprogram:
      return "sous-programme ou saut";
    case GcodeProblem::Macro:
      return "variable ou expression";
    case GcodeProblem::WorkOffset:
      // The literal is split because a hex escape takes every hex digit that follows: an unsplit
      // \x82 would swallow the "ca" of "calage". The same holds before the "f" below.
      return "d\x82"
             "calage d'origine";
    case GcodeProblem::ReferenceReturn:
      return "retour au point de r\x82"
             "f\x82"
             "rence";
    case GcodeProblem::UnknownGcode:
      return "code G inconnu";
    case GcodeProblem::LetterWithoutNumber:
      return "lettre sans nombre";
    case GcodeProblem::NumberWithoutLetter:
      return "nombre sans lettre";
    case GcodeProblem::BadByte:
      return "caract\x8Are interdit";
    case GcodeProblem::LineTooLong:
      return "ligne trop longue";
    case GcodeProblem::NumberOutOfRange:
      return "nombre hors limites";
    case GcodeProblem::RepeatedWord:
      return "mot r\x82p\x82t\x82";
    case GcodeProblem::ModalConflict:
      return "deux mots d'un m\x88me groupe";
    case GcodeProblem::ArcWithoutCentre:
      return "arc sans centre";
    case GcodeProblem::ArcEndOffCircle:
      return "fin d'arc hors du cercle";
    case GcodeProblem::ArcRadiusTooSmall:
      return "rayon d'arc trop petit";
    case GcodeProblem::AxisWordsWithoutMotion:
      return "axes sans mode de d\x82placement";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new enumerator has no case.
  return "";
}

}  // namespace

GcodePlane PreviewNextPlane(GcodePlane plane) {
  switch (plane) {
    case GcodePlane::Xy:
      return GcodePlane::Zx;
    case GcodePlane::Zx:
      return GcodePlane::Yz;
    case GcodePlane::Yz:
      return GcodePlane::Xy;
  }
  return GcodePlane::Xy;
}

PreviewAxes PreviewPlaneAxes(GcodePlane plane) {
  const GcodeAxes axes = GcodePlaneAxes(plane);
  return PreviewAxes{axes.a, axes.b};
}

const char* PreviewPlaneName(GcodePlane plane) {
  return GcodePlaneName(plane);
}

PreviewProjection PreviewProject(const GcodeExtents& extents, GcodePlane plane) {
  PreviewProjection p;
  p.axes = PreviewPlaneAxes(plane);
  // Without a path only the axes are set; the scale stays at 1, so later divisions by it are
  // sound.
  if (extents.empty) return p;
  p.minAcross = GcodeCoord(extents.min, p.axes.across);
  p.minUp = GcodeCoord(extents.min, p.axes.up);
  const double across = GcodeCoord(extents.max, p.axes.across) - p.minAcross;
  const double up = GcodeCoord(extents.max, p.axes.up) - p.minUp;
  // Taking the larger ratio makes the tighter direction decide. Ranges of 158 by 39 mm give 158/79
  // = 2 and 39/39 = 1, so the scale is 2 mm a point.
  const double scale = std::fmax(across / (kPreviewPointsWide - 1), up / (kPreviewPointsHigh - 1));
  p.mmPerPoint = scale > 0 ? scale : 1;
  // Half of the unused points goes on each side. In the 158 by 39 mm case, across leaves 0 and up
  // leaves (39 - 19.5) / 2 = 9.75.
  p.offsetAcross = ((kPreviewPointsWide - 1) - across / p.mmPerPoint) / 2;
  p.offsetUp = ((kPreviewPointsHigh - 1) - up / p.mmPerPoint) / 2;
  return p;
}

bool PreviewPointOf(const PreviewProjection& projection, const GcodePoint& position,
                    PreviewPoint& point) {
  const double across =
      projection.offsetAcross +
      (GcodeCoord(position, projection.axes.across) - projection.minAcross) / projection.mmPerPoint;
  const double up =
      projection.offsetUp +
      (GcodeCoord(position, projection.axes.up) - projection.minUp) / projection.mmPerPoint;
  // Rounds to the nearest point, halves upward: 9.75 becomes 10.
  const double column = std::floor(across + 0.5);
  const double fromBottom = std::floor(up + 0.5);
  // Tested on the doubles, before the casts, because converting a NaN or an out-of-range double to
  // int is undefined. On false, point is left as it was.
  if (!(column >= 0 && column < kPreviewPointsWide && fromBottom >= 0 &&
        fromBottom < kPreviewPointsHigh))
    return false;  // also a NaN
  point.column = static_cast<int>(column);
  // Rows count from the top while heights count from the bottom, so height 10 becomes row 29.
  point.row = kPreviewPointsHigh - 1 - static_cast<int>(fromBottom);
  return true;
}

uint8_t PreviewCellGlyph(PreviewInk upper, PreviewInk lower) {
  const bool top = upper != PreviewInk::None;
  const bool bottom = lower != PreviewInk::None;
  if (top && bottom) return kGlyphFullBlock;
  if (top) return kGlyphUpperHalf;
  if (bottom) return kGlyphLowerHalf;
  return ' ';
}

// A cell has a single attribute for both halves, so a rapid sharing its cell with a feed shows
// bright too.
uint8_t PreviewCellAttr(PreviewInk upper, PreviewInk lower) {
  return upper == PreviewInk::Feed || lower == PreviewInk::Feed ? 0x0F : 0x07;
}

double PreviewRapidRate(const std::vector<std::string>& environment) {
  // The "=" belongs to the prefix, so a longer variable name that starts the same way does not
  // match.
  const std::string prefix = std::string(kPreviewRapidRateVariable) + "=";
  for (const std::string& entry : environment) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const char* text = entry.c_str() + prefix.size();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The first matching entry decides: if its value is unusable the default is returned and later
    // entries are not looked at.
    if (end == text) return kPreviewDefaultRapidMmPerMin;
    while (*end == ' ' || *end == '\t') ++end;
    // strtod also accepts "inf" and "nan", hence the finite test and the negated comparison. "1200
    // " gives 1200, "1200mm" gives the default.
    if (*end != '\0' || !(value > 0) || !std::isfinite(value)) return kPreviewDefaultRapidMmPerMin;
    return value;
  }
  return kPreviewDefaultRapidMmPerMin;
}

std::string PreviewFormatLength(double mm, GcodeUnits units) {
  // Converted first, so the threshold below applies to the figure as printed: -0.01 mm in inches
  // is about -0.0004 and shows as 0.000.
  const double value = units == GcodeUnits::Inches ? mm / kMmPerInch : mm;
  // A rounding to -0.000 shows as 0.000.
  const double shown = std::fabs(value) < 0.0005 ? 0.0 : value;
  return Printed("%.3f", shown);
}

std::string PreviewFormatMinutes(double minutes) {
  return GcodeTimeText(minutes);
}

std::vector<std::string> PreviewStatusTexts(const PreviewStatusInput& in) {
  // Stands in for a null summary, so the rows below need no null checks.
  static const GcodeSummary kNothing;
  const GcodeSummary& s = in.summary != nullptr ? *in.summary : kNothing;
  const GcodeUnits units = s.units;
  const char* unit = UnitName(units);
  const PreviewAxes axes = PreviewPlaneAxes(in.plane);
  static constexpr char kAxisLetter[] = {'X', 'Y', 'Z'};
  std::vector<std::string> rows(kPreviewStatusRows);

  // Row 1: the plane, its axes on the drawing, the scale, the rapid rate.
  rows[0] = std::string("Plan ") + PreviewPlaneName(in.plane) + " : " + kAxisLetter[axes.across] +
            " \x1A " + kAxisLetter[axes.up] +
            " \x18   1 point = " + PreviewFormatLength(in.mmPerPoint, units) + " " + unit +
            "   rapides " + Printed("%.0f", in.rapidMmPerMin) + " mm/min";

  // Row 2: the extents.
  if (s.extents.empty) {
    rows[1] = "Aucun d\x82placement";
  } else {
    for (int axis = 0; axis < 3; ++axis) {
      rows[1] += std::string(axis == 0 ? "" : "  ") + kAxisLetter[axis] + " " +
                 PreviewFormatLength(GcodeCoord(s.extents.min, axis), units) + " \x85 " +
                 PreviewFormatLength(GcodeCoord(s.extents.max, axis), units);
    }
    rows[1] += std::string(" ") + unit;
  }

  // Row 3: the lengths and the time.
  rows[2] = "Rapides " + PreviewFormatLength(s.rapidLength, units) + " " + unit + "  Travail " +
            PreviewFormatLength(s.feedLength, units) + " " + unit + "  Temps " +
            PreviewFormatMinutes(s.rapidMinutes + s.feedMinutes);
  // Feed length without a feed rate is listed as a length beside the time instead of as minutes.
  if (s.untimedFeedLength > 0)
    rows[2] += " + " + PreviewFormatLength(s.untimedFeedLength, units) + " sans avance";

  // Row 4: the cursor's line and its point.
  rows[3] = "Ligne " + std::to_string(in.cursorLine) + " : ";
  if (in.cursorFound) {
    for (int axis = 0; axis < 3; ++axis)
      rows[3] += std::string(axis == 0 ? "" : " ") + kAxisLetter[axis] +
                 PreviewFormatLength(GcodeCoord(in.cursorPoint, axis), units);
    rows[3] += "  (\x04)";
  } else {
    rows[3] += "avant le premier d\x82placement";
  }

  // Row 5: the lines not followed and the keys.
  rows[4] = "Non suivies : " + std::to_string(s.skippedCount) +
            "   F3 liste  F4 plan  F2 ou <Ech.> texte";
  // One byte is one CP437 character, so cutting by size cuts by column. Shorter rows are not
  // padded.
  for (std::string& row : rows)
    if (row.size() > static_cast<size_t>(kPreviewColumns)) row.resize(kPreviewColumns);
  return rows;
}

std::string PreviewSkipText(const GcodeSkip& skip) {
  std::string text = "Ligne " + std::to_string(skip.line) + " : " + ProblemText(skip.problem);
  if (skip.word[0] != '\0') text += std::string(" ") + skip.word;
  return text;
}

}  // namespace lirvax
