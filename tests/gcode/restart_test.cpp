#include "gcode/restart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lirvax {
namespace {

std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(LIRVAX_SOURCE_DIR) + "/tests/gcode/data/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string WithoutCr(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

GcodeRestartPoint AtLine(int64_t line) {
  return GcodeRestartPoint{false, line};
}

// The byte offset of line n (from 1) found the plain way: n - 1 LFs in.
size_t OffsetOfLine(const std::string& program, int64_t n) {
  size_t at = 0;
  for (int64_t line = 1; line < n; ++line) at = program.find('\n', at) + 1;
  return at;
}

// ---- Real programs, worked out by hand from their text -------------------

struct GoldenCase {
  const char* file;
  int64_t line;
  const char* head;     // the start lines and the preamble
  const char* reasons;  // one a line
};

TEST(GcodeRestart, PreamblesOfRealProgramsAtChosenLines) {
  const GoldenCase cases[] = {
      // Right after the tool change and the plunge: the first arc. Units,
      // plane, path mode and G40 as written on lines 4 and 9; T0 M6 of
      // line 7; S1000 M3 of line 10; up to Z3.0 (line 5), over to where
      // line 13 ended, down to line 12's Z-1.0 at the last feed, F2000.0.
      {"communicator.nc", 14,
       "(RESTART AT LINE 14)\n"
       "G21 G17 G64 G40\n"
       "T0 M6\n"
       "S1000 M3\n"
       "G90 G0 Z3.\n"
       "G0 X0.5567 Y26.0488\n"
       "G1 Z-1. F2000.0\n",
       ""},
      // In the middle of the arcs: line 18's arc ended at X3.2428
      // Y22.2223; line 19 gives its own G3, so no motion word is added.
      {"communicator.nc", 19,
       "(RESTART AT LINE 19)\n"
       "G21 G17 G64 G40\n"
       "T0 M6\n"
       "S1000 M3\n"
       "G90 G0 Z3.\n"
       "G0 X3.2428 Y22.2223\n"
       "G1 Z-1. F2000.0\n",
       ""},
      // After the tool change T4 M6 (line 42), in the middle of a cut at
      // Z0 (line 51): line 52 goes on in G1 with X alone.
      {"ShapeOko_Calibration_Pattern_01b.ngc", 52,
       "(RESTART AT LINE 52)\n"
       "G21 G61 G54 G40 G49\n"
       "T4 M6\n"
       "S1000.00000 M3\n"
       "G90 G0 Z2.\n"
       "G0 X50.8 Y112.889\n"
       "G1 Z0. F500.00000\n",
       ""},
      // Line 50 goes on in the G0 of line 49: the motion mode is restored.
      {"ShapeOko_Calibration_Pattern_01b.ngc", 50,
       "(RESTART AT LINE 50)\n"
       "G21 G61 G54 G40 G49\n"
       "T4 M6\n"
       "S1000.00000 M3\n"
       "G90 G0 Z2.\n"
       "G0 X50.8 Y101.6\n"
       "G1 Z2. F500.00000\n"
       "G0\n",
       ""},
      // The plunge of line 48 goes to Z#2: the reader cannot know the depth,
      // so neither where line 49 starts on Z.
      {"tiny_cat_outline.ngc", 49,
       "(RESTART AT LINE 49)\n"
       "G21 G61 G54 G40 G49\n"
       "T1 M6\n"
       "S1000.00000\n"
       "G90 G0 Z5.\n"
       "G0 X67.444 Y72.1867\n"
       "G1 Z5. F200.00000\n",
       "line 43: # (macro variable or expression)\n"
       "line 48: # (macro variable or expression)\n"},
      // Inside the subprogram's drilling cycle: the program called it with
      // M98 and ended at M30 before it, and G81 is in force at M99. The
      // start is the program's '%'; the cycle left the tool at R0.25 (G99).
      {"test.ngc", 12,
       "%\n"
       "(RESTART AT LINE 12)\n"
       "G99\n"
       "G90 G0 Z0.25\n"
       "G0 X1. Y0.\n"
       "G1 Z0.25 F40\n"
       "G80\n",
       "line 6: M98 (subprogram or flow control)\n"
       "line 7: M30 ends the program before this line\n"
       "canned cycle G81 still in force\n"},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " line " + std::to_string(c.line));
    const std::string program = ReadData(c.file);
    ASSERT_FALSE(program.empty());
    const GcodeRestart r = GcodeRestartAt(program, AtLine(c.line));
    ASSERT_TRUE(r.found);
    // Some of these files end their lines with CR LF; the head follows them.
    EXPECT_EQ(r.lineEnd, program.find("\r\n") == std::string::npos ? "\n" : "\r\n");
    EXPECT_EQ(WithoutCr(GcodeRestartHead(r)), c.head);
    EXPECT_EQ(Lines(r.reasons), c.reasons);
    EXPECT_EQ(r.reasonCount, static_cast<int64_t>(r.reasons.size()));
    EXPECT_EQ(r.offset, OffsetOfLine(program, c.line));
  }
}

// ---- Modal words -----------------------------------------------------------

struct ModalCase {
  const char* name;
  const char* program;
  int64_t line;
  const char* preamble;  // without the comment line
  const char* reasons;
};

TEST(GcodeRestart, ModalWordsOfThePreamble) {
  const ModalCase cases[] = {
      {"inches, incremental, going on in rapid", "G20 G91 F10\nG0 X1 Z0.5\nX1\n", 3,
       "G20\nG90 G0 Z0.5\nG0 X1.\nG1 Z0.5 F10\nG91\nG0\n", ""},
      {"a tool chosen ahead, a length offset, both coolants",
       "G21\nT1 M6\nT2\nG0 G43 H1 Z10\nM8\nM7\nS500 M4\nG1 X5 Y5 Z-2 F100\nX6\n", 9,
       "G21\nT1 M6\nT2\nS500 M4\nM7\nM8\nG90 G0 G43 H1 Z10.\nG0 X5. Y5.\nG1 Z-2. F100\n", ""},
      {"M9 clears both coolants", "M8\nM7\nM9\nG0 Z5 F9\nG1 X1\nX2\n", 6,
       "M9\nG90 G0 Z5.\nG0 X1.\nG1 Z5. F9\n", ""},
      {"a lathe: turret word, diameters, feed a revolution, surface speed",
       "G18 G7 G95 G96\nT0101\nS200 M3\nG0 X40 Z2\nG1 X30 Z0 F0.2\nZ-10\n", 6,
       "G18 G95 G7\nT0101\nG96 S200 M3\nG90 G0 X40.\nG0 Z0.\nG1 X30. F0.2\n", ""},
      {"G19 arcs, absolute centres, G59.1, going on in G2",
       "G19 G90.1 G59.1\nG0 X5 Y0 Z0\nG1 X0 F50\nG2 Y10 Z0 J5 K0\nY20 Z0 J15 K0\n", 5,
       "G19 G90.1 G59.1\nG90 G0 Z5.\nG0 X0. Y10.\nG1 Z0. F50\nG2\n", ""},
      {"cutter compensation without a feed", "G17 G41 D3\nM9\nG0 X10 Y10 Z1\nX20\n", 4,
       "G17\nM9\nG90 G0 Z1.\nG0 G41 D3 X10. Y10.\nG1 Z1.\nG0\n",
       "no feed rate before this line: the feed back has none\n"
       "cutter compensation G41 in force: the approach's move in the plane becomes its entry "
       "move\n"},
      {"a line that cancels compensation itself", "G41 D3 F5\nG1 X10 Z1\nG40 X20\n", 3,
       "G90 G0 Z1.\nG0 G41 D3 X10.\nG1 Z1. F5\n", ""},
      {"another work offset after moves", "G54 F100\nG0 X1 Y1 Z5\nG55\nG0 X2\nX3\n", 5,
       "G55\nG90 G0 Z5.\nG0 X2. Y1.\nG1 Z5. F100\nG0\n",
       "line 3: G55 chosen after moves: the retract height would mix two work offsets\n"},
      {"the same offset chosen again", "G54 F100\nG0 X1 Y1 Z5\nG54\nX3\n", 4,
       "G54\nG90 G0 Z5.\nG0 X1. Y1.\nG1 Z5. F100\nG0\n", ""},
      {"G92 and inverse time", "G93\nG1 X1 Z1 F2\nG92 X0\nX5 F3\n", 4,
       "G93\nG90 G0 Z1.\nG0 X0.\nG1 Z1. F2\n",
       "line 3: G92 (work offset or coordinate change)\n"
       "inverse-time feed (G93) in force: the feed back takes the last F as it stands\n"},
      {"a drilling cycle in force", "G0 Z5 F50\nG81 X1 Y1 Z-2 R1\nX2\nG80\nG0 X5\n", 3,
       "G90 G0 Z5.\nG0 X1. Y1.\nG1 Z5. F50\nG80\n", "canned cycle G81 still in force\n"},
      {"a drilling cycle cancelled", "G0 Z5 F50\nG81 X1 Y1 Z-2 R1\nX2\nG80\nG0 X5\n", 5,
       "G90 G0 Z5.\nG0 X2. Y1.\nG1 Z5. F50\n", ""},
      {"M6 with no tool, a tool axis never written", "M06\nG1 X1 F9\nX2\n", 3,
       "M06\nG90 G0 Z0.\nG0 X1.\nG1 Z0. F9\n",
       "line 1: M06 with no T word before it: the tool in the spindle is not known\n"
       "no Z position before this line: the retract height is not known\n"},
      {"no move yet: modes alone, no approach", "G21 G91 G1\nF100\nX5\n", 3, "G21 G91 G1\n", ""},
  };
  for (const ModalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GcodeRestart r = GcodeRestartAt(c.program, AtLine(c.line));
    ASSERT_TRUE(r.found);
    ASSERT_FALSE(r.preamble.empty());
    EXPECT_EQ(r.preamble.front(), "(RESTART AT LINE " + std::to_string(c.line) + ")");
    EXPECT_EQ(Lines(std::vector<std::string>(r.preamble.begin() + 1, r.preamble.end())),
              c.preamble);
    EXPECT_EQ(Lines(r.reasons), c.reasons);
  }
}

TEST(GcodeRestart, AtMostTwentyReasonsAreKeptAndAllCounted) {
  std::string program = "G0 Z5 F9\n";
  for (int i = 0; i < 30; ++i) program += "#" + std::to_string(i + 1) + "=1\n";
  program += "G1 X1\nX2\n";
  const GcodeRestart r = GcodeRestartAt(program, AtLine(33));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.reasons.size(), kRestartReasonsKept);
  EXPECT_EQ(r.reasonCount, 30);
  EXPECT_NE(GcodeRestartDryRunText(r).find("\nand 10 more\n"), std::string::npos);
}

// ---- Where the restart starts and what follows it -------------------------

TEST(GcodeRestart, LinesThatAreNotInTheProgram) {
  const std::string program = "G0 Z5\nG1 X1 F9\nX2\n";
  for (int64_t line : {0, -1, 4, 1000}) {
    SCOPED_TRACE(line);
    const GcodeRestart r = GcodeRestartAt(program, AtLine(line));
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(GcodeRestartHead(r), "");
    EXPECT_TRUE(r.preamble.empty());
  }
  EXPECT_EQ(GcodeRestartDryRunText(GcodeRestartAt(program, AtLine(4))),
            "line 4 is not in the program, which has 3 lines\n");
  EXPECT_EQ(GcodeRestartDryRunText(GcodeRestartAt(program, GcodeRestartPoint{true, 10})),
            "no line of the program carries block N10 (3 lines read)\n");
}

TEST(GcodeRestart, ALastLineWithoutItsLineEnd) {
  const std::string program = "G0 Z5\nG1 X1 F9\nX2";
  const GcodeRestart r = GcodeRestartAt(program, AtLine(3));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.offset, 15u);
  EXPECT_EQ(r.lines, 3);
  EXPECT_EQ(Lines(r.following), "X2\n");
  EXPECT_EQ(GcodeRestartHead(r) + program.substr(r.offset),
            "(RESTART AT LINE 3)\nG90 G0 Z5.\nG0 X1.\nG1 Z5. F9\nX2");
  // The line before it: the last one is still counted and followed.
  const GcodeRestart before = GcodeRestartAt(program, AtLine(2));
  EXPECT_EQ(Lines(before.following), "G1 X1 F9\nX2\n");
  EXPECT_EQ(before.lines, 3);
}

TEST(GcodeRestart, ABlockNumberIsTheFirstLineThatCarriesIt) {
  const std::string program = "N10 G0 Z5\nN20 G1 X1 F9\nN20 X3\n/N30 X2\nN40 X4\n";
  const GcodeRestart r = GcodeRestartAt(program, GcodeRestartPoint{true, 20});
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.block, 20);
  EXPECT_EQ(r.preamble.front(), "(RESTART AT BLOCK N20, LINE 2)");
  // A deleted block cannot be restarted at when the switch is on.
  GcodeOptions deleting;
  deleting.blockDelete = true;
  EXPECT_EQ(GcodeRestartAt(program, GcodeRestartPoint{true, 30}).line, 4);
  EXPECT_FALSE(GcodeRestartAt(program, GcodeRestartPoint{true, 30}, deleting).found);
}

TEST(GcodeRestart, TheProgramsStartAsWrittenAndItsLineEnds) {
  const std::string program =
      "%\r\nO1234 (PART)\r\n(HEADER)\r\nG21 F100\r\nG0 Z5\r\nG1 X1\r\nX2\r\n%\r\n";
  const GcodeRestart r = GcodeRestartAt(program, AtLine(7));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.start, "%\r\nO1234 (PART)\r\n");
  EXPECT_EQ(r.lineEnd, "\r\n");
  EXPECT_EQ(GcodeRestartHead(r),
            "%\r\nO1234 (PART)\r\n(RESTART AT LINE 7)\r\nG21\r\nG90 G0 Z5.\r\nG0 X1.\r\n"
            "G1 Z5. F100\r\n");
  EXPECT_EQ(Lines(r.following), "X2\n%\n");
  // A restart at the program-number line takes only what comes before it.
  EXPECT_EQ(GcodeRestartAt(program, AtLine(2)).start, "%\r\n");
  // A '%' or a number after the first words is no start.
  EXPECT_EQ(GcodeRestartAt("G21\n%\nO12\nG0 X1\n", AtLine(4)).start, "");
}

TEST(GcodeRestart, ALineTooLongToReadIsAReasonAndCanBeRestartedAtByNumber) {
  const std::string longLine = "G1 X1 (" + std::string(2000, 'a') + ")";
  const std::string program = "G0 Z5 F9\n" + longLine + "\nX2\nX3\n";
  const GcodeRestart after = GcodeRestartAt(program, AtLine(3));
  ASSERT_TRUE(after.found);
  EXPECT_EQ(after.offset, OffsetOfLine(program, 3));
  EXPECT_EQ(Lines(after.reasons), "line 2: (line too long)\n");
  const GcodeRestart at = GcodeRestartAt(program, AtLine(2));
  ASSERT_TRUE(at.found);
  EXPECT_EQ(at.offset, OffsetOfLine(program, 2));
  EXPECT_EQ(at.lines, 4);
  EXPECT_EQ(at.following.size(), 3u);
  EXPECT_EQ(at.following[1], "X2");
}

// The stream is the head and then exactly the program's lines from the
// restart line, whatever the pieces the program came in.
TEST(GcodeRestart, StreamedInAnyPiecesTheStreamIsTheHeadAndTheProgramFromTheLine) {
  const char* files[] = {"communicator.nc", "test.ngc",      "tiny_cat_outline.ngc",
                         "g76.ngc",         "arcspiral.ngc", "special-fields.gcode"};
  for (const char* file : files) {
    const std::string program = ReadData(file);
    ASSERT_FALSE(program.empty()) << file;
    const GcodeRestart whole = GcodeRestartAt(program, AtLine(1));
    for (int64_t line : {int64_t{1}, int64_t{2}, whole.lines / 2, whole.lines}) {
      for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
        SCOPED_TRACE(std::string(file) + " line " + std::to_string(line) + " pieces of " +
                     std::to_string(piece));
        auto builder = std::make_unique<GcodeRestartBuilder>();
        GcodeRestartStart(*builder, AtLine(line), GcodeOptions{});
        for (size_t at = 0; at < program.size(); at += piece)
          GcodeRestartFeed(*builder, program.data() + at, std::min(piece, program.size() - at));
        const GcodeRestart r = GcodeRestartFinish(*builder);
        const GcodeRestart reference = GcodeRestartAt(program, AtLine(line));
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.offset, OffsetOfLine(program, line));
        EXPECT_EQ(r.lines, whole.lines);
        EXPECT_EQ(GcodeRestartHead(r), GcodeRestartHead(reference));
        EXPECT_EQ(r.reasons, reference.reasons);
        EXPECT_EQ(r.following, reference.following);
        const std::string stream = GcodeRestartHead(r) + program.substr(r.offset);
        EXPECT_EQ(stream.substr(stream.size() - (program.size() - r.offset)),
                  program.substr(OffsetOfLine(program, line)));
      }
    }
  }
}

TEST(GcodeRestart, TheDryRunShowsTheHeadTheFirstLinesAndTheReasons) {
  const std::string program = ReadData("test.ngc");
  EXPECT_EQ(GcodeRestartDryRunText(GcodeRestartAt(program, AtLine(11))),
            "restart at line 11 of 13 lines\n"
            "-- sent first: the program's start and the restart preamble\n"
            "%\n"
            "(RESTART AT LINE 11)\n"
            "G90 G0 Z0.25\n"
            "G0 X1. Y0.\n"
            "G1 Z0.25 F40\n"
            "G91\n"
            "-- then the program from line 11 on\n"
            "G90 G99 G81 Z-1.0 R0.25  ; Drill to Z-1.0\n"
            "M99\n"
            "%\n"
            "-- the restart is refused: 2 reasons\n"
            "line 6: M98 (subprogram or flow control)\n"
            "line 7: M30 ends the program before this line\n");
  const std::string ok = GcodeRestartDryRunText(
      GcodeRestartAt("N5 G0 Z5 F9\nN6 G1 X1\nN7 X2\n", GcodeRestartPoint{true, 7}));
  EXPECT_EQ(ok,
            "restart at line 3 (block N7) of 3 lines\n"
            "-- sent first: the program's start and the restart preamble\n"
            "(RESTART AT BLOCK N7, LINE 3)\n"
            "G90 G0 Z5.\n"
            "G0 X1.\n"
            "G1 Z5. F9\n"
            "-- then the program from line 3 on\n"
            "N7 X2\n"
            "-- nothing before this line that the restart cannot follow\n");
}

}  // namespace
}  // namespace lirvax
