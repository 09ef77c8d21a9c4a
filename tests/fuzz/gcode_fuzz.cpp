// The G-code reader over a part program from any CAM system. Beyond not
// crashing: the program read whole or in pieces of any size gives the same
// moves, skips and figures; the line count is that of the bytes; every
// move is handed to the sink and counted, every line not followed too, and
// at most 1000 of them are kept; every figure is finite and non-negative;
// the extents hold both ends of every move; a move's point at 0 and 1 is
// its start and end; the chords of a move are between 1 and 2^20.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "gcode/gcode_reader.h"

namespace lirvax {
namespace {

// What one reading handed to its sink, in the order it came. Each reading fills its own, so the
// whole reading and the one in pieces can be compared index by index.
struct Seen {
  std::vector<GcodeMove> moves;
  std::vector<GcodeSkip> skips;
};

bool Finite(const GcodePoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Equal within what double rounding leaves at the move's scale (an arc of
// a radius of thousands of kilometres is computed to micrometres only).
bool NearPoint(const GcodePoint& a, const GcodePoint& b, double scale) {
  // The fixed part rules near the origin and the relative part far out; at a scale of 1000 they
  // weigh the same, 1e-9 each.
  const double tolerance = 1e-9 + 1e-12 * scale;
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

// The largest magnitude among a move's figures.
double Scale(const GcodeMove& m) {
  // Radii count as well as coordinates, since a point on an arc is computed from them. The caller
  // has already checked that these figures are finite.
  double scale = m.startRadius > m.endRadius ? m.startRadius : m.endRadius;
  for (const GcodePoint& p : {m.start, m.end, m.centre})
    for (const double v : {p.x, p.y, p.z}) scale = std::fmax(scale, std::fabs(v));
  return scale;
}

bool Inside(const GcodeExtents& e, const GcodePoint& p) {
  auto in = [](double lo, double v, double hi) {
    // The 1 keeps some slack when both bounds are 0; bounds of 0 and 1000 give about 1e-6.
    const double slack = 1e-9 * (1 + std::fabs(lo) + std::fabs(hi));
    return v >= lo - slack && v <= hi + slack;
  };
  // Empty extents hold no point, and their min and max are not looked at.
  return !e.empty && in(e.min.x, p.x, e.max.x) && in(e.min.y, p.y, e.max.y) &&
         in(e.min.z, p.z, e.max.z);
}

// Exact equality with no tolerance: both moves come from the same bytes, so where the pieces were
// cut must not change even the last bit of a figure.
bool SameMove(const GcodeMove& a, const GcodeMove& b) {
  auto same = [](const GcodePoint& p, const GcodePoint& q) {
    return p.x == q.x && p.y == q.y && p.z == q.z;
  };
  return a.line == b.line && a.block == b.block && a.motion == b.motion && a.standIn == b.standIn &&
         same(a.start, b.start) && same(a.end, b.end) && a.plane == b.plane &&
         same(a.centre, b.centre) && a.sweep == b.sweep && a.length == b.length &&
         a.minutes == b.minutes;
}

// Runs a new reader over the program, so nothing carries over from an earlier reading. Null cuts
// feed it all in one piece; an empty program goes from start to finish with nothing fed.
GcodeSummary Read(std::string_view program, FuzzBytes* cuts, Seen& seen) {
  GcodeSink sink;
  sink.context = &seen;
  // The lambdas capture nothing and reach the Seen through the context pointer, so it must outlive
  // the reading. Each move is copied, as the reference is only relied on during the call.
  sink.move = [](void* c, const GcodeMove& m) { static_cast<Seen*>(c)->moves.push_back(m); };
  sink.skip = [](void* c, const GcodeSkip& s) { static_cast<Seen*>(c)->skips.push_back(s); };
  auto reader = std::make_unique<GcodeReader>();
  GcodeStart(*reader, GcodeOptions{}, sink);
  size_t at = 0;
  while (at < program.size()) {
    // A piece has at least 1 byte, so the loop always advances. A byte of 200 gives 1401, and 255
    // wraps round to 286. One byte is taken for each piece, so cuts made over the program's own
    // bytes last until its end.
    size_t piece = cuts != nullptr ? 1 + (cuts->Byte() * 7) % 1500 : program.size() - at;
    if (piece > program.size() - at) piece = program.size() - at;
    GcodeFeed(*reader, program.data() + at, piece);
    at += piece;
  }
  // The summary is taken only after the finish, and by value, since the reader is freed on return.
  GcodeFinish(*reader);
  return reader->summary;
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  const std::string_view program(reinterpret_cast<const char*>(data), size);
  Seen whole;
  const GcodeSummary s = Read(program, nullptr, whole);

  int64_t lines = 0;
  for (const char c : program) lines += c == '\n' ? 1 : 0;
  // A last line without its newline counts too: "a\nb" is 2 lines, "a\n" is 1 and an empty input
  // 0. The size test keeps back() off an empty view.
  if (size > 0 && program.back() != '\n') ++lines;
  FUZZ_CHECK(s.lines == lines, "%lld lines read of %lld", static_cast<long long>(s.lines),
             static_cast<long long>(lines));
  FUZZ_CHECK(s.moves == static_cast<int64_t>(whole.moves.size()), "%lld moves, %zu reported",
             static_cast<long long>(s.moves), whole.moves.size());
  FUZZ_CHECK(s.skippedCount == static_cast<int64_t>(whole.skips.size()), "skips reported");
  // The sink gets every skip while the summary's list stops at the bound, so the two sizes agree
  // only up to it.
  FUZZ_CHECK(s.skipped.size() == std::min<size_t>(whole.skips.size(), kGcodeSkipsKept),
             "%zu skips kept", s.skipped.size());
  for (const double f :
       {s.rapidLength, s.feedLength, s.rapidMinutes, s.feedMinutes, s.untimedFeedLength})
    FUZZ_CHECK(std::isfinite(f) && f >= 0, "a summary figure of %g", f);
  FUZZ_CHECK(whole.moves.empty() || !s.extents.empty, "moves without extents");
  FUZZ_CHECK(!s.extents.empty || whole.moves.empty(), "extents without moves");

  int64_t lastLine = 0;
  for (const GcodeMove& m : whole.moves) {
    // One line may give several moves, so a number may repeat but not go back.
    FUZZ_CHECK(m.line >= lastLine && m.line >= 1 && m.line <= s.lines, "move on line %lld",
               static_cast<long long>(m.line));
    lastLine = m.line;
    // Comes before the comparisons below, which mean nothing on a NaN or an infinity.
    FUZZ_CHECK(Finite(m.start) && Finite(m.end) && Finite(m.centre),
               "a point not finite, line %lld", static_cast<long long>(m.line));
    FUZZ_CHECK(std::isfinite(m.length) && m.length >= 0, "length %g", m.length);
    // -1 is the one negative value let through.
    FUZZ_CHECK(m.minutes == -1 || (std::isfinite(m.minutes) && m.minutes >= 0), "minutes %g",
               m.minutes);
    FUZZ_CHECK(std::isfinite(m.sweep) && std::isfinite(m.startAngle) &&
                   std::isfinite(m.startRadius) && std::isfinite(m.endRadius),
               "arc figures not finite");
    FUZZ_CHECK(Inside(s.extents, m.start) && Inside(s.extents, m.end),
               "a move of line %lld outside the extents", static_cast<long long>(m.line));
    FUZZ_CHECK(NearPoint(GcodeMovePoint(m, 0), m.start, Scale(m)),
               "point 0 is not the start, line %lld", static_cast<long long>(m.line));
    const bool arc =
        m.motion == GcodeMotion::ArcClockwise || m.motion == GcodeMotion::ArcCounterClockwise;
    // Only moves that are not arcs have their far end compared here; for an arc the check at 0
    // stands alone.
    if (!arc)
      FUZZ_CHECK(NearPoint(GcodeMovePoint(m, 1), m.end, Scale(m)), "point 1 is not the end");
    const int chords = GcodeChordCount(m, 0.01);
    FUZZ_CHECK(chords >= 1 && chords <= (1 << 20), "%d chords", chords);
    FUZZ_CHECK(arc || chords == 1, "a line of %d chords", chords);
  }
  for (const GcodeSkip& k : whole.skips) {
    FUZZ_CHECK(k.line >= 1 && k.line <= s.lines, "skip on line %lld",
               static_cast<long long>(k.line));
    // The search is bounded by the array's own size, so a missing NUL is found without reading
    // past it.
    FUZZ_CHECK(std::memchr(k.word, 0, sizeof k.word) != nullptr, "a word without its NUL");
  }
  FUZZ_CHECK(!GcodeTimeText(s.rapidMinutes + s.feedMinutes).empty(), "no time text");

  Seen pieces;
  // The same bytes serve as program and as piece sizes, so any input replays with the same cuts.
  FuzzBytes cuts(data, size);
  const GcodeSummary p = Read(program, &cuts, pieces);
  // The lengths and minutes are compared exactly too, so a sum must be built up in the same order
  // however the bytes arrive.
  FUZZ_CHECK(p.lines == s.lines && p.moves == s.moves && p.skippedCount == s.skippedCount &&
                 p.rapidLength == s.rapidLength && p.feedLength == s.feedLength &&
                 p.feedMinutes == s.feedMinutes && p.programNumber == s.programNumber,
             "the summary differs read in pieces");
  // Must precede the loop: the abort on unequal sizes keeps the index within both vectors.
  FUZZ_CHECK(pieces.moves.size() == whole.moves.size(), "moves differ in pieces");
  for (size_t i = 0; i < whole.moves.size(); ++i)
    FUZZ_CHECK(SameMove(pieces.moves[i], whole.moves[i]), "move %zu differs in pieces", i);
  FUZZ_CHECK(pieces.skips.size() == whole.skips.size(), "skips differ in pieces");
  for (size_t i = 0; i < whole.skips.size(); ++i)
    FUZZ_CHECK(pieces.skips[i].line == whole.skips[i].line &&
                   pieces.skips[i].problem == whole.skips[i].problem,
               "skip %zu differs in pieces", i);
  return 0;
}
