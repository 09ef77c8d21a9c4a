// The G-code reader: a part program's toolpath, read in one pass.
//
// The reader is fed the bytes of a program in pieces of any size (a line
// may be split across pieces) and reports, through a sink, every move it
// follows and every line it cannot follow, as soon as the line ends. It
// keeps the modal state and the running figures (extents, path lengths,
// time estimate) and never the path itself, so its memory does not grow
// with the program: a drawing that needs the extents first reads the
// program twice, once for the figures and once for the moves.
//
// What a line means (RS-274/NGC with the common dialects' forms):
//   - words are a letter and a number, in either case, with blanks and tabs
//     anywhere between words and between a letter and its number; a number
//     is an optional sign, digits and at most one decimal point;
//   - comments run from '(' to the next ')' (no nesting; one left open runs
//     to the end of the line) and from ';' to the end of the line; '*'
//     starts a checksum, which ends the line's words;
//   - a line whose first character is '%' marks a program's start or end
//     and is skipped; so is one that holds only a program number (O1234 or
//     :1234), which is noted in the summary;
//   - '/' before the first word deletes the block when the caller sets the
//     block-delete switch (by default the switch is off and the line runs);
//   - N numbers the block; F is the feed, S the spindle speed, both modal;
//   - modal motion G0 (rapid), G1 (feed), G2 and G3 (arcs clockwise and
//     counter-clockwise seen from the plane's positive normal); planes G17
//     (XY), G18 (ZX), G19 (YZ); G90 and G91 for the axis words, G90.1 and
//     G91.1 for the arc centres (G91.1, centres relative to the start, by
//     default); G20 and G21 units; G7 and G8 lathe diameter and radius
//     modes; G93, G94 and G95 feed modes; G4, G17-G19, G40-G43, G49, G61,
//     G64, G80, G96-G99 and the other modal words that change no position;
//   - arcs by centre (I, J, K) or by radius (R; a negative R asks for the
//     arc larger than a half circle); an end point equal to the start point
//     makes a full circle, and P turns make P full circles; the plane's
//     third axis moving along an arc makes a helix; an arc word without
//     axis words is a full circle at the current point.
//
// What it cannot follow it lists, with the line number and why, and goes
// on: canned cycles G73-G89 (a rapid to the cycle's end point, the hole's
// position at the retract level, is reported where the words give one),
// threading (G32, G33: a feed to the end point; G76, whose tool comes back
// to where it started: no move), subprograms and flow control (M98, M99,
// O words with more than a number), macro variables and expressions ('#',
// '[': an assignment is skipped; a word whose value is one makes no move,
// while the line's other words still count and its known axes move the
// current point), work-offset and coordinate changes (G10, G52-G59, G92: the current
// point takes the G92 values; G53: no move), returns to the reference
// point (G28, G30: a rapid to the intermediate point), G-codes it does not
// know, and malformed lines: a letter without a number, a number without a
// letter, a byte that is neither text nor blank, a line longer than
// kGcodeLineMax bytes, a number beyond 1e9, a word given
// twice or two words of one modal group, an arc without a centre, with an
// end point off its circle or a radius too small for its end points, and
// axis words with no motion mode in effect. A line listed for a malformed
// word is not followed at all; an arc that cannot be followed makes no
// move, and the program goes on from the end point it gave.
//
// Units: every position and length the reader reports is in millimetres;
// the summary says which units the program used. The current point starts
// at 0, 0, 0 in program coordinates (work offsets are not known).
//
// Time: a rapid takes its straight length at the caller's rapid rate; a
// feed its length at F in units a minute (G94), 1/F minutes for a line
// that gives F (G93), or F units a revolution at S revolutions a minute
// (G95, not with G96). Dwells, tool changes and acceleration are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lirvax {

// Lines longer than this (in bytes, without the line end) are listed and
// skipped; the standard's own limit is 256.
inline constexpr size_t kGcodeLineMax = 1024;
// The summary keeps the first lines not followed; the rest are counted.
inline constexpr size_t kGcodeSkipsKept = 1000;

enum class GcodeMotion : uint8_t { Rapid, Feed, ArcClockwise, ArcCounterClockwise };
enum class GcodePlane : uint8_t { Xy, Zx, Yz };  // G17, G18, G19
enum class GcodeUnits : uint8_t { Millimetres, Inches };
enum class GcodeFeedMode : uint8_t { UnitsPerMinute, InverseTime, UnitsPerRevolution };

enum class GcodeProblem : uint8_t {
  CannedCycle,
  Threading,
  Subprogram,
  Macro,
  WorkOffset,
  ReferenceReturn,
  UnknownGcode,
  LetterWithoutNumber,
  NumberWithoutLetter,
  BadByte,
  LineTooLong,
  NumberOutOfRange,
  RepeatedWord,
  ModalConflict,
  ArcWithoutCentre,
  ArcEndOffCircle,
  ArcRadiusTooSmall,
  AxisWordsWithoutMotion,
};

// A short English text for the problem ("canned cycle", ...).
const char* GcodeProblemText(GcodeProblem problem);

struct GcodePoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct GcodeMove {
  int64_t line = 0;    // line of the program, from 1
  int64_t block = -1;  // N number, -1 when the line has none
  GcodeMotion motion = GcodeMotion::Rapid;
  // A rapid standing in for a line the reader lists (a cycle's end point,
  // a reference return's intermediate point).
  bool standIn = false;
  GcodePoint start;
  GcodePoint end;
  // Arcs: the plane, the centre (its coordinate on the plane's third axis
  // is the start's), the radius at the start and at the end (they differ
  // within the tolerance when the program's end point is slightly off the
  // circle), the start's angle and the angle swept, in radians, positive
  // counter-clockwise seen from the plane's positive normal (from the
  // plane's first axis towards its second: X to Y, Z to X, Y to Z), beyond
  // 2 pi for several turns.
  GcodePlane plane = GcodePlane::Xy;
  GcodePoint centre;
  double startRadius = 0;
  double endRadius = 0;
  double startAngle = 0;  // of the start seen from the centre, from the plane's first axis
  double sweep = 0;
  double length = 0;    // along the path, helix included
  double minutes = -1;  // time estimate; -1 when the feed gives none
};

struct GcodeSkip {
  int64_t line = 0;
  GcodeProblem problem = GcodeProblem::UnknownGcode;
  char word[16] = {};  // the word or byte concerned ("G81", "#", "0x07"), NUL-terminated
};

struct GcodeExtents {
  bool empty = true;
  GcodePoint min;
  GcodePoint max;
};

struct GcodeSummary {
  int64_t lines = 0;  // lines read (a last line without a line end counts)
  int64_t moves = 0;
  GcodeExtents extents;  // of every move, arcs by their true extremes
  double rapidLength = 0;
  double feedLength = 0;
  double rapidMinutes = 0;
  double feedMinutes = 0;
  // Feed moves the estimate leaves out: no feed, G95 without a spindle
  // speed, constant surface speed (G96), threading.
  double untimedFeedLength = 0;
  GcodeUnits units = GcodeUnits::Millimetres;  // of the first G20/G21, else the start units
  bool unitsGiven = false;
  GcodePlane plane = GcodePlane::Xy;  // the first plane selected, else G17
  bool planeGiven = false;
  bool inverseTimeSeen = false;    // G93
  bool perRevolutionSeen = false;  // G95
  int64_t programNumber = -1;      // the first O or ':' number
  int64_t skippedCount = 0;
  std::vector<GcodeSkip> skipped;  // the first kGcodeSkipsKept of them
};

struct GcodeOptions {
  double rapidMmPerMin = 5000;
  GcodeUnits startUnits = GcodeUnits::Millimetres;
  bool blockDelete = false;  // true: lines starting with '/' are skipped
  // false: the summary's extents are left empty (a second pass that has
  // them from the first saves the work of arcs' extremes).
  bool extents = true;
};

// Where the reader hands its results, as each line ends; either function
// may be null. The move and the skip are valid only during the call.
struct GcodeSink {
  void* context = nullptr;
  void (*move)(void* context, const GcodeMove& move) = nullptr;
  void (*skip)(void* context, const GcodeSkip& skip) = nullptr;
};

// The reader's state: options, sink, modal state, the unfinished line.
struct GcodeReader {
  GcodeOptions options;
  GcodeSink sink;
  GcodeSummary summary;
  // Modal state.
  GcodePoint position;  // mm
  int motionG10 = -1;   // the motion mode's G number times ten, -1 none
  GcodePlane plane = GcodePlane::Xy;
  GcodeUnits units = GcodeUnits::Millimetres;
  GcodeFeedMode feedMode = GcodeFeedMode::UnitsPerMinute;
  bool incremental = false;      // G91
  bool absoluteCentres = false;  // G90.1
  bool diameterMode = false;     // G7
  bool constantSurface = false;  // G96
  bool retractToR = false;       // G99 (else G98)
  double feed = 0;               // F, in the units in force when the move is made
  double spindle = 0;            // S
  GcodeMove move;                // the move being made (handed to the sink)
  // The line being assembled across pieces.
  char pending[kGcodeLineMax];
  size_t pendingLength = 0;
  bool pendingTooLong = false;
  int64_t lineNumber = 0;  // lines finished so far
};

// Starts a program: state reset, options and sink taken.
void GcodeStart(GcodeReader& reader, const GcodeOptions& options, GcodeSink sink);

// Reads the next bytes of the program; complete lines are handled at once.
void GcodeFeed(GcodeReader& reader, const char* bytes, size_t count);

// Ends the program: a last line without a line end is handled.
void GcodeFinish(GcodeReader& reader);

// The whole of a program in memory, read at once (tests, small files).
GcodeSummary GcodeRead(std::string_view program, const GcodeOptions& options = {},
                       GcodeSink sink = {});

// The point at fraction t (0 to 1) of a move: along the line, or along the
// arc with the radius and the third axis moving evenly.
GcodePoint GcodeMovePoint(const GcodeMove& move, double t);

// How many equal chords draw the move within maxErrorMm of its path: 1 for
// a line, at least 1 for an arc, at most 1 << 20.
int GcodeChordCount(const GcodeMove& move, double maxErrorMm);

// A time estimate as hours, minutes and seconds ("1:02:03"), rounded to the
// second; a negative or absurdly large figure reads as 0:00:00.
std::string GcodeTimeText(double minutes);

// Past a parameter or expression value in a line's bytes q to end: '#'
// with a number, a name in '<' '>' or another value, and bracketed
// expressions (blanks inside them too); the reader skips such values, and
// the restart's word scan skips them the same way.
const char* GcodeSkipExpression(const char* q, const char* end);

// Whether a line's bytes q to end hold only blanks and comments (in '(' ')'
// or after ';'): what follows a program number that stands alone on its
// line, for the reader and the restart's word scan alike.
bool GcodeOnlyCommentsFollow(const char* q, const char* end);

}  // namespace lirvax
