/*
 * Runs the preview command in-process with tests for its JSON, text, SVG and terminal drawing
 * forms, its refusals and its exit statuses. A test hands an argument list to the command with two
 * temporary files as output and error streams, then checks the status and the captured texts.
 * Expected figures mostly come from running the G-code reader directly on the same program, so the
 * tests pin agreement between command and reader rather than fixed numbers. Small hand-written
 * programs serve where an exact drawing, duration or error is wanted. Status 1 stands for refused
 * arguments and 2 for a file or stream that cannot be read or written. Temporary files share one
 * folder under fixed names, so a later write replaces an earlier one.
 */
#include "commands/preview_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gcode/gcode_reader.h"

namespace lirvax {
namespace {

// Ends in a slash because the tests append the bare program name to it.
const std::string kData = std::string(LIRVAX_SOURCE_DIR) + "/tests/gcode/data/";

// One run's exit status with its two streams kept apart, so a test can require one of them to be
// empty. The status starts at -1, which no test here expects.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Rewinds first because the writer left the position at the end of the file. It also closes the
// file, so the caller must not use the pointer afterwards; a file from tmpfile is deleted by that
// close.
std::string Drain(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char piece[4096];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
  std::fclose(file);
  return text;
}

// The host is taken by value and defaults to an empty one, so a test sets only the fields its case
// depends on. Both streams are drained after the command has returned, which closes them.
Result RunPreview(const std::vector<std::string>& args, PreviewCommandHost host = {}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Result r;
  r.status = PreviewCommandRun(args, host, out, err);
  r.out = Drain(out);
  r.err = Drain(err);
  return r;
}

// Reads in binary so that byte-for-byte comparisons hold. A file that cannot be opened gives the
// same empty text as an empty file, so callers check for content such as the closing svg tag.
std::string ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string text;
  char piece[65536];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
  std::fclose(file);
  return text;
}

// The name may contain a subfolder, as in "identity/prog.nc", but that folder must exist before
// the call. An existing file of the same name is overwritten. The full path is returned for use as
// a command argument.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// The number after "key": in a JSON text (the first one), NaN when absent.
double JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  // The pattern includes both quotes, the colon and one space, so the key must match whole and the
  // spacing must be exactly this. Passing a start position picks one of several equal keys, such
  // as the "min" of a certain axis.
  const size_t at = json.find("\"" + key + "\": ", from);
  if (at == std::string::npos) return NAN;
  // The 4 covers the two quotes, the colon and the space: for "min" the number starts 3 + 4 = 7
  // characters after the match. An absent key gives NaN instead, which fails both the near and the
  // equal checks, so a missing figure cannot pass.
  return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// Axis 0 is x, 1 is y and any other value is z. The numbers match the across and up columns of the
// SVG cases.
double Coord(const GcodePoint& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// A lathe program in G18, arcs, a long outline, a program in inches and
// one whose every move is built from macro variables (no move followed).
const char* const kPrograms[] = {"lathe_pawn.ngc", "arcspiral.ngc",        "tiny_cat_outline.ngc",
                                 "g76.ngc",        "test_centroid_00.ngc", "genes-encoder.ngc"};

TEST(PreviewCommand, JsonFiguresAreTheReaders) {
  for (const char* name : kPrograms) {
    SCOPED_TRACE(name);
    const GcodeSummary s = GcodeRead(ReadFile(kData + name));
    const Result r = RunPreview({"--json", kData + name});
    ASSERT_EQ(r.status, 0) << r.err;
    // The reader's lengths are in mm while the JSON uses the program's own units, so an inch
    // program's expected values are divided by 25.4. Time and counts need no such step. The
    // tolerance of 0.0006 admits a figure rounded to three decimals, which is at most 0.0005 off.
    const double k = s.units == GcodeUnits::Inches ? 25.4 : 1;
    EXPECT_NEAR(JsonNumber(r.out, "rapid_length"), s.rapidLength / k, 0.0006);
    EXPECT_NEAR(JsonNumber(r.out, "feed_length"), s.feedLength / k, 0.0006);
    EXPECT_NEAR(JsonNumber(r.out, "time_seconds"), (s.rapidMinutes + s.feedMinutes) * 60, 0.06);
    EXPECT_EQ(JsonNumber(r.out, "not_followed_count"), s.skippedCount);
    EXPECT_EQ(JsonNumber(r.out, "moves"), s.moves);
    // With no move followed there is no box to compare, and the JSON must say null rather than
    // give zeros or infinities.
    if (s.extents.empty) {
      EXPECT_NE(r.out.find("\"extents\": null"), std::string::npos) << r.out;
      continue;
    }
    static const char* const kAxis[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
      // Each axis object has its own "min" and "max", so the search for them starts at the axis's
      // opening brace; from the start of the text it would find the first axis each time.
      const size_t at = r.out.find(std::string("\"") + kAxis[axis] + "\": {");
      ASSERT_NE(at, std::string::npos) << kAxis[axis];
      EXPECT_NEAR(JsonNumber(r.out, "min", at), Coord(s.extents.min, axis) / k, 0.0006);
      EXPECT_NEAR(JsonNumber(r.out, "max", at), Coord(s.extents.max, axis) / k, 0.0006);
    }
    EXPECT_NE(r.out.find(s.units == GcodeUnits::Inches ? "\"units\": \"in\"" : "\"units\": \"mm\""),
              std::string::npos);
    // Every line not followed, with its line number.
    for (const GcodeSkip& skip : s.skipped)
      EXPECT_NE(r.out.find("{\"line\": " + std::to_string(skip.line) + ", \"reason\": \"" +
                           GcodeProblemText(skip.problem) + "\""),
                std::string::npos)
          << skip.line;
  }
}

TEST(PreviewCommand, SummaryTextHoldsTheReadersFigures) {
  const GcodeSummary s = GcodeRead(ReadFile(kData + "lathe_pawn.ngc"));
  const Result r = RunPreview({"--summary", kData + "lathe_pawn.ngc"});
  ASSERT_EQ(r.status, 0) << r.err;
  char expected[160];
  std::snprintf(expected, sizeof expected, "Rapids %.3f mm  Feeds %.3f mm", s.rapidLength,
                s.feedLength);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  std::snprintf(expected, sizeof expected, "Z %.3f to %.3f mm", s.extents.min.z, s.extents.max.z);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Plane XZ"), std::string::npos) << r.out;  // the program's G18
  // Position 0 means the text begins with the plane, and "yz" wins over the G18 that gave XZ just
  // above.
  EXPECT_EQ(
      RunPreview({"--summary", "--plane", "yz", kData + "lathe_pawn.ngc"}).out.find("Plane YZ"),
      0u);
}

// The points of every <path d="..."> of an SVG text, as (across, up): the
// image's y axis points down, so up is its negation.
struct SvgPaths {
  // The bounds start inverted, so the first point sets both ends. If no point is read they stay
  // infinite and the comparisons with the reader's extents fail.
  int rapids = 0, feeds = 0, dashed = 0;
  double minAcross = INFINITY, maxAcross = -INFINITY, minUp = INFINITY, maxUp = -INFINITY;
};

// Collects path counts and the bounds of all points by plain text search, which suits only the
// form expected here: elements closed by "/>" and absolute M and L coordinates separated by
// spaces. For example, "M 1 -2 L 3 -4" gives the points (1, 2) and (3, 4), so across runs from 1
// to 3 and up from 2 to 4.
SvgPaths ParseSvgPaths(const std::string& svg) {
  SvgPaths p;
  size_t at = 0;
  while ((at = svg.find("<path ", at)) != std::string::npos) {
    const size_t end = svg.find("/>", at);
    const std::string element = svg.substr(at, end - at);
    if (element.find("class=\"rapid\"") != std::string::npos) ++p.rapids;
    if (element.find("class=\"feed\"") != std::string::npos) ++p.feeds;
    if (element.find("stroke-dasharray") != std::string::npos) ++p.dashed;
    // The leading space keeps an attribute that merely ends in d, such as id, from matching. The 4
    // below skips the space, the d, the equals sign and the quote.
    const size_t d = element.find(" d=\"");
    const char* c = element.c_str() + d + 4;
    while (*c != '"' && *c != '\0') {
      if (*c == ' ' || *c == 'M' || *c == 'L') {
        ++c;
        continue;
      }
      char* next = nullptr;
      const double across = std::strtod(c, &next);
      const double up = -std::strtod(next, &next);
      // When no number can be read, neither strtod call moves on, and without this break the loop
      // would never end. Another path letter, such as Z, therefore stops the reading of that
      // element.
      if (next == c) break;
      c = next;
      p.minAcross = std::min(p.minAcross, across);
      p.maxAcross = std::max(p.maxAcross, across);
      p.minUp = std::min(p.minUp, up);
      p.maxUp = std::max(p.maxUp, up);
    }
    at = end;
  }
  return p;
}

TEST(PreviewCommand, SvgPathHoldsTheReadersExtents) {
  // Across and up are axis numbers for Coord. A null plane leaves the choice to the program: the
  // lathe program is then expected with Z across and X up, the others with X across and Y up.
  struct Case {
    const char* program;
    const char* plane;
    int across, up;
  };
  const Case cases[] = {
      {"lathe_pawn.ngc", nullptr, 2, 0},  {"arcspiral.ngc", nullptr, 0, 1},
      {"arcspiral.ngc", "yz", 1, 2},      {"tiny_cat_outline.ngc", "xz", 2, 0},
      {"communicator.nc", nullptr, 0, 1}, {"test_centroid_00.ngc", "yz", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.plane ? c.plane : "-"));
    const GcodeSummary s = GcodeRead(ReadFile(kData + c.program));
    const std::string out = testing::TempDir() + "preview.svg";
    std::vector<std::string> args = {"--svg", out, kData + c.program};
    if (c.plane != nullptr) args.insert(args.begin(), {"--plane", c.plane});
    const Result r = RunPreview(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string svg = ReadFile(out);
    // The closing tag and its newline are 7 characters, so this requires them at the very end; a
    // truncated or absent image fails here.
    ASSERT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
    const SvgPaths p = ParseSvgPaths(svg);
    EXPECT_GT(p.feeds, 0);
    EXPECT_EQ(p.dashed, p.rapids);
    // Arcs are written as chords within a 4000th of the drawing's size.
    const double size = std::max({Coord(s.extents.max, c.across) - Coord(s.extents.min, c.across),
                                  Coord(s.extents.max, c.up) - Coord(s.extents.min, c.up), 1.0});
    // A drawing 100 mm across is allowed 0.025 mm for the chords plus 0.0001 for rounding. The
    // floor of 1.0 in the size keeps the tolerance from shrinking to almost nothing for a tiny
    // drawing. The extents are not divided by 25.4 here: path coordinates stay in mm even where
    // the label says inches.
    const double tolerance = size / 4000 + 1e-4;
    EXPECT_NEAR(p.minAcross, Coord(s.extents.min, c.across), tolerance);
    EXPECT_NEAR(p.maxAcross, Coord(s.extents.max, c.across), tolerance);
    EXPECT_NEAR(p.minUp, Coord(s.extents.min, c.up), tolerance);
    EXPECT_NEAR(p.maxUp, Coord(s.extents.max, c.up), tolerance);
    // The viewBox holds them.
    double box[4] = {};
    const size_t at = svg.find("viewBox=\"");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(svg.c_str() + at, "viewBox=\"%lf %lf %lf %lf\"", &box[0], &box[1],
                          &box[2], &box[3]),
              4);
    EXPECT_LE(box[0], p.minAcross);
    EXPECT_GE(box[0] + box[2], p.maxAcross);
    // Image y is the negated up value, so the highest point lies nearest the top edge. Points from
    // 2 to 4 up have image y from -4 to -2: the box must start at -4 or less and end at -2 or
    // more.
    EXPECT_LE(box[1], -p.maxUp);
    EXPECT_GE(box[1] + box[3], -p.minUp);
    EXPECT_NE(svg.find("<text"), std::string::npos);
    EXPECT_NE(svg.find(s.units == GcodeUnits::Inches ? " in</text>" : " mm</text>"),
              std::string::npos);
  }
}

TEST(PreviewCommand, MalformedLinesAreListedAndTheRestDrawn) {
  struct Bad {
    std::string line;
    const char* reason;
  };
  const Bad bad[] = {
      {"G1 X F100", "letter without a number"},
      {"G1 10", "number without a letter"},
      {"G1 X" + std::string(10000, '1'), "line too long"},
      {std::string("G1 X2 \x01\xFF\x7F Y2"), "character not allowed"},
      {"G2 X10 Y0 R2", "radius too small"},
  };
  std::string program = "G21 G17 G90\nG0 X0 Y0\nG1 X5 Y5 F100\n";
  for (const Bad& b : bad) program += b.line + "\n";
  program += "G1 X-5 Y-5\n";
  const std::string path = WriteTemp("malformed.nc", program);
  const Result json = RunPreview({"--json", path});
  ASSERT_EQ(json.status, 0) << json.err;
  for (size_t i = 0; i < std::size(bad); ++i) {
    const std::string line = "{\"line\": " + std::to_string(i + 4) + ", \"reason\": ";
    const size_t at = json.out.find(line);
    ASSERT_NE(at, std::string::npos) << bad[i].reason << "\n" << json.out;
    // The search is cut at the object's closing brace, so a reason that belongs to another line
    // cannot satisfy the check.
    EXPECT_NE(json.out.substr(at, json.out.find('}', at) - at).find(bad[i].reason),
              std::string::npos)
        << json.out.substr(at, 80);
  }
  EXPECT_EQ(JsonNumber(json.out, "not_followed_count"), double(std::size(bad)));
  // Only the last line goes below zero, so -5 can come from nowhere else.
  EXPECT_EQ(JsonNumber(json.out, "min"), -5);  // the last line still followed

  const std::string svg = testing::TempDir() + "malformed.svg";
  EXPECT_EQ(RunPreview({"--svg", svg, path}).status, 0);
  EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
  const Result drawn = RunPreview({path});
  EXPECT_EQ(drawn.status, 0);
  EXPECT_NE(drawn.out.find("Lines not followed: 5"), std::string::npos) << drawn.out;
}

TEST(PreviewCommand, DrawingFillsTheTerminalWithTheFiguresBelow) {
  // A square of 10 mm: 12 columns by 3 + 4 + 1 rows give 24 x 12 points.
  const std::string path =
      WriteTemp("square.nc", "G0 X0 Y0\nG1 X10 F600\nG1 Y10\nG1 X0\nG1 Y0\nG0 X10 Y10\n");
  PreviewCommandHost host;
  host.columns = 12;
  host.rows = 8;
  const Result r = RunPreview({path}, host);
  ASSERT_EQ(r.status, 0) << r.err;
  // Splits the output at newlines; text after a last newline would not be counted. The 7 rows are
  // 3 of drawing and 4 of figures, one fewer than the terminal's 8.
  std::vector<std::string> rows;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(rows.size(), 7u) << r.out;
  // 1 point = 10/11 mm: the square spans points 6..17 across and 0..11
  // down, centred across; the rapid's diagonal from (6, 11) to (17, 0) sets
  // every second point and its end.
  const std::vector<std::string> drawing = {
      "   \u284f\u2809\u2809\u2809\u2849\u28bb",
      "   \u2847 \u2840\u2802 \u28b8",
      "   \u28c7\u28c2\u28c0\u28c0\u28c0\u28f8",
  };
  // A braille character holds 2 by 4 points, so points 6 to 17 fill columns 3 to 8, after three
  // blanks. The comparison is exact, so blank columns to the right of the square must not be
  // written as trailing spaces.
  for (size_t i = 0; i < drawing.size(); ++i) EXPECT_EQ(rows[i], drawing[i]) << "row " << i;
  EXPECT_EQ(rows[3], "Plane XY: X across, Y up   units mm   1 point = 0.909 mm");
  EXPECT_EQ(rows[6], "Lines not followed: 0");
}

TEST(PreviewCommand, RapidRateFromTheEnvironment) {
  struct Case {
    const char* text;
    double rate;
  };
  const Case cases[] = {{nullptr, 5000}, {"12000", 12000}, {" 2500 ", 2500}, {"0", 5000},
                        {"-3", 5000},    {"fast", 5000},   {"10x", 5000},    {"", 5000}};
  for (const Case& c : cases)
    EXPECT_EQ(PreviewCommandRapidRate(c.text), c.rate) << (c.text ? c.text : "(unset)");
  // A rapid of 100 mm at 6000 mm/min takes one second.
  const std::string path = WriteTemp("rapid.nc", "G0 X100\n");
  PreviewCommandHost host;
  // The rate goes in through the host as text, so the test does not touch the real environment. At
  // the default of 5000 the same rapid would take 1.2 seconds, so 1.0 proves that the given rate
  // was used.
  host.rapidRate = "6000";
  EXPECT_EQ(JsonNumber(RunPreview({"--json", path}, host).out, "time_seconds"), 1.0);
}

TEST(PreviewCommand, UnreadableFileExitsTwoNamingIt) {
  const std::string missing = testing::TempDir() + "no-such-program.nc";
  for (const std::vector<std::string>& args : {std::vector<std::string>{missing},
                                               {"--summary", missing},
                                               {"--json", missing},
                                               {"--svg", testing::TempDir() + "x.svg", missing}}) {
    const Result r = RunPreview(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lirvax preview: " + missing + ": No such file or directory\n");
    EXPECT_EQ(r.out, "");
  }
  // A folder is a case of its own: on Linux it can be opened for reading, and the error comes only
  // with the first read.
  const Result dir = RunPreview({"--summary", testing::TempDir()});
  EXPECT_EQ(dir.status, 2);
  EXPECT_NE(dir.err.find("Is a directory"), std::string::npos) << dir.err;
  const std::string path = WriteTemp("ok.nc", "G1 X1 F10\n");
  const Result svg = RunPreview({"--svg", testing::TempDir() + "no-such-folder/x.svg", path});
  EXPECT_EQ(svg.status, 2);
  EXPECT_NE(svg.err.find("no-such-folder/x.svg: No such file or directory"), std::string::npos);
  // A program that cannot be read leaves an earlier image as it was; a
  // finished image replaces it whole, with nothing left beside it.
  const std::string kept = WriteTemp("kept.svg", "earlier image");
  // The folder given as the program makes the reading fail, which must happen before the earlier
  // image is touched.
  EXPECT_EQ(RunPreview({"--svg", kept, testing::TempDir()}).status, 2);
  EXPECT_EQ(ReadFile(kept), "earlier image");
  EXPECT_EQ(RunPreview({"--svg", kept, path}).status, 0);
  EXPECT_EQ(ReadFile(kept).rfind("</svg>\n"), ReadFile(kept).size() - 7);
  // Opening for reading never creates a file, so a null result shows that the partial file is
  // gone.
  std::FILE* part = std::fopen((kept + ".lirvax-part").c_str(), "rb");
  EXPECT_EQ(part, nullptr) << "the image's partial file is left";
  if (part != nullptr) std::fclose(part);
}

// The program under another name, or its image's partial file: refused
// before anything is opened for writing, the program byte for byte as it
// was.
TEST(PreviewCommand, AnImageThatIsTheProgramByAnotherNameIsRefused) {
  namespace fs = std::filesystem;
  const std::string program = "%\nG0 X0 Y0\nG1 X10 Y5 F100\nM30\n%\n";
  const fs::path dir = fs::path(testing::TempDir()) / "identity";
  struct Case {
    const char* what;
    std::string file;  // the program's name as given
    std::string svg;   // the image's
    // Prepares the folder after the program is written, an order the hard link needs because its
    // target must exist. The symbolic links name "prog.nc" relative to their own folder. Null
    // means that the names alone make the clash.
    void (*make)(const fs::path& dir);
  };
  const Case cases[] = {
      {"a symbolic link", "prog.nc", "link.svg",
       [](const fs::path& d) { fs::create_symlink("prog.nc", d / "link.svg"); }},
      {"the ./ form", "prog.nc", "./prog.nc", nullptr},
      {"a .. form", "prog.nc", "sub/../prog.nc",
       [](const fs::path& d) { fs::create_directory(d / "sub"); }},
      {"a hard link", "prog.nc", "hard.svg",
       [](const fs::path& d) { fs::create_hard_link(d / "prog.nc", d / "hard.svg"); }},
      {"the partial file is the program", "out.svg.lirvax-part", "out.svg", nullptr},
      {"the partial file links to the program", "prog.nc", "out.svg",
       [](const fs::path& d) { fs::create_symlink("prog.nc", d / "out.svg.lirvax-part"); }},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder; a link left by the previous one would make creating
    // the next fail or change what a name leads to.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / c.file).string();
    WriteTemp("identity/" + c.file, program);
    if (c.make) c.make(dir);
    const Result r = RunPreview({"--svg", (dir / c.svg).string(), file});
    // The refusal counts as a wrong argument, hence 1 and not the 2 of a file error.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find("the image would replace the program"), std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_EQ(ReadFile(file), program) << c.what;
    EXPECT_EQ(fs::status(file).type(), fs::file_type::regular) << c.what;
  }
  // A link to another file is no refusal: the image replaces the link.
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteTemp("identity/prog.nc", program);
  WriteTemp("identity/old.svg", "old");
  fs::create_symlink("old.svg", dir / "link.svg");
  EXPECT_EQ(RunPreview({"--svg", (dir / "link.svg").string(), (dir / "prog.nc").string()}).status,
            0);
  EXPECT_EQ(ReadFile((dir / "prog.nc").string()), program);
  fs::remove_all(dir);
}

// Figures that never reached their reader are no success: every form that
// writes to the output exits 2 with the reason when it cannot be written.
TEST(PreviewCommand, OutputThatCannotBeWrittenExitsTwo) {
  const std::string path = kData + "lathe_pawn.ngc";
  PreviewCommandHost terminal;
  terminal.columns = 80;
  terminal.rows = 25;
  terminal.terminal = true;
  const struct {
    std::vector<std::string> args;
    PreviewCommandHost host;
  } cases[] = {{{"--json", path}, {}}, {{"--summary", path}, {}}, {{path}, terminal}};
  for (const auto& c : cases) {
    // Every write to this Linux device fails with "No space left on device", though opening it
    // succeeds.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    // Short output can wait in the stdio buffer without an error, so the command has to flush and
    // check before it returns. The status is taken before the fclose below, which would be too
    // late to report the failure.
    const int status = PreviewCommandRun(c.args, c.host, full, err);
    std::fclose(full);
    const std::string text = Drain(err);
    EXPECT_EQ(status, 2) << c.args[0];
    EXPECT_EQ(text, "lirvax preview: the output cannot be written: No space left on device\n")
        << c.args[0];
  }
}

TEST(PreviewCommand, WrongArgumentsExitOneWithTheUsage) {
  // The program exists and is readable, so the cases that name it can fail only because of their
  // arguments; a missing file would exit 2 instead.
  const std::string path = WriteTemp("args.nc", "G1 X1 F10\n");
  const std::vector<std::string> cases[] = {
      {},        {"--summary"},     {"--frobnicate", path}, {"--plane", "xq", path}, {path, path},
      {"--svg"}, {path, "--plane"}, {"--svg", path, path},  // the image would overwrite the program
  };
  for (const std::vector<std::string>& args : cases) {
    const Result r = RunPreview(args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(args);
    // The whole usage text must appear on the error stream, while the output stays empty so that a
    // reader of the figures never receives it.
    EXPECT_NE(r.err.find(kPreviewCommandUsage), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace lirvax
