// Restarting a part program from a line: what goes to the machine before
// the program's own lines from that line on, so that the machine stands in
// the modal state the program had built up there and the tool comes back
// to the line's start without crossing the work.
//
// The builder is fed the program's bytes in pieces of any size, as the
// G-code reader is, and runs the reader over the lines before the restart
// line; besides the reader's own state it notes, from the words of those
// lines, what the reader does not keep: the work offset, cutter and length
// compensation, the tool, the spindle's direction, the coolant, path and
// cycle-return modes, and which modal words the program wrote at all.
//
// What is sent, in this order (the head, then the program itself):
//   1. the program's start as it wrote it: its first '%' line and its
//      program-number line (O1234 or :1234 alone), where they come before
//      the first line with words and before the restart line;
//   2. the preamble:
//      - a comment naming the restart: (RESTART AT LINE 19) or
//        (RESTART AT BLOCK N190, LINE 19);
//      - one line of the modal G words in force: units, plane, arc-centre
//        mode, feed mode, lathe diameter mode, path mode, cycle return
//        level, work offset, G40, G49 (and the distance mode when there is
//        no approach). Only the groups the program wrote before the line
//        are restated: a group it never wrote is the machine's default, as
//        the program left it, and some controls know no word for it (a
//        lathe reads G94 as a cycle, many controls have no G91.1);
//      - the tool: the T word in force at the last M6 and that M6, both as
//        the program wrote them ("T0 M6", "T12 M06"), then the last T word
//        on a line of its own where a next tool was chosen ahead; a
//        program that never wrote M6 (a lathe's turret) gets its last T
//        word alone ("T0101");
//      - the spindle: G96 or G97, the S word as written, M3, M4 or M5;
//      - the coolant: M7 and M8 each on its own line (one M word a line,
//        as older controls want), or M9;
//   3. the approach, when the program moved before the line:
//      - G90 G0 along the tool axis to the farthest point reached on it
//        before the line (the highest value: the axis points away from the
//        work), never below the line's start; G43 and its H word here where
//        a length offset is in force;
//      - G0 in the plane to the line's start (G41 or G42 and the D word
//        here where cutter compensation is in force: this move is its
//        entry move); only axes the program wrote;
//      - G1 back along the tool axis to the line's start, at the last F
//        word as the program wrote it;
//      - G91 where the program was incremental, and, unless the line gives
//        its own motion word, the motion mode it goes on in where that is
//        not the G1 just used (G0, G2, G3 alone on their line; G80 in place
//        of a cycle);
//   4. the program's lines from the restart line on, byte for byte.
//
// The tool axis: Z in every plane on a program that wrote a Y word (a
// mill's spindle is Z whichever plane its arcs are in; G18 and G19 only
// choose the plane of arcs and of compensation), and X on a G18 program
// that never wrote Y before the line (a two-axis lathe: the tool leaves
// the work outward to the largest X reached, travels along Z, and comes
// back in along X). Numbers are in the program's units at the line, with
// a decimal point and at most four decimals ("3.", "-1.25"); X is doubled
// in lathe diameter mode (G7).
//
// Reasons not to restart there: every line before it that the reader could
// not follow (macro variables, subprogram calls, work-offset changes other
// than selecting G54-G59.3, reference returns, malformed lines, ...), each
// named; a program end (M2, M30) before it; another work offset chosen
// after moves (the retract height would mix two systems); an M6 with no T
// word before it; and what is in force at the line: a canned cycle,
// threading, cutter compensation, inverse-time feed, no feed rate, or a
// tool axis the program never positioned; what the line sets itself (its
// own motion word, G40, a feed mode) does not count. Canned cycles
// cancelled before the line are no reason (the reader follows where their
// holes end). The caller refuses a restart with reasons unless the
// operator forces it.
//
// A program without moves before the line gets no approach: its modal
// words alone (with the distance and motion modes it wrote). A spindle
// started by the preamble is not waited for: a dwell's word differs from
// one control to the next (P in seconds or in milliseconds), so the
// machine's own spindle-at-speed check is relied on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/gcode_reader.h"

namespace lirvax {

// At most this many reasons are kept as text; the rest are counted.
inline constexpr size_t kRestartReasonsKept = 20;
// The first lines from the restart line on, kept for the dry run.
inline constexpr size_t kRestartFollowingKept = 10;

// Where to restart: a line of the program (from 1), or the first line that
// carries the block number N (the N word).
struct GcodeRestartPoint {
  bool byBlock = false;
  int64_t number = 0;
};

struct GcodeRestart {
  GcodeRestartPoint point;             // as asked
  bool found = false;                  // the line (or the block) is in the program
  int64_t line = 0;                    // the line restarted at, from 1
  int64_t block = -1;                  // the N word of that line, -1 without one
  int64_t lines = 0;                   // lines of the program read (to its end)
  uint64_t offset = 0;                 // byte offset in the program where the line starts
  std::string lineEnd = "\n";          // the program's own, for the head's lines
  std::string start;                   // the start lines as written, their line ends included
  std::vector<std::string> preamble;   // lines without their line ends
  std::vector<std::string> reasons;    // the first kRestartReasonsKept
  int64_t reasonCount = 0;             // all of them
  std::vector<std::string> following;  // the first lines from the restart line, as written
};

// The builder's state. Every member is set by GcodeRestartStart.
struct GcodeRestartBuilder;

// Builds the restart of a whole program held in memory.
GcodeRestart GcodeRestartAt(std::string_view program, GcodeRestartPoint point,
                            const GcodeOptions& options = {});

// The same, streamed: Start, Feed as often as there are bytes, Finish. The
// builder is large (the reader's line buffer and its own): keep it off the
// stack of a small thread.
void GcodeRestartStart(GcodeRestartBuilder& builder, GcodeRestartPoint point,
                       const GcodeOptions& options);
void GcodeRestartFeed(GcodeRestartBuilder& builder, const char* bytes, size_t count);
GcodeRestart GcodeRestartFinish(GcodeRestartBuilder& builder);

// What goes before the program's bytes from restart.offset on: the start
// lines and the preamble's lines, each with the program's line end. Empty
// when the line was not found.
std::string GcodeRestartHead(const GcodeRestart& restart);

// The dry run's text for a person: the head, the first lines that would
// follow it, and the reasons not to restart there (or that there are none).
std::string GcodeRestartDryRunText(const GcodeRestart& restart);

// --- the builder's record ---------------------------------------------

// One modal word the program wrote, as the preamble restates it: empty
// while never written.
using GcodeWordText = std::string;

struct GcodeRestartModes {
  // G words of the modal groups the reader does not keep, and "written"
  // marks for those it keeps (their values come from the reader).
  bool unitsWritten = false;
  bool planeWritten = false;
  bool distanceWritten = false;
  bool centresWritten = false;
  bool feedModeWritten = false;
  GcodeWordText diameter;      // G7, G8
  GcodeWordText path;          // G61, G61.1, G64
  GcodeWordText cycleReturn;   // G98, G99
  GcodeWordText workOffset;    // G54 ... G59.3
  GcodeWordText compensation;  // G40, G41, G42
  GcodeWordText dWord;
  GcodeWordText length;  // G43, G49
  GcodeWordText hWord;
  GcodeWordText surface;  // G96, G97
  GcodeWordText sWord;
  GcodeWordText spindle;  // M3, M4, M5
  bool mist = false;      // M7
  bool flood = false;     // M8
  bool coolantWritten = false;
  GcodeWordText lastT;                          // the last T word, as written
  GcodeWordText spindleT;                       // the T word in force at the last M6
  GcodeWordText m6Word;                         // that M6, as written
  GcodeWordText fWord;                          // the last F word, as written
  bool axisWritten[3] = {false, false, false};  // X, Y, Z
};

struct GcodeRestartBuilder {
  GcodeRestartPoint point;
  GcodeReader reader;
  GcodeRestartModes modes;
  GcodeRestart result;
  // The line being assembled across pieces (at most kGcodeLineMax bytes
  // kept; a longer one is handed on as it comes).
  std::string pending;
  bool pendingTooLong = false;
  uint64_t consumed = 0;      // bytes of the program before the pending line
  uint64_t pendingSize = 0;   // bytes of the pending line so far (beyond those kept)
  int64_t lineNumber = 0;     // lines finished
  bool wordLineSeen = false;  // a line with words came before
  bool percentTaken = false;
  bool numberTaken = false;
  bool reached = false;        // the restart line was found; what follows is copied
  std::string followingLine;   // the restart side's line being kept for the dry run
  bool followingOpen = false;  // bytes came after the last line end
  int64_t followingLines = 0;  // lines from the restart line on
};

}  // namespace lirvax
