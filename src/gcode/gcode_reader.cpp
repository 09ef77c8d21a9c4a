#include "gcode/gcode_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gcode/gcode_geometry.h"

namespace lirvax {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kLargest = 1e9;  // mm; larger numbers are taken for garbage
constexpr int kMostGWords = 16;
constexpr int kMostMWords = 16;

// G numbers are kept as ten times their value (G90.1 is 901).
enum GcodeGroup : uint8_t {
  kNoGroup,
  kMotionGroup,
  kPlaneGroup,
  kDistanceGroup,
  kCentreGroup,
  kFeedGroup,
  kUnitsGroup,
  kGroupCount
};

// One line's words. The value and code arrays are left uninitialised on
// purpose: this record is made for every line, a value is read only when
// its letter's bit is set and a code only below its count, and clearing
// them costs more than reading the rest of a short line.
struct Words {
  uint32_t present = 0;  // bit (letter - 'A') for every letter but G, M, N
  double value[26];
  int g[kMostGWords];
  int gCount = 0;
  int m[kMostMWords];
  int mCount = 0;
  int64_t block = -1;
  bool fWord = false;
  uint32_t unknown = 0;  // letters whose value is a parameter or an expression
};

constexpr uint32_t Bit(char letter) {
  return 1u << (letter - 'A');
}
constexpr uint32_t kAxisBits = Bit('X') | Bit('Y') | Bit('Z');

bool Has(const Words& w, char letter) {
  return (w.present & Bit(letter)) != 0;
}
double Value(const Words& w, char letter) {
  return w.value[letter - 'A'];
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr double kInversePowersOfTen[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                          1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                          1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19};

double PowerOfTen(int n) {
  return n < 23 ? kPowersOfTen[n] : std::pow(10.0, n);
}

// The magnitude of digits with at most one point, however many there are:
// the first 19 significant digits count, later ones only for their place.
double LongNumber(const char* q, const char* end) {
  uint64_t mantissa = 0;
  int significant = 0, fraction = 0, dropped = 0;
  bool point = false;
  for (; q < end; ++q) {
    if (*q == '.') {
      point = true;
      continue;
    }
    if (significant < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
      if (mantissa != 0) ++significant;
      if (point) ++fraction;
    } else if (!point) {
      ++dropped;
    }
  }
  double v = static_cast<double>(mantissa);
  if (fraction) v /= PowerOfTen(fraction);
  if (dropped) v *= PowerOfTen(dropped);
  return v;
}

// An optional sign, digits and at most one point, after optional blanks;
// moves p past it. False, p unchanged, when there is no digit.
// Inlined: it runs for every word, and the call costs as much as a short number.
[[gnu::always_inline]] inline bool ParseNumber(const char*& p, const char* end, double& value) {
  const char* q = p;
  bool negative = false;
  if (q < end && !IsDigit(*q)) {
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  }
  // Digits and one point in a single pass: one exit from the loop a number.
  const char* first = q;
  const char* point = nullptr;
  uint64_t mantissa = 0;
  for (; q < end; ++q) {
    const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
    if (d < 10) {
      mantissa = mantissa * 10 + d;
    } else if (*q == '.' && !point) {
      point = q;
    } else {
      break;
    }
  }
  const int fraction = point ? static_cast<int>(q - point - 1) : 0;
  const int digits = static_cast<int>(q - first) - (point ? 1 : 0);
  if (digits == 0) return false;
  double v;
  if (digits <= 19) {
    // The mantissa fits. A product with the power's inverse is within an
    // ulp or two of the quotient, far below any length on a machine, at a
    // fraction of a division's latency.
    v = static_cast<double>(mantissa);
    if (fraction) v *= kInversePowersOfTen[fraction];
  } else {
    v = LongNumber(first, q);
  }
  value = negative ? -v : v;
  p = q;
  return true;
}

// Ten times a G or M number, -1 for one with more than a tenth.
int Tenths(double v) {
  const double t = v * 10;
  if (!(t >= 0 && t <= 1e6)) return -1;
  const int r = static_cast<int>(std::lround(t));
  if (std::fabs(t - r) > 1e-6) return -1;
  return r;
}

bool IsCycle(int g) {
  return g >= 730 && g <= 890 && g % 10 == 0 && g != 800 && g != 760;
}
bool IsThreading(int g) {
  return g == 320 || g == 330 || g == 331 || g == 760;
}
bool IsMotion(int g) {
  return g == 0 || g == 10 || g == 20 || g == 30 || g == 800 || IsCycle(g) || IsThreading(g);
}
bool IsWorkOffset(int g) {
  return g == 100 || g == 520 || g == 530 || (g >= 540 && g <= 590 && g % 10 == 0) || g == 591 ||
         g == 592 || g == 593 || (g >= 920 && g <= 923);
}
bool IsReferenceReturn(int g) {
  return g == 280 || g == 281 || g == 300 || g == 301;
}

// Codes that change nothing the reader draws, or modes it keeps.
bool IsPlainKnown(int g) {
  switch (g) {
    case 40:
    case 70:
    case 80:
    case 170:
    case 180:
    case 190:
    case 200:
    case 210:
    case 400:
    case 410:
    case 411:
    case 420:
    case 421:
    case 430:
    case 431:
    case 432:
    case 490:
    case 610:
    case 611:
    case 640:
    case 900:
    case 901:
    case 910:
    case 911:
    case 930:
    case 940:
    case 950:
    case 960:
    case 970:
    case 980:
    case 990:
      return true;
    default:
      return false;
  }
}

GcodeGroup GroupOf(int g) {
  if (IsMotion(g)) return kMotionGroup;
  switch (g) {
    case 170:
    case 180:
    case 190:
      return kPlaneGroup;
    case 900:
    case 910:
      return kDistanceGroup;
    case 901:
    case 911:
      return kCentreGroup;
    case 930:
    case 940:
    case 950:
      return kFeedGroup;
    case 200:
    case 210:
      return kUnitsGroup;
    default:
      return kNoGroup;
  }
}

void CodeWord(char (&word)[16], char letter, int tenths) {
  if (tenths < 0) {
    std::snprintf(word, sizeof word, "%c?", letter);
  } else if (tenths % 10) {
    std::snprintf(word, sizeof word, "%c%d.%d", letter, tenths / 10, tenths % 10);
  } else {
    std::snprintf(word, sizeof word, "%c%d", letter, tenths / 10);
  }
}

void Report(GcodeReader& r, GcodeProblem problem, const char* word) {
  GcodeSkip skip;
  skip.line = r.lineNumber;
  skip.problem = problem;
  std::snprintf(skip.word, sizeof skip.word, "%s", word);
  GcodeSummary& s = r.summary;
  ++s.skippedCount;
  if (s.skipped.size() < kGcodeSkipsKept) s.skipped.push_back(skip);
  if (r.sink.skip) r.sink.skip(r.sink.context, skip);
}

void ReportCode(GcodeReader& r, GcodeProblem problem, char letter, int tenths) {
  char word[16];
  CodeWord(word, letter, tenths);
  Report(r, problem, word);
}

// Reports a byte that has no place in a line.
void ReportByte(GcodeReader& r, char c) {
  char word[16];
  const unsigned u = static_cast<unsigned char>(c);
  if (u > 0x20 && u < 0x7F) {
    std::snprintf(word, sizeof word, "'%c'", c);
  } else {
    std::snprintf(word, sizeof word, "0x%02X", u);
  }
  Report(r, GcodeProblem::BadByte, word);
}

double UnitMm(const GcodeReader& r) {
  return r.units == GcodeUnits::Inches ? kMmPerInch : 1.0;
}

void Emit(GcodeReader& r, GcodeMove& move, const Words& w, bool timed) {
  GcodeSummary& s = r.summary;
  const bool rapid = move.motion == GcodeMotion::Rapid;
  if (move.motion == GcodeMotion::Rapid || move.motion == GcodeMotion::Feed) {
    const double dx = move.end.x - move.start.x, dy = move.end.y - move.start.y,
                 dz = move.end.z - move.start.z;
    // A move to where the tool is is no move; tested before the root so
    // that the test does not wait for it.
    const double squared = dx * dx + dy * dy + dz * dz;
    if (squared == 0) return;
    move.length = std::sqrt(squared);
  }
  move.minutes = -1;
  if (rapid) {
    if (r.options.rapidMmPerMin > 0) move.minutes = move.length / r.options.rapidMmPerMin;
  } else if (timed) {
    switch (r.feedMode) {
      case GcodeFeedMode::UnitsPerMinute:
        if (r.feed > 0) move.minutes = move.length / (r.feed * UnitMm(r));
        break;
      case GcodeFeedMode::InverseTime:
        if (w.fWord && r.feed > 0) move.minutes = 1 / r.feed;
        break;
      case GcodeFeedMode::UnitsPerRevolution:
        if (r.feed > 0 && r.spindle > 0 && !r.constantSurface)
          move.minutes = move.length / (r.feed * UnitMm(r) * r.spindle);
        break;
    }
  }
  ++s.moves;
  if (rapid) {
    s.rapidLength += move.length;
    if (move.minutes >= 0) s.rapidMinutes += move.minutes;
  } else {
    s.feedLength += move.length;
    if (move.minutes >= 0) {
      s.feedMinutes += move.minutes;
    } else {
      s.untimedFeedLength += move.length;
    }
  }
  if (r.options.extents) GcodeExtendExtents(s.extents, move);
  r.position = move.end;
  if (r.sink.move) r.sink.move(r.sink.context, move);
}

// The point the axis words name, in mm.
[[gnu::always_inline]] inline GcodePoint Target(const GcodeReader& r, const Words& w) {
  const double unit = UnitMm(r);
  GcodePoint p = r.position;
  const char letters[3] = {'X', 'Y', 'Z'};
  for (int axis = 0; axis < 3; ++axis) {
    if (!Has(w, letters[axis])) continue;
    double v = Value(w, letters[axis]) * unit;
    if (axis == 0 && r.diameterMode) v /= 2;
    GcodeSetCoord(p, axis, r.incremental ? GcodeCoord(r.position, axis) + v : v);
  }
  return p;
}

// The reader's move record filled for a new move. The record is reused
// rather than made afresh for every line (clearing it is a large part of a
// short line's cost); every field is set here.
GcodeMove& NewMove(GcodeReader& r, const Words& w, GcodeMotion motion, GcodePoint end) {
  GcodeMove& move = r.move;
  move.line = r.lineNumber;
  move.block = w.block;
  move.motion = motion;
  move.standIn = false;
  move.start = r.position;
  move.end = end;
  move.plane = r.plane;
  move.centre = GcodePoint{};
  move.startRadius = 0;
  move.endRadius = 0;
  move.startAngle = 0;
  move.sweep = 0;
  move.length = 0;
  move.minutes = -1;
  return move;
}

void Arc(GcodeReader& r, const Words& w, bool clockwise, GcodePoint end) {
  GcodeMove& move =
      NewMove(r, w, clockwise ? GcodeMotion::ArcClockwise : GcodeMotion::ArcCounterClockwise, end);
  const GcodeAxes ax = GcodePlaneAxes(r.plane);
  const char offsetLetters[3] = {'I', 'J', 'K'};
  const char offA = offsetLetters[ax.a], offB = offsetLetters[ax.b];
  const double unit = UnitMm(r);
  int turns = 1;
  if (Has(w, 'P')) {
    const double p = Value(w, 'P');
    turns = p >= 1 && p <= 1e6 ? static_cast<int>(p) : 1;
  }
  GcodeProblem problem = GcodeProblem::ArcWithoutCentre;
  bool ok = false;
  if (Has(w, 'R')) {
    ok = GcodeArcFromRadius(move, Value(w, 'R') * unit, turns, problem);
  } else if (Has(w, offA) || Has(w, offB)) {
    double ca = Has(w, offA) ? Value(w, offA) * unit : 0;
    double cb = Has(w, offB) ? Value(w, offB) * unit : 0;
    if (!r.absoluteCentres) {
      ca += GcodeCoord(r.position, ax.a);
      cb += GcodeCoord(r.position, ax.b);
    }
    ok = GcodeArcFromCentre(move, ca, cb, turns, problem);
  }
  if (!ok) {
    ReportCode(r, problem, 'G', clockwise ? 20 : 30);
    // The program goes on from the end point it gave.
    r.position = end;
    return;
  }
  Emit(r, move, w, true);
}

// A canned cycle's end point: the hole's position in the plane, the third
// axis at the retract level (R with G99; the higher of R and the start
// with G98).
void CycleEnd(GcodeReader& r, const Words& w) {
  const GcodeAxes ax = GcodePlaneAxes(r.plane);
  const double unit = UnitMm(r);
  const char letters[3] = {'X', 'Y', 'Z'};
  GcodePoint end = r.position;
  for (int axis : {ax.a, ax.b}) {
    if (!Has(w, letters[axis])) continue;
    const double v = Value(w, letters[axis]) * unit / (axis == 0 && r.diameterMode ? 2 : 1);
    GcodeSetCoord(end, axis, r.incremental ? GcodeCoord(r.position, axis) + v : v);
  }
  const double here = GcodeCoord(r.position, ax.c);
  if (Has(w, 'R')) {
    const double level = Value(w, 'R') * unit + (r.incremental ? here : 0);
    GcodeSetCoord(end, ax.c, r.retractToR ? level : std::max(level, here));
  }
  GcodeMove& move = NewMove(r, w, GcodeMotion::Rapid, end);
  move.standIn = true;
  Emit(r, move, w, true);
}

// Reads the words of a line; false, the line listed, when one is malformed
// or the line is not one to follow word by word.
bool ReadWords(GcodeReader& r, const char* q, const char* end, Words& w) {
  while (q < end) {
    const char c = *q;
    // Words first: they are most of a line.
    const char letter = static_cast<char>(c & ~0x20);
    if (letter >= 'A' && letter <= 'Z' && letter != 'O') {
      ++q;
      double v = 0;
      if (!ParseNumber(q, end, v)) {
        const char* n = q;
        while (n < end && (*n == ' ' || *n == '\t')) ++n;
        if (n < end && (*n == '#' || *n == '[')) {
          // A value the reader cannot know: the line is listed once, and
          // its other words still count (a G1 stays a G1).
          if (!w.unknown) Report(r, GcodeProblem::Macro, *n == '#' ? "#" : "[");
          if (letter == 'G' || letter == 'M' || letter == 'N') return false;
          w.unknown |= Bit(letter);
          q = GcodeSkipExpression(n, end);
          continue;
        }
        const char word[2] = {letter, 0};
        Report(r, GcodeProblem::LetterWithoutNumber, word);
        return false;
      }
      if (!(std::fabs(v) <= kLargest)) {
        const char word[2] = {letter, 0};
        Report(r, GcodeProblem::NumberOutOfRange, word);
        return false;
      }
      if (letter == 'G') {
        if (w.gCount == kMostGWords) {
          Report(r, GcodeProblem::RepeatedWord, "G");
          return false;
        }
        w.g[w.gCount++] = Tenths(v);
      } else if (letter == 'M') {
        if (w.mCount == kMostMWords) {
          Report(r, GcodeProblem::RepeatedWord, "M");
          return false;
        }
        w.m[w.mCount++] = Tenths(v);
      } else if (letter == 'N') {
        if (w.block >= 0) {
          Report(r, GcodeProblem::RepeatedWord, "N");
          return false;
        }
        w.block = v >= 0 ? static_cast<int64_t>(v) : 0;
      } else {
        if (Has(w, letter)) {
          const char word[2] = {letter, 0};
          Report(r, GcodeProblem::RepeatedWord, word);
          return false;
        }
        w.present |= Bit(letter);
        w.value[letter - 'A'] = v;
        if (letter == 'F') w.fWord = true;
      }
      continue;
    }
    if (IsBlank(c)) {
      ++q;
      continue;
    }
    if (c == '(') {
      const void* close = std::memchr(q, ')', static_cast<size_t>(end - q));
      q = close ? static_cast<const char*>(close) + 1 : end;
      continue;
    }
    if (c == ';' || c == '*') return true;
    if (c == '#' || c == '[') {
      Report(r, GcodeProblem::Macro, c == '#' ? "#" : "[");
      return false;
    }
    if (c == ':' || c == 'O' || c == 'o') {
      // A program number alone on its line, or flow control.
      const bool first = w.present == 0 && w.gCount == 0 && w.mCount == 0;
      ++q;
      double v = 0;
      const bool number = ParseNumber(q, end, v);
      const bool alone = number && first && GcodeOnlyCommentsFollow(q, end);
      if (!alone) {
        Report(r, GcodeProblem::Subprogram, c == ':' ? ":" : "O");
        return false;
      }
      if (r.summary.programNumber < 0 && v >= 0 && v < 1e15)
        r.summary.programNumber = static_cast<int64_t>(v);
      w.present = 0;  // a line with only a number
      w.gCount = 0;
      return true;
    }
    if (IsDigit(c) || c == '.' || c == '+' || c == '-') {
      char word[16] = {};
      size_t n = 0;
      while (q + n < end && n < sizeof word - 1 &&
             (IsDigit(q[n]) || q[n] == '.' || q[n] == '+' || q[n] == '-'))
        word[n] = q[n], ++n;
      Report(r, GcodeProblem::NumberWithoutLetter, word);
      return false;
    }
    ReportByte(r, c);
    return false;
  }
  return true;
}

void HandleLine(GcodeReader& r, const char* p, const char* end) {
  ++r.lineNumber;
  r.summary.lines = r.lineNumber;
  const char* q = p;
  while (q < end && IsBlank(*q)) ++q;
  if (q == end || *q == '%') return;
  if (*q == '/') {
    if (r.options.blockDelete) return;
    ++q;
  }
  Words w;
  if (!ReadWords(r, q, end, w)) return;

  // Every G word known and at most one of each modal group.
  int motion = -1;
  bool seen[kGroupCount] = {};
  bool modes = false;  // a G word besides G0-G3: the mode loops below have work
  for (int i = 0; i < w.gCount; ++i) {
    const int g = w.g[i];
    if (g <= 30 && g % 10 == 0) {
      // G0-G3, most of a program's G words.
      if (seen[kMotionGroup]) {
        ReportCode(r, GcodeProblem::ModalConflict, 'G', g);
        return;
      }
      seen[kMotionGroup] = true;
      motion = g;
      continue;
    }
    modes = true;
    if (!IsMotion(g) && !IsPlainKnown(g) && !IsWorkOffset(g) && !IsReferenceReturn(g)) {
      ReportCode(r, GcodeProblem::UnknownGcode, 'G', g);
      return;
    }
    const GcodeGroup group = GroupOf(g);
    if (group != kNoGroup) {
      if (seen[group]) {
        ReportCode(r, GcodeProblem::ModalConflict, 'G', g);
        return;
      }
      seen[group] = true;
    }
    if (group == kMotionGroup) motion = g;
  }

  GcodeSummary& s = r.summary;
  // Modes first, in the standard's order of execution.
  int special = -1;  // the line's work-offset or reference-return code
  for (int i = 0; modes && i < w.gCount; ++i) {
    switch (const int g = w.g[i]) {
      case 930:
        r.feedMode = GcodeFeedMode::InverseTime;
        s.inverseTimeSeen = true;
        break;
      case 940:
        r.feedMode = GcodeFeedMode::UnitsPerMinute;
        break;
      case 950:
        r.feedMode = GcodeFeedMode::UnitsPerRevolution;
        s.perRevolutionSeen = true;
        break;
      default:
        if (IsWorkOffset(g) || IsReferenceReturn(g) || g == 40) special = g;
        break;
    }
  }
  if (Has(w, 'F')) r.feed = Value(w, 'F');
  if (Has(w, 'S')) r.spindle = Value(w, 'S');
  for (int i = 0; i < w.mCount; ++i)
    if (w.m[i] == 980 || w.m[i] == 990) ReportCode(r, GcodeProblem::Subprogram, 'M', w.m[i]);
  for (int i = 0; modes && i < w.gCount; ++i) {
    switch (w.g[i]) {
      case 200:
      case 210:
        r.units = w.g[i] == 200 ? GcodeUnits::Inches : GcodeUnits::Millimetres;
        if (!s.unitsGiven) s.units = r.units, s.unitsGiven = true;
        break;
      case 170:
      case 180:
      case 190:
        r.plane = w.g[i] == 170 ? GcodePlane::Xy : w.g[i] == 180 ? GcodePlane::Zx : GcodePlane::Yz;
        if (!s.planeGiven) s.plane = r.plane, s.planeGiven = true;
        break;
      case 70:
        r.diameterMode = true;
        break;
      case 80:
        r.diameterMode = false;
        break;
      case 960:
        r.constantSurface = true;
        break;
      case 970:
        r.constantSurface = false;
        break;
      case 980:
        r.retractToR = false;
        break;
      case 990:
        r.retractToR = true;
        break;
      case 900:
        r.incremental = false;
        break;
      case 910:
        r.incremental = true;
        break;
      case 901:
        r.absoluteCentres = true;
        break;
      case 911:
        r.absoluteCentres = false;
        break;
      default:
        break;
    }
  }

  const bool axisWords = (w.present & kAxisBits) != 0;
  if (special >= 0) {
    if (special == 40) return;  // a dwell: its words are times
    if (IsReferenceReturn(special)) {
      ReportCode(r, GcodeProblem::ReferenceReturn, 'G', special);
      if (axisWords && (special == 280 || special == 300)) {
        GcodeMove& move = NewMove(r, w, GcodeMotion::Rapid, Target(r, w));
        move.standIn = true;
        Emit(r, move, w, true);
      }
      return;
    }
    ReportCode(r, GcodeProblem::WorkOffset, 'G', special);
    if (special == 920) {
      // The current point takes the values given: later moves are in the
      // shifted coordinates.
      const double unit = UnitMm(r);
      if (Has(w, 'X')) r.position.x = Value(w, 'X') * unit / (r.diameterMode ? 2 : 1);
      if (Has(w, 'Y')) r.position.y = Value(w, 'Y') * unit;
      if (Has(w, 'Z')) r.position.z = Value(w, 'Z') * unit;
      return;
    }
    // G54-G59 select a system and let the line move; the others' axis
    // words are offsets or machine coordinates.
    if (special < 540 || special > 593) return;
  }

  if (motion >= 0) r.motionG10 = motion;
  const GcodeAxes ax = GcodePlaneAxes(r.plane);
  const char offsets[3] = {'I', 'J', 'K'};
  const bool arcMode = r.motionG10 == 20 || r.motionG10 == 30;
  const uint32_t arcBits = Bit(offsets[ax.a]) | Bit(offsets[ax.b]) | Bit('R');
  if ((w.unknown & kAxisBits) || (arcMode && (w.unknown & arcBits))) {
    // The end point is not known: no move; the axes that are known go on
    // from their new values.
    r.position = Target(r, w);
    return;
  }
  const bool centreWords = Has(w, offsets[ax.a]) || Has(w, offsets[ax.b]) || Has(w, 'R');
  if (!axisWords && !(arcMode && centreWords && motion >= 0)) return;
  switch (r.motionG10) {
    case 0:
    case 10: {
      GcodeMove& move =
          NewMove(r, w, r.motionG10 == 0 ? GcodeMotion::Rapid : GcodeMotion::Feed, Target(r, w));
      Emit(r, move, w, true);
      return;
    }
    case 20:
    case 30:
      Arc(r, w, r.motionG10 == 20, Target(r, w));
      return;
    case 760:
      ReportCode(r, GcodeProblem::Threading, 'G', 760);
      return;
    case 320:
    case 330:
    case 331: {
      ReportCode(r, GcodeProblem::Threading, 'G', r.motionG10);
      GcodeMove& move = NewMove(r, w, GcodeMotion::Feed, Target(r, w));
      Emit(r, move, w, false);
      return;
    }
    default:
      if (IsCycle(r.motionG10)) {
        ReportCode(r, GcodeProblem::CannedCycle, 'G', r.motionG10);
        CycleEnd(r, w);
        return;
      }
      Report(r, GcodeProblem::AxisWordsWithoutMotion, r.motionG10 == 800 ? "G80" : "");
      return;
  }
}

}  // namespace

const char* GcodeProblemText(GcodeProblem problem) {
  switch (problem) {
    case GcodeProblem::CannedCycle:
      return "canned cycle";
    case GcodeProblem::Threading:
      return "threading";
    case GcodeProblem::Subprogram:
      return "subprogram or flow control";
    case GcodeProblem::Macro:
      return "macro variable or expression";
    case GcodeProblem::WorkOffset:
      return "work offset or coordinate change";
    case GcodeProblem::ReferenceReturn:
      return "return to the reference point";
    case GcodeProblem::UnknownGcode:
      return "unknown G-code";
    case GcodeProblem::LetterWithoutNumber:
      return "letter without a number";
    case GcodeProblem::NumberWithoutLetter:
      return "number without a letter";
    case GcodeProblem::BadByte:
      return "character not allowed";
    case GcodeProblem::LineTooLong:
      return "line too long";
    case GcodeProblem::NumberOutOfRange:
      return "number out of range";
    case GcodeProblem::RepeatedWord:
      return "word repeated";
    case GcodeProblem::ModalConflict:
      return "two words of one modal group";
    case GcodeProblem::ArcWithoutCentre:
      return "arc without a centre";
    case GcodeProblem::ArcEndOffCircle:
      return "arc end point off its circle";
    case GcodeProblem::ArcRadiusTooSmall:
      return "arc radius too small for its end points";
    case GcodeProblem::AxisWordsWithoutMotion:
      return "axis words without a motion mode";
  }
  return "";
}

void GcodeStart(GcodeReader& reader, const GcodeOptions& options, GcodeSink sink) {
  reader.options = options;
  reader.sink = sink;
  reader.summary = GcodeSummary{};
  reader.summary.units = options.startUnits;
  reader.position = GcodePoint{};
  reader.motionG10 = -1;
  reader.plane = GcodePlane::Xy;
  reader.units = options.startUnits;
  reader.feedMode = GcodeFeedMode::UnitsPerMinute;
  reader.incremental = false;
  reader.absoluteCentres = false;
  reader.diameterMode = false;
  reader.constantSurface = false;
  reader.retractToR = false;
  reader.feed = 0;
  reader.spindle = 0;
  reader.pendingLength = 0;
  reader.pendingTooLong = false;
  reader.lineNumber = 0;
}

namespace {

void FinishPending(GcodeReader& r) {
  if (r.pendingTooLong) {
    ++r.lineNumber;
    r.summary.lines = r.lineNumber;
    Report(r, GcodeProblem::LineTooLong, "");
  } else {
    HandleLine(r, r.pending, r.pending + r.pendingLength);
  }
  r.pendingLength = 0;
  r.pendingTooLong = false;
}

}  // namespace

void GcodeFeed(GcodeReader& reader, const char* bytes, size_t count) {
  while (count > 0) {
    const char* nl = static_cast<const char*>(std::memchr(bytes, '\n', count));
    const size_t take = nl ? static_cast<size_t>(nl - bytes) : count;
    if (nl && reader.pendingLength == 0 && !reader.pendingTooLong && take <= kGcodeLineMax) {
      // A whole line in this piece: read in place.
      HandleLine(reader, bytes, nl);
    } else {
      const size_t room = kGcodeLineMax - reader.pendingLength;
      if (take > room) {
        reader.pendingTooLong = true;
      } else if (!reader.pendingTooLong) {
        std::memcpy(reader.pending + reader.pendingLength, bytes, take);
        reader.pendingLength += take;
      }
      if (nl) FinishPending(reader);
    }
    const size_t used = nl ? take + 1 : take;
    bytes += used;
    count -= used;
  }
}

void GcodeFinish(GcodeReader& reader) {
  if (reader.pendingLength > 0 || reader.pendingTooLong) FinishPending(reader);
}

GcodeSummary GcodeRead(std::string_view program, const GcodeOptions& options, GcodeSink sink) {
  GcodeReader reader;
  GcodeStart(reader, options, sink);
  GcodeFeed(reader, program.data(), program.size());
  GcodeFinish(reader);
  return reader.summary;
}

std::string GcodeTimeText(double minutes) {
  const double total = std::floor(std::fmax(minutes, 0) * 60 + 0.5);
  const long long seconds = total < 9e15 ? static_cast<long long>(total) : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// Past a parameter or expression value: '#' with a number, a name in
// '<' '>' or another value, and bracketed expressions.
const char* GcodeSkipExpression(const char* q, const char* end) {
  while (q < end) {
    const char c = *q;
    if (c == '#' || c == '.' || IsDigit(c) || c == ' ' || c == '\t') {
      ++q;
    } else if (c == '<') {
      const void* close = std::memchr(q, '>', static_cast<size_t>(end - q));
      q = close ? static_cast<const char*>(close) + 1 : end;
    } else if (c == '[') {
      int depth = 0;
      for (; q < end; ++q) {
        if (*q == '[') ++depth;
        if (*q == ']' && --depth == 0) break;
      }
      if (q < end) ++q;
    } else {
      break;
    }
  }
  return q;
}

bool GcodeOnlyCommentsFollow(const char* q, const char* end) {
  while (q < end) {
    if (IsBlank(*q)) {
      ++q;
    } else if (*q == '(') {
      const void* close = std::memchr(q, ')', static_cast<size_t>(end - q));
      q = close ? static_cast<const char*>(close) + 1 : end;
    } else {
      return *q == ';';
    }
  }
  return true;
}

}  // namespace lirvax
