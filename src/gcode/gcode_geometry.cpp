#include "gcode/gcode_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvax {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Below this a radius or a chord is a point (mm).
constexpr double kTinyMm = 1e-9;

// The angle from `from` to `to` (both within -2 pi to 2 pi) going the
// arc's way, in [0, 2 pi).
double AngleAlong(double from, double to, bool clockwise) {
  double d = clockwise ? from - to : to - from;
  while (d < 0) d += kTwoPi;
  while (d >= kTwoPi) d -= kTwoPi;
  return d;
}

double Length(double a, double b) {
  return std::sqrt(a * a + b * b);
}

bool IsArc(const GcodeMove& move) {
  return move.motion == GcodeMotion::ArcClockwise ||
         move.motion == GcodeMotion::ArcCounterClockwise;
}

}  // namespace

bool GcodeRadiiAgree(double startRadius, double endRadius) {
  const double d = std::fabs(startRadius - endRadius);
  if (d > 0.5) return false;
  return d <= 0.005 || d <= 0.001 * startRadius;
}

bool GcodeArcFromCentre(GcodeMove& move, double ca, double cb, int turns, GcodeProblem& problem) {
  const GcodeAxes ax = GcodePlaneAxes(move.plane);
  const double sa = GcodeCoord(move.start, ax.a), sb = GcodeCoord(move.start, ax.b);
  const double ea = GcodeCoord(move.end, ax.a), eb = GcodeCoord(move.end, ax.b);
  const double r0 = Length(sa - ca, sb - cb);
  const double r1 = Length(ea - ca, eb - cb);
  if (r0 < kTinyMm || r1 < kTinyMm) {
    problem = GcodeProblem::ArcWithoutCentre;
    return false;
  }
  if (!GcodeRadiiAgree(r0, r1)) {
    problem = GcodeProblem::ArcEndOffCircle;
    return false;
  }
  const bool clockwise = move.motion == GcodeMotion::ArcClockwise;
  const double t0 = std::atan2(sb - cb, sa - ca);
  const double t1 = std::atan2(eb - cb, ea - ca);
  double sweep = AngleAlong(t0, t1, clockwise);
  // End on the start: a full circle (the chord, not the angle, decides, so
  // that rounding in atan2 cannot make a full circle a tiny arc).
  if (Length(ea - sa, eb - sb) < kTinyMm) sweep = kTwoPi;
  sweep += kTwoPi * (std::max(turns, 1) - 1);
  move.centre = move.start;
  GcodeSetCoord(move.centre, ax.a, ca);
  GcodeSetCoord(move.centre, ax.b, cb);
  move.startRadius = r0;
  move.endRadius = r1;
  move.startAngle = t0;
  move.sweep = clockwise ? -sweep : sweep;
  const double along = 0.5 * (r0 + r1) * sweep;
  const double rise = GcodeCoord(move.end, ax.c) - GcodeCoord(move.start, ax.c);
  move.length = Length(along, rise);
  return true;
}

bool GcodeArcFromRadius(GcodeMove& move, double radius, int turns, GcodeProblem& problem) {
  const GcodeAxes ax = GcodePlaneAxes(move.plane);
  const double sa = GcodeCoord(move.start, ax.a), sb = GcodeCoord(move.start, ax.b);
  const double ea = GcodeCoord(move.end, ax.a), eb = GcodeCoord(move.end, ax.b);
  const double da = ea - sa, db = eb - sb;
  const double chord = Length(da, db);
  const double r = std::fabs(radius);
  if (chord < kTinyMm || r < kTinyMm) {
    // A radius cannot place the centre of a full circle.
    problem = GcodeProblem::ArcWithoutCentre;
    return false;
  }
  const double half = 0.5 * chord;
  double h = 0;
  if (half > r) {
    if (!GcodeRadiiAgree(half, r)) {
      problem = GcodeProblem::ArcRadiusTooSmall;
      return false;
    }
  } else {
    h = std::sqrt(r * r - half * half);
  }
  // Counter-clockwise up to a half circle, the centre lies left of the
  // chord from start to end; clockwise or larger arcs flip the side.
  const bool clockwise = move.motion == GcodeMotion::ArcClockwise;
  const double side = (clockwise ? -1.0 : 1.0) * (radius > 0 ? 1.0 : -1.0);
  const double ca = sa + 0.5 * da - side * h * db / chord;
  const double cb = sb + 0.5 * db + side * h * da / chord;
  return GcodeArcFromCentre(move, ca, cb, turns, problem);
}

void GcodeExtendArcExtents(GcodeExtents& extents, const GcodeMove& move) {
  const GcodeAxes ax = GcodePlaneAxes(move.plane);
  const double ca = GcodeCoord(move.centre, ax.a), cb = GcodeCoord(move.centre, ax.b);
  const double sc = GcodeCoord(move.start, ax.c), ec = GcodeCoord(move.end, ax.c);
  const double total = std::fabs(move.sweep);
  const bool clockwise = move.sweep < 0;
  // The arc's extremes in the plane lie where it crosses the axes through
  // its centre: angles 0, pi/2, pi and 3 pi/2.
  constexpr double kCos[4] = {1, 0, -1, 0};
  constexpr double kSin[4] = {0, 1, 0, -1};
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double along = AngleAlong(move.startAngle, quarter * (std::numbers::pi / 2), clockwise);
    if (along > total) continue;
    const double t = along / total;
    const double r = move.startRadius + (move.endRadius - move.startRadius) * t;
    GcodePoint p;
    GcodeSetCoord(p, ax.a, ca + r * kCos[quarter]);
    GcodeSetCoord(p, ax.b, cb + r * kSin[quarter]);
    GcodeSetCoord(p, ax.c, sc + (ec - sc) * t);
    GcodeIncludePoint(extents, p);
  }
}

GcodePoint GcodeMovePoint(const GcodeMove& move, double t) {
  GcodePoint p;
  if (!IsArc(move)) {
    p.x = move.start.x + (move.end.x - move.start.x) * t;
    p.y = move.start.y + (move.end.y - move.start.y) * t;
    p.z = move.start.z + (move.end.z - move.start.z) * t;
    return p;
  }
  if (t >= 1) return move.end;
  const GcodeAxes ax = GcodePlaneAxes(move.plane);
  const double ca = GcodeCoord(move.centre, ax.a), cb = GcodeCoord(move.centre, ax.b);
  const double angle = move.startAngle + move.sweep * t;
  const double r = move.startRadius + (move.endRadius - move.startRadius) * t;
  const double sc = GcodeCoord(move.start, ax.c);
  GcodeSetCoord(p, ax.a, ca + r * std::cos(angle));
  GcodeSetCoord(p, ax.b, cb + r * std::sin(angle));
  GcodeSetCoord(p, ax.c, sc + (GcodeCoord(move.end, ax.c) - sc) * t);
  return p;
}

int GcodeChordCount(const GcodeMove& move, double maxErrorMm) {
  if (!IsArc(move)) return 1;
  constexpr int kMost = 1 << 20;
  const double r = std::max(move.startRadius, move.endRadius);
  const double total = std::fabs(move.sweep);
  // A chord spanning angle 2a strays r (1 - cos a) from its arc.
  double step = std::numbers::pi / 2;
  if (maxErrorMm > 0 && maxErrorMm < r) step = std::min(step, 2 * std::acos(1 - maxErrorMm / r));
  const double n = std::ceil(total / step);
  if (!(n < kMost)) return kMost;
  return std::max(1, static_cast<int>(n));
}

}  // namespace lirvax
