// The copied part programs read whole: their extents and path lengths
// against a second, plainer method, and against figures pinned here.
//
// The second method takes each move the reader reports and walks it in
// tiny steps of its own (arcs from their centre, angle and radii, in steps
// of at most a thousandth of a radian), summing the steps and taking the
// extents of the points it visits; it checks on the way that every arc
// starts and ends on its circle and turns the way its G-code says. The
// pinned figures are that method's results, so a change in how a line is
// read (an R-word arc's centre, a unit, a plane) shows as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "gcode/gcode_reader.h"
#include "gcode_test_support.h"

namespace lirvax {
namespace {

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(LIRVAX_SOURCE_DIR) + "/tests/gcode/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Coord(const GcodePoint& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

struct Walked {
  double rapid = 0;
  double feed = 0;
  GcodeExtents extents;
};

void Visit(GcodeExtents& e, double x, double y, double z) {
  if (e.empty) {
    e.min = e.max = GcodePoint{x, y, z};
    e.empty = false;
    return;
  }
  e.min = GcodePoint{std::min(e.min.x, x), std::min(e.min.y, y), std::min(e.min.z, z)};
  e.max = GcodePoint{std::max(e.max.x, x), std::max(e.max.y, y), std::max(e.max.z, z)};
}

// Walks one move; adds a failure when an arc is not what it says.
void Walk(const GcodeMove& m, Walked& w) {
  double length = 0;
  Visit(w.extents, m.start.x, m.start.y, m.start.z);
  if (m.motion == GcodeMotion::Rapid || m.motion == GcodeMotion::Feed) {
    length = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y, m.end.z - m.start.z);
    Visit(w.extents, m.end.x, m.end.y, m.end.z);
  } else {
    int a = 0, b = 1, c = 2;
    if (m.plane == GcodePlane::Zx) a = 2, b = 0, c = 1;
    if (m.plane == GcodePlane::Yz) a = 1, b = 2, c = 0;
    const double ca = Coord(m.centre, a), cb = Coord(m.centre, b);
    const double sa = Coord(m.start, a) - ca, sb = Coord(m.start, b) - cb;
    const double ea = Coord(m.end, a) - ca, eb = Coord(m.end, b) - cb;
    EXPECT_NEAR(std::hypot(sa, sb), m.startRadius, 1e-6) << "line " << m.line;
    EXPECT_NEAR(std::hypot(ea, eb), m.endRadius, 1e-6) << "line " << m.line;
    EXPECT_EQ(m.sweep < 0, m.motion == GcodeMotion::ArcClockwise) << "line " << m.line;
    const int steps = std::max(16, static_cast<int>(std::fabs(m.sweep) / 0.001) + 1);
    const double t0 = std::atan2(sb, sa);
    double pa = Coord(m.start, a), pb = Coord(m.start, b), pc = Coord(m.start, c);
    for (int i = 1; i <= steps; ++i) {
      const double f = double(i) / steps;
      const double r = m.startRadius + (m.endRadius - m.startRadius) * f;
      const double qa = ca + r * std::cos(t0 + m.sweep * f);
      const double qb = cb + r * std::sin(t0 + m.sweep * f);
      const double qc = Coord(m.start, c) + (Coord(m.end, c) - Coord(m.start, c)) * f;
      length += std::hypot(qa - pa, qb - pb, qc - pc);
      double p[3];
      p[a] = qa, p[b] = qb, p[c] = qc;
      Visit(w.extents, p[0], p[1], p[2]);
      pa = qa, pb = qb, pc = qc;
    }
    // The walk ends where the program said the arc ends.
    EXPECT_NEAR(pa, Coord(m.end, a), 1e-6) << "line " << m.line;
    EXPECT_NEAR(pb, Coord(m.end, b), 1e-6) << "line " << m.line;
  }
  EXPECT_NEAR(length, m.length, 1e-6 * std::max(1.0, m.length)) << "line " << m.line;
  (m.motion == GcodeMotion::Rapid ? w.rapid : w.feed) += length;
}

struct GoldenCase {
  const char* file;
  int64_t lines;
  int64_t moves;
  int64_t skipped;
  GcodeUnits units;
  GcodePoint min;
  GcodePoint max;
  double rapid;  // mm
  double feed;   // mm
};

// Pinned figures, all in mm, from the walk above: file, lines, moves,
// lines listed, units, extents, rapid and feed lengths. Programs written
// with parameters (3D_Chips, cam, genes-encoder, threading) have their
// moves listed, not followed.
const GoldenCase kGolden[] = {
#include "golden_figures.inc"
};

TEST(GcodeGolden, CopiedProgramsAgreeWithAPlainWalkAndThePinnedFigures) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.file);
    const std::string text = ReadData(c.file);
    ASSERT_FALSE(text.empty());
    const test::Recorded r = test::ReadProgram(text);
    Walked w;
    for (const GcodeMove& m : r.moves) Walk(m, w);
    const GcodeSummary& s = r.summary;
    const double size =
        std::max({1.0, s.extents.max.x - s.extents.min.x, s.extents.max.y - s.extents.min.y,
                  s.extents.max.z - s.extents.min.z});
    // The walk's steps cut corners by at most r (1 - cos 0.0005).
    const double near = 1e-6 * size;
    EXPECT_NEAR(w.rapid, s.rapidLength, 1e-6 * std::max(1.0, s.rapidLength));
    EXPECT_NEAR(w.feed, s.feedLength, 1e-6 * std::max(1.0, s.feedLength));
    EXPECT_NEAR(w.extents.min.x, s.extents.min.x, near);
    EXPECT_NEAR(w.extents.min.y, s.extents.min.y, near);
    EXPECT_NEAR(w.extents.min.z, s.extents.min.z, near);
    EXPECT_NEAR(w.extents.max.x, s.extents.max.x, near);
    EXPECT_NEAR(w.extents.max.y, s.extents.max.y, near);
    EXPECT_NEAR(w.extents.max.z, s.extents.max.z, near);
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.moves, c.moves);
    EXPECT_EQ(s.skippedCount, c.skipped);
    EXPECT_EQ(s.units, c.units);
    EXPECT_NEAR(s.extents.min.x, c.min.x, 1e-3);
    EXPECT_NEAR(s.extents.min.y, c.min.y, 1e-3);
    EXPECT_NEAR(s.extents.min.z, c.min.z, 1e-3);
    EXPECT_NEAR(s.extents.max.x, c.max.x, 1e-3);
    EXPECT_NEAR(s.extents.max.y, c.max.y, 1e-3);
    EXPECT_NEAR(s.extents.max.z, c.max.z, 1e-3);
    EXPECT_NEAR(s.rapidLength, c.rapid, 1e-3);
    EXPECT_NEAR(s.feedLength, c.feed, 1e-3);
  }
}

// A pass told to leave the extents out (a drawing's second pass) leaves
// them empty and reports every other figure and every move exactly as the
// whole pass does.
TEST(GcodeGolden, ExtentsLeftOutChangeNothingElse) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.file);
    const std::string text = ReadData(c.file);
    GcodeOptions without;
    without.extents = false;
    const test::Recorded whole = test::ReadProgram(text);
    const test::Recorded r = test::ReadProgram(text, without);
    EXPECT_TRUE(r.summary.extents.empty);
    EXPECT_EQ(whole.summary.extents.empty, whole.summary.moves == 0);
    const GcodeSummary& a = whole.summary;
    const GcodeSummary& b = r.summary;
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.moves, b.moves);
    EXPECT_EQ(a.rapidLength, b.rapidLength);
    EXPECT_EQ(a.feedLength, b.feedLength);
    EXPECT_EQ(a.rapidMinutes, b.rapidMinutes);
    EXPECT_EQ(a.feedMinutes, b.feedMinutes);
    EXPECT_EQ(a.untimedFeedLength, b.untimedFeedLength);
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.plane, b.plane);
    EXPECT_EQ(a.skippedCount, b.skippedCount);
    EXPECT_EQ(test::SkipsText(whole.skips), test::SkipsText(r.skips));
    ASSERT_EQ(whole.moves.size(), r.moves.size());
    for (size_t i = 0; i < r.moves.size(); ++i) {
      const GcodeMove& m = whole.moves[i];
      const GcodeMove& n = r.moves[i];
      EXPECT_TRUE(m.line == n.line && m.motion == n.motion && m.start.x == n.start.x &&
                  m.start.y == n.start.y && m.start.z == n.start.z && m.end.x == n.end.x &&
                  m.end.y == n.end.y && m.end.z == n.end.z && m.sweep == n.sweep &&
                  m.length == n.length && m.minutes == n.minutes)
          << "move " << i << " of line " << m.line;
    }
  }
}

// A small program measured by hand: a rapid down Y, a plunge, two lines, a
// counter-clockwise arc of radius 97.5 centred at (102.676, -13.035) that
// passes under the centre, lines back and a retract.
TEST(GcodeGolden, SmallProgramMeasuredByHand) {
  const GcodeSummary s = GcodeRead(ReadData("Insulpro.Piping.-.115mm.OD.-.40mm.WT.txt"));
  EXPECT_EQ(s.skippedCount, 0);
  const double radius = std::hypot(96.724, 12.278);
  EXPECT_NEAR(s.extents.min.x, 0, 1e-9);
  EXPECT_NEAR(s.extents.max.x, 199.4, 1e-9);
  EXPECT_NEAR(s.extents.min.y, -13.035 - radius, 1e-3);
  EXPECT_NEAR(s.extents.max.y, 0, 1e-9);
  EXPECT_NEAR(s.extents.min.z, -2, 1e-9);
  EXPECT_NEAR(s.extents.max.z, 5, 1e-9);
  // Rapids: 89.314 down Y, then from Z-2 up to Z5 at the end.
  EXPECT_NEAR(s.rapidLength, 89.314 + 7, 1e-9);
}

}  // namespace
}  // namespace lirvax
