/*
 * Tests the G-code reader on short programs, comparing the moves, lengths, extents, times and
 * listed lines it gives with figures worked out by hand; a last test feeds it random bytes. The
 * larger tests run a table of cases through one loop, and SCOPED_TRACE names the row that failed.
 * A program is read either in one call, by ReadProgram or GcodeRead, or through GcodeStart,
 * GcodeFeed and GcodeFinish in that order, where a piece may end anywhere in a line. Expected
 * positions and lengths are in millimetres whatever units the program uses, and the tool starts at
 * the origin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "gcode/gcode_reader.h"
#include "gcode_test_support.h"

namespace lirvax {
namespace {

using test::ReadProgram;
using test::Recorded;
using test::SkipsText;

constexpr double kPi = std::numbers::pi;
// Fits straight moves and sums of a few of them, where rounding is the one source of error. The
// arc test allows more.
constexpr double kTolerance = 1e-9;

// ---- Words, modes and straight moves ----------------------------------

struct LinearCase {
  const char* name;
  std::string program;
  GcodePoint end;  // where the last move ends
  // Rapid and feed are path lengths summed over the whole program, not those of its last move.
  double rapid;
  double feed;
  // At least 1 in each row, because the loop reads the last move.
  int moves;
  bool blockDelete = false;
};

// Rows whose figures need working out: "signs and points" goes 0, -0.5, 2, 3.25, so 0.5 + 2.5 +
// 1.25. In "lathe diameter mode" X20 under G7 is a diameter, so X goes to 10 with Z to -3; after
// G8 the same X20 is a radius and X goes 10 further. In "units change between moves" the first X1
// is 1 mm and the second 25.4 mm, 25.4 in total.
TEST(GcodeReader, WordsAndModesOfStraightMoves) {
  const LinearCase cases[] = {
      {"rapid", "G0 X10\n", {10, 0, 0}, 10, 0, 1},
      {"motion is modal", "G1 X10 F100\nY10\n", {10, 10, 0}, 0, 20, 2},
      {"incremental", "G91 G1 X5\nX5 Y-2\n", {10, -2, 0}, 0, 5 + std::hypot(5, 2), 2},
      {"absolute again", "G91 G0 X5\nG90 X1\n", {1, 0, 0}, 9, 0, 2},
      {"inches", "G20 G0 X1\n", {25.4, 0, 0}, 25.4, 0, 1},
      {"units change between moves", "G0 X1\nG20\nX1\n", {25.4, 0, 0}, 25.4, 0, 2},
      {"lower case", "g0 x3 y4\n", {3, 4, 0}, 5, 0, 1},
      {"blanks between letter and number", "G 0 X 3 Y\t4\n", {3, 4, 0}, 5, 0, 1},
      {"no blanks", "G0X3Y4Z-12\n", {3, 4, -12}, 13, 0, 1},
      {"comments", "G0 X3 (Y9) Y4 ; Z7\n", {3, 4, 0}, 5, 0, 1},
      {"a comment left open", "G0 X3 (Y9 Y4\n", {3, 0, 0}, 3, 0, 1},
      {"percent lines", "%\nG0 X1\n%\n", {1, 0, 0}, 1, 0, 1},
      {"percent with text", "%1234 G0 X9\nG0 X1\n", {1, 0, 0}, 1, 0, 1},
      {"block delete switch off", "/G0 X1\n", {1, 0, 0}, 1, 0, 1},
      {"block delete switch on", "G0 X2\n/G0 X1\n", {2, 0, 0}, 2, 0, 1, true},
      {"block numbers", "N10 G0 X1\nN20 X2\n", {2, 0, 0}, 2, 0, 2},
      {"program number", "O1234\nG0 X1\n", {1, 0, 0}, 1, 0, 1},
      {"program number with a colon", ":55 (PART)\nG0 X1\n", {1, 0, 0}, 1, 0, 1},
      {"checksum", "N7 G1 X2.0 Y2.0 F3000.0*85\n", {2, 2, 0}, 0, std::hypot(2, 2), 1},
      {"CR LF and CR CR LF", "G0 X1\r\nG0 X2\r\r\n", {2, 0, 0}, 2, 0, 2},
      {"no final line end", "G0 X1\nG0 X4", {4, 0, 0}, 4, 0, 2},
      {"signs and points", "G0 X-.5\nX+2.\nX0003.250\n", {3.25, 0, 0}, 0.5 + 2.5 + 1.25, 0, 3},
      {"more digits than a double holds",
       "G0 X1.00000000000000000000001\nX0.000000000000000000000002\n"
       "X00000000000000000000002.5\n",
       {2.5, 0, 0},
       1 + 1 + 2.5,
       0,
       3},
      {"leading zeros in G", "G00 X1\nG01 X2\n", {2, 0, 0}, 1, 1, 2},
      {"no move to the same point", "G0 X1\nG0 X1\nG1 X1\n", {1, 0, 0}, 1, 0, 1},
      {"lathe diameter mode",
       "G18 G7 G0 X20 Z-3\nG8 X20\n",
       {20, 0, -3},
       std::hypot(10, 3) + 10,
       0,
       2},
      {"rotary axes are left out", "G1 X1 A90 B4\nG1 A5\n", {1, 0, 0}, 0, 1, 1},
      {"other words change no position",
       "T1 M6\nS1200 M3\nG4 P1\nG43 H1\nG0 X1\n",
       {1, 0, 0},
       1,
       0,
       1},
      {"dwell words are times", "G4 X2\nG0 Y1\n", {0, 1, 0}, 1, 0, 1},
      {"G54 selects and moves", "G54 G0 X1\n", {1, 0, 0}, 1, 0, 1},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.name);
    GcodeOptions options;
    // The switch belongs to the reader's options, not to the program: with it off a line starting
    // with a slash is read as usual, with it on the line is passed over without being listed.
    options.blockDelete = c.blockDelete;
    const Recorded r = ReadProgram(c.program, options);
    // Stops the test on a wrong count, so that back() below is not called on an empty vector. A
    // failure here also leaves the later rows unrun.
    ASSERT_EQ(static_cast<int>(r.moves.size()), c.moves);
    EXPECT_EQ(r.summary.moves, c.moves);
    const GcodePoint& end = r.moves.back().end;
    EXPECT_NEAR(end.x, c.end.x, kTolerance);
    EXPECT_NEAR(end.y, c.end.y, kTolerance);
    EXPECT_NEAR(end.z, c.end.z, kTolerance);
    EXPECT_NEAR(r.summary.rapidLength, c.rapid, kTolerance);
    EXPECT_NEAR(r.summary.feedLength, c.feed, kTolerance);
    // Only the G54 case lists a line.
    EXPECT_EQ(SkipsText(r.skips), std::string(c.name) == "G54 selects and moves"
                                      ? "1 work offset or coordinate change G54\n"
                                      : "");
  }
}

TEST(GcodeReader, MovesCarryTheirLineBlockAndKind) {
  const Recorded r =
      ReadProgram("(start)\nN10 G0 X1\n\nN20 G1 X2\nG28 X5\nG3 X-5 I-5\nG81 X0 R1\n");
  ASSERT_EQ(r.moves.size(), 5u);
  EXPECT_EQ(r.moves[0].line, 2);
  EXPECT_EQ(r.moves[0].block, 10);
  EXPECT_EQ(r.moves[0].motion, GcodeMotion::Rapid);
  EXPECT_FALSE(r.moves[0].standIn);
  EXPECT_EQ(r.moves[1].line, 4);
  EXPECT_EQ(r.moves[1].block, 20);
  EXPECT_EQ(r.moves[1].motion, GcodeMotion::Feed);
  EXPECT_EQ(r.moves[2].line, 5);
  // A line without an N word has block -1; it does not take over the 20 of the line before.
  EXPECT_EQ(r.moves[2].block, -1);
  EXPECT_TRUE(r.moves[2].standIn);
  EXPECT_EQ(r.moves[3].motion, GcodeMotion::ArcCounterClockwise);
  EXPECT_FALSE(r.moves[3].standIn);
  EXPECT_EQ(r.moves[4].line, 7);
  EXPECT_EQ(r.moves[4].motion, GcodeMotion::Rapid);
  EXPECT_TRUE(r.moves[4].standIn);
  EXPECT_EQ(r.summary.lines, 7);
}

struct SummaryCase {
  const char* name;
  const char* program;
  GcodeUnits units;
  // Tells a program that chose its units from one that fell back on the start units; planeGiven
  // does the same for the plane.
  bool unitsGiven;
  GcodePlane plane;
  bool planeGiven;
  bool inverseTime;
  bool perRevolution;
  // -1 when the program has no O or colon number.
  int64_t programNumber;
};

// The summary keeps the first units and plane named, not the last: O0042, G20 G18, then G21 G17
// gives number 42, inches and ZX. The feed mode flags record that G93 or G95 was met at some
// point.
TEST(GcodeReader, SummaryNotesUnitsPlaneFeedModesAndProgramNumber) {
  const SummaryCase cases[] = {
      {"nothing said", "G0 X1\n", GcodeUnits::Millimetres, false, GcodePlane::Xy, false, false,
       false, -1},
      {"first units and plane count", "O0042\nG20 G18\nG21 G17\n", GcodeUnits::Inches, true,
       GcodePlane::Zx, true, false, false, 42},
      {"YZ plane, inverse time", "G19 G93\n", GcodeUnits::Millimetres, false, GcodePlane::Yz, true,
       true, false, -1},
      {"per revolution", ":7\nG95 G21\n", GcodeUnits::Millimetres, true, GcodePlane::Xy, false,
       false, true, 7},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GcodeSummary s = GcodeRead(c.program);
    EXPECT_EQ(s.units, c.units);
    EXPECT_EQ(s.unitsGiven, c.unitsGiven);
    EXPECT_EQ(s.plane, c.plane);
    EXPECT_EQ(s.planeGiven, c.planeGiven);
    EXPECT_EQ(s.inverseTimeSeen, c.inverseTime);
    EXPECT_EQ(s.perRevolutionSeen, c.perRevolution);
    EXPECT_EQ(s.programNumber, c.programNumber);
    // Unit, plane and feed mode words are followed, so none of these programs may have a line
    // listed.
    EXPECT_EQ(s.skippedCount, 0);
  }
  // With no G20 or G21 in the program, startUnits decides: X1 is then one inch and the rapid 25.4
  // mm long.
  GcodeOptions inches;
  inches.startUnits = GcodeUnits::Inches;
  const GcodeSummary s = GcodeRead("G0 X1\n", inches);
  EXPECT_EQ(s.units, GcodeUnits::Inches);
  EXPECT_NEAR(s.rapidLength, 25.4, kTolerance);
}

// G92 sets the current point to (5, 6, 7) without a move. The rapid to (10, 10, 10) brings in its
// start and its end, and X8 lies between them, so the box is exactly 5 to 10, 6 to 10 and 7 to 10.
TEST(GcodeReader, ExtentsHoldOnlyPointsOfThePath) {
  // After G92 the path starts away from the origin, which is then no part
  // of it.
  const GcodeSummary s = GcodeRead("G92 X5 Y6 Z7\nG0 X10 Y10 Z10\nG1 X8\n");
  EXPECT_FALSE(s.extents.empty);
  EXPECT_EQ(s.extents.min.x, 5);
  EXPECT_EQ(s.extents.min.y, 6);
  EXPECT_EQ(s.extents.min.z, 7);
  EXPECT_EQ(s.extents.max.x, 10);
  EXPECT_EQ(s.extents.max.y, 10);
  EXPECT_EQ(s.extents.max.z, 10);
  // A G0 without axis words makes no move, so the extents stay empty instead of holding the
  // origin.
  EXPECT_TRUE(GcodeRead("(nothing)\nG0\n").extents.empty);
}

// ---- Arcs ---------------------------------------------------------------

struct ArcCase {
  const char* name;
  const char* program;  // the last move is the arc
  GcodeMotion motion;
  // Along the axis outside the plane the centre keeps the start's coordinate: the helix goes from
  // Z0 to Z-5 and its centre has Z0.
  GcodePoint centre;
  // Positive counter-clockwise, negative clockwise, and beyond 2 pi when P asks for more turns.
  double sweep;
  // Length of the arc alone, without the rapid that leads to it; a helix includes its travel in
  // depth.
  double length;
  GcodePoint min;  // extents of the whole program
  GcodePoint max;
};

// Two circles of radius 10 pass through (10, 0) and (0, 10), with centres (0, 0) and (10, 10). The
// sign of R and the direction pick one: G3 R10 is a quarter turn about (0, 0), while G3 R-10 takes
// three quarters about (10, 10) and so reaches 20 in X and Y. For G2 the two centres change
// places.
TEST(GcodeReader, Arcs) {
  const auto CW = GcodeMotion::ArcClockwise;
  const auto CCW = GcodeMotion::ArcCounterClockwise;
  // Small misfits are absorbed. R9.999 is short of the 10 that a chord of 20 needs, so the centre
  // goes to the middle of the chord. An end at Y10.004 gives radii 10 and 10.004, and the length
  // is their mean times the sweep. In the ZX plane angles run from Z towards X: X10 is at a
  // quarter turn and Z-10 at a half, so the G3 there sweeps pi / 2.
  const ArcCase cases[] = {
      {"quarter counter-clockwise by centre",
       "G0 X10\nG3 X0 Y10 I-10 J0\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"quarter clockwise by centre",
       "G0 Y10\nG2 X10 Y0 J-10\n",
       CW,
       {0, 0, 0},
       -kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"half circle over the top",
       "G0 X-10\nG2 X10 I10\n",
       CW,
       {0, 0, 0},
       -kPi,
       10 * kPi,
       {-10, 0, 0},
       {10, 10, 0}},
      {"radius, counter-clockwise, small arc",
       "G0 X10\nG3 X0 Y10 R10\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"negative radius, counter-clockwise, large arc",
       "G0 X10\nG3 X0 Y10 R-10\n",
       CCW,
       {10, 10, 0},
       3 * kPi / 2,
       15 * kPi,
       {0, 0, 0},
       {20, 20, 0}},
      {"radius, clockwise, small arc",
       "G0 X10\nG2 X0 Y10 R10\n",
       CW,
       {10, 10, 0},
       -kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"negative radius, clockwise, large arc",
       "G0 X10\nG2 X0 Y10 R-10\n",
       CW,
       {0, 0, 0},
       -3 * kPi / 2,
       15 * kPi,
       {-10, -10, 0},
       {10, 10, 0}},
      {"radius of a half circle, a little short",
       "G0 X10\nG3 X-10 R9.999\n",
       CCW,
       {0, 0, 0},
       kPi,
       10 * kPi,
       {-10, 0, 0},
       {10, 10, 0}},
      {"full circle",
       "G0 X10\nG2 X10 I-10\n",
       CW,
       {0, 0, 0},
       -2 * kPi,
       20 * kPi,
       {-10, -10, 0},
       {10, 10, 0}},
      {"full circle without axis words",
       "G0 X10\nG2 I-10\n",
       CW,
       {0, 0, 0},
       -2 * kPi,
       20 * kPi,
       {-10, -10, 0},
       {10, 10, 0}},
      {"three turns",
       "G0 X10\nG3 X10 I-10 P3\n",
       CCW,
       {0, 0, 0},
       6 * kPi,
       60 * kPi,
       {-10, -10, 0},
       {10, 10, 0}},
      {"helix",
       "G0 X10\nG3 X10 Z-5 I-10\n",
       CCW,
       {0, 0, 0},
       2 * kPi,
       std::hypot(20 * kPi, 5),
       {-10, -10, -5},
       {10, 10, 0}},
      {"ZX plane",
       "G18 G0 X10\nG3 X0 Z-10 I-10 K0\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, -10},
       {10, 0, 0}},
      {"ZX plane ignores J",
       "G18 G0 X10\nG3 X0 Z-10 I-10 J7\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, -10},
       {10, 0, 0}},
      {"YZ plane",
       "G19 G0 Y10\nG2 Y0 Z10 J-10\n",
       CW,
       {0, 0, 0},
       -3 * kPi / 2,
       15 * kPi,
       {0, -10, -10},
       {0, 10, 10}},
      {"absolute centre",
       "G90.1 G0 X10 Y10\nG3 X0 Y20 I0 J10\n",
       CCW,
       {0, 10, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 20, 0}},
      {"relative centre again",
       "G90.1\nG91.1 G0 X10\nG3 X0 Y10 I-10\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"incremental end point",
       "G91 G0 X10\nG3 X-10 Y10 I-10\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       5 * kPi,
       {0, 0, 0},
       {10, 10, 0}},
      {"inches",
       "G20 G0 X1\nG3 X-1 I-1\n",
       CCW,
       {0, 0, 0},
       kPi,
       25.4 * kPi,
       {-25.4, 0, 0},
       {25.4, 25.4, 0}},
      {"end a little off the circle",
       "G0 X10\nG3 X0 Y10.004 I-10\n",
       CCW,
       {0, 0, 0},
       kPi / 2,
       (10 + 10.004) / 2 * kPi / 2,
       {0, 0, 0},
       {10, 10.004, 0}},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Recorded r = ReadProgram(c.program);
    EXPECT_EQ(SkipsText(r.skips), "");
    ASSERT_FALSE(r.moves.empty());
    // Each program ends with its arc; the moves before it only bring the tool to the start.
    const GcodeMove& arc = r.moves.back();
    EXPECT_EQ(arc.motion, c.motion);
    EXPECT_NEAR(arc.centre.x, c.centre.x, 1e-6);
    EXPECT_NEAR(arc.centre.y, c.centre.y, 1e-6);
    EXPECT_NEAR(arc.centre.z, c.centre.z, 1e-6);
    EXPECT_NEAR(arc.sweep, c.sweep, 1e-6);
    EXPECT_NEAR(arc.length, c.length, 1e-6);
    const GcodeExtents& e = r.summary.extents;
    EXPECT_NEAR(e.min.x, c.min.x, 1e-3);
    EXPECT_NEAR(e.min.y, c.min.y, 1e-3);
    EXPECT_NEAR(e.min.z, c.min.z, 1e-3);
    EXPECT_NEAR(e.max.x, c.max.x, 1e-3);
    EXPECT_NEAR(e.max.y, c.max.y, 1e-3);
    EXPECT_NEAR(e.max.z, c.max.z, 1e-3);
    // The arc's own points reach its end, and its chords stay near it.
    const GcodePoint last = GcodeMovePoint(arc, 1);
    EXPECT_NEAR(last.x, arc.end.x, 1e-9);
    // Just short of the end the point must already be almost there, so a wrong sweep shows even if
    // fraction 1 simply returned the end. The longest arc here, three turns of 60 pi mm, leaves
    // about 2e-7 mm to go, within the 1e-6 allowed.
    const GcodePoint nearEnd = GcodeMovePoint(arc, 1 - 1e-9);
    EXPECT_NEAR(nearEnd.y, arc.end.y, 1e-6);
    EXPECT_NEAR(nearEnd.z, arc.end.z, 1e-6);
  }
}

// The arc makes two turns of radius 10, a sweep of 4 pi. A chord over an angle t strays by r (1 -
// cos(t / 2)). For an error of 0.1, 45 chords stray about 0.097 and 44 about 0.102, so 45 is the
// one count that passes both checks below.
TEST(GcodeReader, ChordsStayWithinTheErrorAsked) {
  const Recorded r = ReadProgram("G0 X10\nG3 X10 Z-1 I-10 P2\nG1 X0\n");
  ASSERT_EQ(r.moves.size(), 3u);
  const GcodeMove& arc = r.moves[1];
  for (double error : {1.0, 0.1, 0.01, 0.0001}) {
    SCOPED_TRACE(error);
    const int n = GcodeChordCount(arc, error);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
      const GcodePoint a = GcodeMovePoint(arc, double(i) / n);
      const GcodePoint b = GcodeMovePoint(arc, double(i + 1) / n);
      const GcodePoint mid = GcodeMovePoint(arc, (i + 0.5) / n);
      // The gap between chord and arc is widest halfway along. X and Y are enough, since Z changes
      // evenly and is the same at both midpoints.
      worst = std::max(worst, std::hypot((a.x + b.x) / 2 - mid.x, (a.y + b.y) / 2 - mid.y));
    }
    EXPECT_LE(worst, error);
    // No more chords than needed: one fewer would stray.
    EXPECT_GT(arc.startRadius * (1 - std::cos(arc.sweep / (n - 1) / 2)), error);
  }
  // A straight move is one chord whatever the error.
  EXPECT_EQ(GcodeChordCount(r.moves[2], 0.001), 1);
  // An error of 0 cannot be met by any number of chords, so the count falls back on a fixed step:
  // 4 pi in quarter circles is 8.
  EXPECT_EQ(GcodeChordCount(arc, 0), 8);  // no error asked: quarter circles
}

// ---- Timing -------------------------------------------------------------

struct TimeCase {
  const char* name;
  const char* program;
  double rapidMinutes;
  double feedMinutes;
  // Feed length for which no time can be worked out; it is reported here instead of being guessed
  // into feedMinutes.
  double untimedLength;
};

// The F number is kept as written and takes the units in force at the move: F25.4 followed by G20
// means 25.4 inches a minute, 645.16 mm. Under G93 F2 means half a minute for that line alone, so
// the next line without F is untimed. Under G95 0.1 mm a turn at S100 is 10 mm a minute; under G96
// S is a surface speed, which gives no turns per minute.
TEST(GcodeReader, TimeEstimate) {
  const TimeCase cases[] = {
      {"feed per minute", "G1 X100 F50\n", 0, 2, 0},
      {"rapid at the rate given", "G0 X100\n", 0.1, 0, 0},
      {"feed in inches", "G20 G1 X1 F1\n", 0, 1, 0},
      {"feed given before the units change", "G1 F25.4\nG20 X1\n", 0, 25.4 / (25.4 * 25.4), 0},
      {"inverse time wants F on every line", "G93 G1 X10 F2\nX20\n", 0, 0.5, 10},
      {"per revolution", "G95 S100 G1 X10 F0.1\n", 0, 1, 0},
      {"per revolution without a speed", "G95 G1 X10 F0.1\n", 0, 0, 10},
      {"constant surface speed", "G96 S100 G95 G1 X10 F0.1\n", 0, 0, 10},
      {"back to per minute", "G95 S100 F0.1\nG94 G1 X10 F5\n", 0, 2, 0},
      {"no feed", "G1 X10\n", 0, 0, 10},
      {"arc", "G0 X10\nG3 X10 I-10 F62.83185307179586\n", 0.01, 1, 0},
      {"threading is not timed", "G33 Z-10 K1\n", 0, 0, 10},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GcodeOptions options;
    // A round rate makes rapid minutes the length over 1000, as in the arc row: 10 mm take 0.01.
    options.rapidMmPerMin = 1000;
    const GcodeSummary s = GcodeRead(c.program, options);
    EXPECT_NEAR(s.rapidMinutes, c.rapidMinutes, 1e-9);
    EXPECT_NEAR(s.feedMinutes, c.feedMinutes, 1e-9);
    EXPECT_NEAR(s.untimedFeedLength, c.untimedLength, 1e-9);
  }
}

// ---- Lines not followed ---------------------------------------------------

struct SkipCase {
  const char* name;
  // A std::string, because one row holds a zero byte and gives its length outright; a plain C
  // string would end there.
  std::string program;
  const char* skips;  // "line problem word" lines
  GcodePoint end;     // the current point after the program
};

// Reads the program again without a sink, for the reader's own current point. The last reported
// move would not do, because a listed line can shift that point without making a move. GcodeFinish
// comes before the position is read, so that a last line without a line end counts too.
GcodePoint EndPoint(const std::string& program) {
  GcodeReader reader;
  GcodeStart(reader, {}, {});
  GcodeFeed(reader, program.data(), program.size());
  GcodeFinish(reader);
  return reader.position;
}

// Listed lines fall into two kinds. Malformed ones are dropped whole: G0 X1 X2 leaves X at 0. Ones
// whose end point is known still carry the current point there, so that later moves start in the
// right place: the arc to X0 Y12 is listed as off its circle, yet the program ends at (0, 12).
TEST(GcodeReader, ListsWhatItCannotFollowAndGoesOn) {
  // Four characters and 9996 digits make 10,000. The line is listed without a word, hence the
  // blank before the line end in the expected text.
  const std::string longLine = "G1 X" + std::string(9996, '1') + "\nG0 X1\n";
  // In the first row G99 leaves the tool at the R level, Z1, and X20 repeats the cycle because G81
  // is modal, so it is listed again. With G98 the tool returns to Z5, where the cycle began. In
  // the work offsets row G92 X0 renames X5 as 0 and the step of 1 ends at X1; the axis words
  // beside G10 and G53 do not move the point.
  const SkipCase cases[] = {
      {"canned cycle to the R level",
       "G0 Z5\nG99 G81 X10 Y10 Z-2 R1 F100\nX20\nG80\nG0 X0\n",
       "2 canned cycle G81\n3 canned cycle G81\n",
       {0, 10, 1}},
      {"canned cycle back to the start level",
       "G0 Z5\nG98 G83 X1 Z-2 R1 Q1\n",
       "2 canned cycle G83\n",
       {1, 0, 5}},
      {"cycle in the ZX plane",
       "G18 G0 Y5\nG99 G81 X3 Z4 Y-2 R2\n",
       "2 canned cycle G81\n",
       {3, 2, 4}},
      {"threading cycle",
       "G0 X10 Z1\nG76 P1 Z-10 I-1 J0.1 K0.5\n",
       "2 threading G76\n",
       {10, 0, 1}},
      {"threading pass", "G33 Z-10 K1\n", "1 threading G33\n", {0, 0, -10}},
      {"subprogram call and return",
       "M98 P1 L3\nG0 X1\nM99\n",
       "1 subprogram or flow control M98\n3 subprogram or flow control M99\n",
       {1, 0, 0}},
      {"flow control",
       "o100 sub\nG0 X1\nO<name> call\nG0 O3 X9\n",
       "1 subprogram or flow control O\n3 subprogram or flow control O\n"
       "4 subprogram or flow control O\n",
       {1, 0, 0}},
      {"macro variables and expressions",
       "#1=5\nG0 X#1\nG0 X[1+2]\nG0 X2\n",
       "1 macro variable or expression #\n2 macro variable or expression #\n"
       "3 macro variable or expression [\n",
       {2, 0, 0}},
      {"work offsets",
       "G0 X5\nG92 X0\nG91 G0 X1\nG90 G10 L2 P1 X5\nG53 G0 Z9\nG55\nG92.1\n",
       "2 work offset or coordinate change G92\n4 work offset or coordinate change G10\n"
       "5 work offset or coordinate change G53\n6 work offset or coordinate change G55\n"
       "7 work offset or coordinate change G92.1\n",
       {1, 0, 0}},
      {"reference returns",
       "G28 X5\nG30\nG28.1\n",
       "1 return to the reference point G28\n2 return to the reference point G30\n"
       "3 return to the reference point G28.1\n",
       {5, 0, 0}},
      {"unknown G-codes",
       "G5 X1 Y1\nG12.3 X1\nG1.25 X1\nG16\nG0 X2\n",
       "1 unknown G-code G5\n2 unknown G-code G12.3\n3 unknown G-code G?\n4 unknown G-code G16\n",
       {2, 0, 0}},
      {"letter without a number",
       "G1 X\nG1 X Y2\nG1 X-\nG0 Y3\n",
       "1 letter without a number X\n2 letter without a number X\n3 letter without a number X\n",
       {0, 3, 0}},
      {"number without a letter",
       "G0 X1 25\n12.5\nG0 X1.5.5\n",
       "1 number without a letter 25\n2 number without a letter 12.5\n"
       "3 number without a letter .5\n",
       {0, 0, 0}},
      {"binary bytes",
       std::string("G0 X1\x01\n\xff\xfe\nG0 X1 = 2\nG0\0X1\nG0 Y2\n", 32),
       "1 character not allowed 0x01\n2 character not allowed 0xFF\n"
       "3 character not allowed '='\n4 character not allowed 0x00\n",
       {0, 2, 0}},
      {"a 10,000-character line", longLine, "1 line too long \n", {1, 0, 0}},
      {"a number out of range", "G0 X12345678901\nG0 Y1\n", "1 number out of range X\n", {0, 1, 0}},
      {"words given twice",
       "G0 X1 X2\nG0 G1 X1\nG20 G21\nN1 N2 G0 Y1\nG0 Y4\n",
       "1 word repeated X\n2 two words of one modal group G1\n"
       "3 two words of one modal group G21\n4 word repeated N\n",
       {0, 4, 0}},
      {"radius too small for the end points",
       "G0 X10\nG2 X0 Y0 R2\n",
       "2 arc radius too small for its end points G2\n",
       {0, 0, 0}},
      {"arc without a centre",
       "G0 X10\nG2 X-10\nG3 X10 I0 J0\n",
       "2 arc without a centre G2\n3 arc without a centre G3\n",
       {10, 0, 0}},
      {"full circle by radius", "G0 X10\nG2 X10 R5\n", "2 arc without a centre G2\n", {10, 0, 0}},
      {"arc end off its circle",
       "G0 X10\nG3 X0 Y12 I-10\n",
       "2 arc end point off its circle G3\n",
       {0, 12, 0}},
      {"axis words without a motion mode",
       "X10\nG81 X1 R0\nG80\nX5\n",
       "1 axis words without a motion mode \n2 canned cycle G81\n"
       "4 axis words without a motion mode G80\n",
       {1, 0, 0}},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Recorded r = ReadProgram(c.program);
    EXPECT_EQ(SkipsText(r.skips), c.skips);
    // The summary's copy matches the sink's list because each row lists five lines at most; the
    // copy is cut off at kGcodeSkipsKept.
    EXPECT_EQ(SkipsText(r.summary.skipped), c.skips);
    EXPECT_EQ(r.summary.skippedCount, static_cast<int64_t>(r.skips.size()));
    const GcodePoint end = EndPoint(c.program);
    EXPECT_NEAR(end.x, c.end.x, kTolerance);
    EXPECT_NEAR(end.y, c.end.y, kTolerance);
    EXPECT_NEAR(end.z, c.end.z, kTolerance);
  }
}

TEST(GcodeReader, WordsBesideAParameterStillCount) {
  // The line with a parameter is listed and makes no move; its G1 holds
  // for the lines after it, its known axes move the current point, and an
  // unknown feed leaves the last one.
  const Recorded r =
      ReadProgram("#2=-1.5\nG0 Z5\nG1 X4 Z#2 F#<fast>\nY3\nG0 X[#1 * [2 + 1]] Y1\nF#3\nX1 F100\n");
  EXPECT_EQ(SkipsText(r.skips),
            "1 macro variable or expression #\n3 macro variable or expression #\n"
            "5 macro variable or expression [\n6 macro variable or expression #\n");
  ASSERT_EQ(r.moves.size(), 3u);
  // Y3 has no G word of its own; it is a feed because G1 held although its line was listed.
  EXPECT_EQ(r.moves[1].motion, GcodeMotion::Feed);
  // X4 was never reported as a move, but it is where this one starts.
  EXPECT_EQ(r.moves[1].start.x, 4);
  EXPECT_EQ(r.moves[1].end.y, 3);
  EXPECT_EQ(r.moves[2].motion, GcodeMotion::Rapid);
  // Y1 beside the bracketed X was taken in as well, and the G0 there makes the final X1 a rapid.
  EXPECT_EQ(r.moves[2].start.y, 1);
  EXPECT_EQ(r.moves[2].end.x, 1);
  // The 3 mm of Y3 are the only feed. F#<fast> has no known value and no F came before it, so they
  // stay untimed; F100 arrives with the rapid.
  EXPECT_EQ(r.summary.untimedFeedLength, 3);
}

// The list in the summary is bounded so that a program full of such lines cannot make it grow
// without end, while the count and the sink still get each one.
TEST(GcodeReader, KeepsTheFirstSkipsAndCountsTheRest) {
  std::string program;
  for (size_t i = 0; i < kGcodeSkipsKept + 5; ++i) program += "#1=2\n";
  const Recorded r = ReadProgram(program);
  EXPECT_EQ(r.summary.skippedCount, static_cast<int64_t>(kGcodeSkipsKept + 5));
  EXPECT_EQ(r.summary.skipped.size(), kGcodeSkipsKept);
  EXPECT_EQ(r.skips.size(), kGcodeSkipsKept + 5);
  // One line is listed per line read, starting at 1, so the last one kept has the line number
  // kGcodeSkipsKept; keeping the latest instead would end 5 higher.
  EXPECT_EQ(r.summary.skipped.back().line, static_cast<int64_t>(kGcodeSkipsKept));
}

// ---- Fed in pieces --------------------------------------------------------

TEST(GcodeReader, PiecesOfAnySizeReadAsTheWhole) {
  const std::string program = "%\r\nO12 (X)\r\nN1 G21 G17 G90 G0 X10 Y0 Z5\r\nG1 Z-1 F300\r\n" +
                              std::string(kGcodeLineMax + 3, ' ') + "G1 X1\r\n" +
                              "G3 X-10 Y0 R10\nG2 X10 I10 ; back\n#1=3\nG81 X2 Y2 R1\n" +
                              std::string(kGcodeLineMax, ' ') + "\nG80\nG0 Z9";
  const Recorded whole = ReadProgram(program);
  ASSERT_EQ(SkipsText(whole.skips),
            "5 line too long \n8 macro variable or expression #\n"
            "9 canned cycle G81\n");
  ASSERT_EQ(whole.moves.size(), 6u);
  // Sizes 1 to 40 are each tried, then steps of 97. With the smallest, numbers, comments and CR LF
  // pairs are split between calls, and a line has to be gathered over many of them.
  for (size_t piece = 1; piece <= program.size(); piece += piece < 40 ? 1 : 97) {
    SCOPED_TRACE(piece);
    Recorded r;
    GcodeReader reader;
    GcodeStart(reader, {}, GcodeSink{&r, test::RecordMove, test::RecordSkip});
    for (size_t at = 0; at < program.size(); at += piece)
      GcodeFeed(reader, program.data() + at, std::min(piece, program.size() - at));
    // Without this the final G0 Z9, which no line end closes, would not be read and its move would
    // be missing.
    GcodeFinish(reader);
    EXPECT_EQ(SkipsText(r.skips), SkipsText(whole.skips));
    ASSERT_EQ(r.moves.size(), whole.moves.size());
    // Compared exactly: the same bytes must lead to the same arithmetic however they are cut.
    for (size_t i = 0; i < r.moves.size(); ++i) {
      EXPECT_EQ(r.moves[i].line, whole.moves[i].line);
      EXPECT_EQ(r.moves[i].end.x, whole.moves[i].end.x);
      EXPECT_EQ(r.moves[i].end.z, whole.moves[i].end.z);
      EXPECT_EQ(r.moves[i].length, whole.moves[i].length);
    }
    EXPECT_EQ(reader.summary.lines, whole.summary.lines);
    EXPECT_EQ(reader.summary.programNumber, 12);
  }
}

}  // namespace
}  // namespace lirvax

namespace lirvax {
namespace {

// Bytes of every kind, G-code-like and not, fed in pieces of random sizes:
// the reader neither crashes nor loses count of the lines, and every
// figure stays a number.
TEST(GcodeReader, RandomBytesAreReadWithoutHarm) {
  // A fixed start makes each run produce the same bytes, so a failing round can be repeated. It
  // must not be zero, since shifts and exclusive ors would then give zero for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const char alphabet[] = "GXYZIJKRFPNMO#[]()%;/*:.-+ \t\r\n0123456789";
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::string program(static_cast<size_t>(next() % 6000), '\0');
    const bool binary = round % 2 == 0;
    for (char& c : program) {
      // Even rounds take whole bytes, odd ones characters that G-code uses, which get further into
      // the reader. The - 1 leaves out the string's closing zero.
      c = binary ? static_cast<char>(next() & 0xFF) : alphabet[next() % (sizeof alphabet - 1)];
      // Adds line ends to those that chance gives, one byte in 256, so that binary rounds have
      // more and shorter lines.
      if (binary && next() % 300 == 0) c = '\n';
    }
    GcodeReader reader;
    GcodeStart(reader, {}, {});
    for (size_t at = 0; at < program.size();) {
      // The + 1 keeps a piece from being empty, so the loop, which advances by the piece, comes to
      // an end.
      const size_t piece = std::min(program.size() - at, static_cast<size_t>(next() % 3000 + 1));
      GcodeFeed(reader, program.data() + at, piece);
      at += piece;
    }
    GcodeFinish(reader);
    const GcodeSummary& s = reader.summary;
    const int64_t feeds = std::count(program.begin(), program.end(), '\n');
    // A line ends at LF; a CR alone ends none. Bytes after the last LF make one more line, and an
    // empty program has none. The empty check comes first because back() needs a character.
    EXPECT_EQ(s.lines, feeds + (program.empty() || program.back() == '\n' ? 0 : 1));
    // Checked even when no move was made, so the extents must hold finite numbers while they are
    // still empty.
    for (double v :
         {s.rapidLength, s.feedLength, s.rapidMinutes, s.feedMinutes, s.extents.min.x,
          s.extents.min.y, s.extents.min.z, s.extents.max.x, s.extents.max.y, s.extents.max.z})
      EXPECT_TRUE(std::isfinite(v));
  }
}

}  // namespace
}  // namespace lirvax
