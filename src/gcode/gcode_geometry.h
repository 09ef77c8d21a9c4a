// Arc geometry of the G-code reader: the arc of a move from its centre or
// its radius, the extents of a move, points and chords along it.
#pragma once

#include "gcode/gcode_reader.h"

namespace lirvax {

// The plane's axes as indices of a point (0 x, 1 y, 2 z): a and b span the
// plane, counter-clockwise from a to b seen from c's positive side.
struct GcodeAxes {
  int a;
  int b;
  int c;
};

inline GcodeAxes GcodePlaneAxes(GcodePlane plane) {
  switch (plane) {
    case GcodePlane::Xy:
      return {0, 1, 2};
    case GcodePlane::Zx:
      return {2, 0, 1};
    case GcodePlane::Yz:
      return {1, 2, 0};
  }
  return {0, 1, 2};
}

// The plane as its two axes are named: G17 XY, G18 XZ, G19 YZ.
inline const char* GcodePlaneName(GcodePlane plane) {
  switch (plane) {
    case GcodePlane::Xy:
      return "XY";
    case GcodePlane::Zx:
      return "XZ";
    case GcodePlane::Yz:
      return "YZ";
  }
  return "XY";
}

inline double GcodeCoord(const GcodePoint& point, int axis) {
  return axis == 0 ? point.x : axis == 1 ? point.y : point.z;
}

inline void GcodeSetCoord(GcodePoint& point, int axis, double value) {
  (axis == 0 ? point.x : axis == 1 ? point.y : point.z) = value;
}

// The largest difference between the start and end radii of an arc that is
// still followed, as the standard allows: 0.5 mm, or 0.005 mm and 0.1 % of
// the radius.
bool GcodeRadiiAgree(double startRadius, double endRadius);

// Completes an arc move whose start, end, plane and motion are set, from
// the centre's coordinates in the plane (ca, cb) and the turns (1 or more).
// Sets centre, radii, sweep and length; false, with the problem, when the
// arc cannot be followed.
bool GcodeArcFromCentre(GcodeMove& move, double ca, double cb, int turns, GcodeProblem& problem);

// The same from a radius: positive for an arc up to a half circle, negative
// for a larger one.
bool GcodeArcFromRadius(GcodeMove& move, double radius, int turns, GcodeProblem& problem);

inline void GcodeIncludePoint(GcodeExtents& extents, const GcodePoint& p) {
  if (extents.empty) {
    extents.min = p;
    extents.max = p;
    extents.empty = false;
    return;
  }
  extents.min.x = p.x < extents.min.x ? p.x : extents.min.x;
  extents.min.y = p.y < extents.min.y ? p.y : extents.min.y;
  extents.min.z = p.z < extents.min.z ? p.z : extents.min.z;
  extents.max.x = p.x > extents.max.x ? p.x : extents.max.x;
  extents.max.y = p.y > extents.max.y ? p.y : extents.max.y;
  extents.max.z = p.z > extents.max.z ? p.z : extents.max.z;
}

// Extends the extents with the points where an arc crosses the plane's
// axes through its centre.
void GcodeExtendArcExtents(GcodeExtents& extents, const GcodeMove& move);

// Extends the extents with the move: its end points and, for an arc, its
// extremes.
inline void GcodeExtendExtents(GcodeExtents& extents, const GcodeMove& move) {
  GcodeIncludePoint(extents, move.start);
  GcodeIncludePoint(extents, move.end);
  if (move.motion == GcodeMotion::ArcClockwise || move.motion == GcodeMotion::ArcCounterClockwise)
    GcodeExtendArcExtents(extents, move);
}

}  // namespace lirvax
