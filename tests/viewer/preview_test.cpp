// The toolpath preview of the text viewer: its pure rules (plane, scale,
// points and cells, glyphs, the rapid rate, the status texts) as tables, and
// the F2 screen of small programs compared row by row as text.
#include "viewer/preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gcode/gcode_reader.h"
#include "viewer/preview_rules.h"
#include "viewer_fixture.h"

namespace lirvax::test {
namespace {

// --- Rules ----------------------------------------------------------------

GcodeExtents Box(GcodePoint min, GcodePoint max) {
  GcodeExtents e;
  // The corners alone do not say that the box holds a point; this flag does.
  e.empty = false;
  e.min = min;
  e.max = max;
  return e;
}

TEST(PreviewRules, PlanesCycleAndChooseTheirAxes) {
  // Axes are numbered X 0, Y 1, Z 2. Followed from row to row, the next column closes the circle:
  // Xy, Zx, Yz and back to Xy. The lathe plane is Zx in the code but "XZ" on the screen.
  struct Case {
    GcodePlane plane;
    GcodePlane next;
    int across;
    int up;
    const char* name;
  } cases[] = {
      {GcodePlane::Xy, GcodePlane::Zx, 0, 1, "XY"},  // X across, Y up
      {GcodePlane::Zx, GcodePlane::Yz, 2, 0, "XZ"},  // lathe: Z across, X up
      {GcodePlane::Yz, GcodePlane::Xy, 1, 2, "YZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreviewNextPlane(c.plane), c.next);
    EXPECT_EQ(PreviewPlaneAxes(c.plane).across, c.across);
    EXPECT_EQ(PreviewPlaneAxes(c.plane).up, c.up);
    EXPECT_STREQ(PreviewPlaneName(c.plane), c.name);
  }
}

TEST(PreviewRules, TheScaleFitsTheLargerRangeAndCentresTheOther) {
  // Eighty columns have 79 steps between them and forty half rows have 39, so the scale is the
  // larger of across / 79 and up / 39. For "tall", 20 / 79 is less than 78 / 39 = 2. At 2 mm a
  // point the 20 mm take 10 steps, and (79 - 10) / 2 gives the offset of 34.5.
  struct Case {
    const char* what;
    GcodeExtents extents;
    GcodePlane plane;
    double mmPerPoint;
    double offsetAcross;
    double offsetUp;
  } cases[] = {
      // 79 mm across fills the 80 columns; 10 mm up is centred in 40 rows.
      {"wide", Box({0, 0, 0}, {79, 10, 0}), GcodePlane::Xy, 1, 0, 14.5},
      // 78 mm up fills the 40 rows at 2 mm a point; 20 mm across centred.
      {"tall", Box({-10, -39, 0}, {10, 39, 0}), GcodePlane::Xy, 2, 34.5, 0},
      // The lathe plane measures Z across and X up.
      {"lathe", Box({0, 0, -158}, {20, 0, 0}), GcodePlane::Zx, 2, 0, 14.5},
      {"one point", Box({5, 5, 5}, {5, 5, 5}), GcodePlane::Xy, 1, 39.5, 19.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PreviewProjection p = PreviewProject(c.extents, c.plane);
    EXPECT_DOUBLE_EQ(p.mmPerPoint, c.mmPerPoint);
    EXPECT_DOUBLE_EQ(p.offsetAcross, c.offsetAcross);
    EXPECT_DOUBLE_EQ(p.offsetUp, c.offsetUp);
  }
  // An empty box has no range to divide by, so its scale falls back to 1, as it does for a single
  // point.
  EXPECT_DOUBLE_EQ(PreviewProject(GcodeExtents{}, GcodePlane::Xy).mmPerPoint, 1);
}

TEST(PreviewRules, APointFallsOnItsColumnAndRowFromTheTop) {
  // 0..79 across, 0..39 up at 1 mm a point: no offsets.
  const PreviewProjection p = PreviewProject(Box({0, 0, 0}, {79, 39, 0}), GcodePlane::Xy);
  // Rows count down while the axis counts up: 20.6 rounds to 21 and gives row 39 - 21 = 18. The
  // range check comes after rounding: -0.6 becomes -1 and 39.6 becomes 40, both outside. A
  // coordinate that is not a number is outside too.
  struct Case {
    GcodePoint at;
    bool inside;
    int column;
    int row;  // from the top, 0 to 39: even rows are the upper half of a cell
  } cases[] = {
      {{0, 0, 0}, true, 0, 39},    // bottom left: the lower half of the last cell row
      {{79, 39, 0}, true, 79, 0},  // top right: the upper half of the first
      {{10.4, 20.6, 0}, true, 10, 18}, {{10.5, 20.5, 0}, true, 11, 18},  // halves round up
      {{-0.6, 0, 0}, false, 0, 0},     {{0, 39.6, 0}, false, 0, 0},
      {{80, 0, 0}, false, 0, 0},       {{std::nan(""), 0, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    PreviewPoint point;
    ASSERT_EQ(PreviewPointOf(p, c.at, point), c.inside);
    // For a point outside, the column and row of the table are only fillers, and nothing is
    // expected of what the call leaves in point.
    if (!c.inside) continue;
    EXPECT_EQ(point.column, c.column);
    EXPECT_EQ(point.row, c.row);
  }
}

TEST(PreviewRules, ACellShowsItsHalvesAndAFeedWins) {
  using I = PreviewInk;
  // A cell has two halves but one attribute, so a rapid and a feed in the same cell cannot both
  // keep their own. With a feed in either half the cell is bright (0x0F); with rapids alone or
  // nothing it is normal (0x07). The glyph depends only on which halves hold ink, not on its kind.
  struct Case {
    I upper, lower;
    uint8_t glyph, attr;
  } cases[] = {
      {I::None, I::None, ' ', 0x07},    {I::Rapid, I::None, 0xDF, 0x07},
      {I::None, I::Feed, 0xDC, 0x0F},   {I::Feed, I::Feed, 0xDB, 0x0F},
      {I::Rapid, I::Feed, 0xDB, 0x0F},  {I::Feed, I::Rapid, 0xDB, 0x0F},
      {I::Rapid, I::Rapid, 0xDB, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.upper) << "/" << int(c.lower));
    EXPECT_EQ(PreviewCellGlyph(c.upper, c.lower), c.glyph);
    EXPECT_EQ(PreviewCellAttr(c.upper, c.lower), c.attr);
  }
}

TEST(PreviewRules, TheRapidRateComesFromTheEnvironment) {
  // Blanks around the figure are accepted, but the rest must be one finite number above zero:
  // "100mm" is refused whole and not read as 100. A refused value gives the same 5000 as no
  // variable. The name must match up to the equals sign, so LIRVAX_RAPID_RATEX does not count.
  struct Case {
    std::vector<std::string> env;
    double rate;
  } cases[] = {
      {{}, 5000},
      {{"PATH=/bin", "LIRVAX_RAPID_RATE=12000"}, 12000},
      {{"LIRVAX_RAPID_RATE= 250.5 "}, 250.5},
      {{"LIRVAX_RAPID_RATE=0"}, 5000},
      {{"LIRVAX_RAPID_RATE=-3"}, 5000},
      {{"LIRVAX_RAPID_RATE=fast"}, 5000},
      {{"LIRVAX_RAPID_RATE=100mm"}, 5000},
      {{"LIRVAX_RAPID_RATE=inf"}, 5000},
      {{"LIRVAX_RAPID_RATEX=100"}, 5000},
  };
  for (const Case& c : cases) {
    // back() on an empty list is undefined, and the first case has no environment at all.
    SCOPED_TRACE(c.env.empty() ? "" : c.env.back());
    EXPECT_DOUBLE_EQ(PreviewRapidRate(c.env), c.rate);
  }
}

TEST(PreviewRules, FiguresInTheProgramsUnits) {
  // Lengths are held in millimetres and divided by 25.4 for inches: -63.5 becomes -2.500. A small
  // negative such as -0.0001 rounds to zero and must lose its sign, where plain formatting would
  // print "-0.000".
  struct Case {
    double mm;
    GcodeUnits units;
    const char* text;
  } cases[] = {
      {12.5, GcodeUnits::Millimetres, "12.500"},
      {-0.0001, GcodeUnits::Millimetres, "0.000"},
      {25.4, GcodeUnits::Inches, "1.000"},
      {-63.5, GcodeUnits::Inches, "-2.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewFormatLength(c.mm, c.units), c.text) << c.mm;
  // Minutes become hours, minutes and seconds: 61.25 is 1 h, 1 min and 15 s. 0.0083 min is 0.498
  // s, which rounds down to zero, and a negative time shows as zero.
  struct Time {
    double minutes;
    const char* text;
  } times[] = {
      {0, "0:00:00"}, {1.5, "0:01:30"}, {61.25, "1:01:15"}, {0.0083, "0:00:00"}, {-2, "0:00:00"}};
  for (const Time& t : times) EXPECT_EQ(PreviewFormatMinutes(t.minutes), t.text) << t.minutes;
}

TEST(PreviewRules, StatusTexts) {
  // The two times add up to 0.506 min, or 30.36 s, shown as 0:00:30. The rapid rate is not set for
  // this first part, so the 5000 in the expected row is the default of the input structure.
  GcodeSummary s;
  s.extents = Box({-10, -5, -1}, {10, 5, 2});
  s.rapidLength = 30;
  s.feedLength = 62.832;
  s.rapidMinutes = 0.006;
  s.feedMinutes = 0.5;
  s.skippedCount = 3;
  PreviewStatusInput in;
  in.summary = &s;
  in.plane = GcodePlane::Xy;
  in.mmPerPoint = 0.25;
  in.cursorLine = 12;
  in.cursorFound = true;
  in.cursorPoint = {10, 0, -1};
  // These texts are in the screen's own character codes, not UTF-8. The screen tests below see the
  // same bytes converted: \x1A and \x18 as arrows, \x85 as an accented a and \x04 as the diamond.
  const std::vector<std::string> mm = {
      "Plan XY : X \x1A Y \x18   1 point = 0.250 mm   rapides 5000 mm/min",
      "X -10.000 \x85 10.000  Y -5.000 \x85 5.000  Z -1.000 \x85 2.000 mm",
      "Rapides 30.000 mm  Travail 62.832 mm  Temps 0:00:30",
      "Ligne 12 : X10.000 Y0.000 Z-1.000  (\x04)",
      "Non suivies : 3   F3 liste  F4 plan  F2 ou <Ech.> texte",
  };
  EXPECT_EQ(PreviewStatusTexts(in), mm);

  // Inches, the lathe plane, no cursor point, untimed feeds, no moves.
  GcodeSummary inch;
  // Lengths and the scale turn into inches (2.54 mm a point is 0.100 in, 50.8 mm of feed is 2.000
  // in), but the rapid rate stays in mm/min. Feed without a rate cannot be timed, so its length is
  // added after the time instead.
  inch.units = GcodeUnits::Inches;
  inch.feedLength = 50.8;
  inch.untimedFeedLength = 25.4;
  in.summary = &inch;
  in.plane = GcodePlane::Zx;
  in.mmPerPoint = 2.54;
  in.rapidMmPerMin = 12000;
  in.cursorFound = false;
  const std::vector<std::string> rows = PreviewStatusTexts(in);
  EXPECT_EQ(rows[0], "Plan XZ : Z \x1A X \x18   1 point = 0.100 in   rapides 12000 mm/min");
  EXPECT_EQ(rows[1], "Aucun d\x82placement");
  EXPECT_EQ(rows[2], "Rapides 0.000 in  Travail 2.000 in  Temps 0:00:00 + 1.000 sans avance");
  EXPECT_EQ(rows[3], "Ligne 12 : avant le premier d\x82placement");
}

TEST(PreviewRules, ASkipNamesItsLineReasonAndWord) {
  GcodeSkip skip;
  skip.line = 7;
  skip.problem = GcodeProblem::CannedCycle;
  // Bounded by the size of the array, so the word is cut if need be and stays terminated.
  std::snprintf(skip.word, sizeof skip.word, "G81");
  EXPECT_EQ(PreviewSkipText(skip), "Ligne 7 : cycle fixe G81");
  skip.problem = GcodeProblem::ArcRadiusTooSmall;
  // With no word to name, the text must end at the reason, without a trailing blank.
  skip.word[0] = '\0';
  EXPECT_EQ(PreviewSkipText(skip), "Ligne 7 : rayon d'arc trop petit");
}

// --- The screen -------------------------------------------------------------

class PreviewTest : public ViewerFixture {
 protected:
  static constexpr KeyStroke kF2 = Ext(kScanPreview);
  // The function keys have consecutive scan codes, so F3 is two above F1 and F4 three above.
  static constexpr KeyStroke kF3 = Ext(kScanF1 + 2);
  static constexpr KeyStroke kF4 = Ext(kScanF1 + 3);

  // The screen's rows as text (UTF-8, trailing blanks removed).
  static std::vector<std::string> Rows(const std::string& cells, int from, int to) {
    // Both ends are included, and rows count from 1 as on the screen.
    std::vector<std::string> rows;
    for (int r = from; r <= to; ++r) rows.push_back(CellsRowText(cells, r));
    return rows;
  }
  // Used in failure messages, where a whole drawing under the failed row is easier to judge than a
  // single line.
  static std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& r : rows) text += r + "\n";
    return text;
  }
};

// Small programs of the three kinds, each with its line 4 a move whose end
// is the cursor's point after three Downs.
const char* const kCircle =
    "%\nO1000 (CIRCLE)\nG21 G17 G90\nG0 X0 Y0 Z5\nG0 X10 Y0\nG1 Z-1 F100\n"
    "G2 X10 Y0 I-10 J0 F200\nG0 Z5\nM30\n%\n";
const char* const kPocket =
    "%\nG21 G17 G90\nG0 X0 Y0 Z2\nG1 Z-2 F100\nG1 X60 F400\nY30\nX0\nY0\nG0 Z2\n"
    "G0 X15 Y10\nG1 Z-2\nX45\nY20\nX15\nY10\nG0 Z2\nM30\n%\n";
// G18 selects the lathe plane, so the preview opens with Z across and X up without F4.
const char* const kLathe =
    "%\nG18 G21 G90\nG0 X30 Z5\nG0 X0 Z2\nG1 Z0 F100\nX10\nG3 X20 Z-10 R10\nG1 Z-30\n"
    "X26 Z-40\nZ-60\nX30\nG0 X30 Z5\nM30\n%\n";

// F2 after three Downs: the whole screen, the status rows above the
// drawing, the cursor's point (line 4) as a diamond.
TEST_F(PreviewTest, TheDrawingOfEachKindOfProgram) {
  // The figures can be worked out by hand. For the pocket, the rapids are 2 + 4 + 18.028 + 4 =
  // 28.028 mm, starting from the origin; the feeds are two plunges of 4 mm and outlines of 180 and
  // 80 mm, 268 in all. The scale is 30 / 39 = 0.769, as 60 / 79 is smaller.
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> rows;  // screen rows 1 to 25
  } cases[] = {
      {"circle",
       kCircle,
       {
           "Plan XY : X → Y ↑   1 point = 0.513 mm   rapides 5000 mm/min",
           "X -10.000 à 10.000  Y -10.000 à 10.000  Z -1.000 à 5.000 mm",
           "Rapides 21.000 mm  Travail 68.832 mm  Temps 0:00:23",
           "Ligne 4 : X0.000 Y0.000 Z5.000  (♦)",
           "Non suivies : 0   F3 liste  F4 plan  F2 ou <Ech.> texte",
           "                                ▄▄▄▄▄▀▀▀▀▀▀▄▄▄▄▄",
           "                             ▄▄▀▀              ▀▀▄▄",
           "                           ▄▀                      ▀▄",
           "                         ▄▀                          ▀▄",
           "                       ▄▀                              ▀▄",
           "                      ▄▀                                ▀▄",
           "                     █▀                                  ▀█",
           "                     █                                    █",
           "                    ▄▀                                    ▀▄",
           "                    █                   ♦▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█",
           "                    █                                      █",
           "                    ▀▄                                    ▄▀",
           "                     █                                    █",
           "                     █▄                                  ▄█",
           "                      ▀▄                                ▄▀",
           "                       ▀▄                              ▄▀",
           "                         ▀▄                          ▄▀",
           "                           ▀▄                      ▄▀",
           "                             ▀▀▄▄              ▄▄▀▀",
           "                                ▀▀▀▀▀▄▄▄▄▄▄▀▀▀▀▀",
       }},
      {"pocket",
       kPocket,
       {
           "Plan XY : X → Y ↑   1 point = 0.769 mm   rapides 5000 mm/min",
           "X 0.000 à 60.000  Y 0.000 à 30.000  Z -2.000 à 2.000 mm",
           "Rapides 28.028 mm  Travail 268.000 mm  Temps 0:00:42",
           "Ligne 4 : X0.000 Y0.000 Z-2.000  (♦)",
           "Non suivies : 0   F3 liste  F4 plan  F2 ou <Ech.> texte",
           " █▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀█",
           " █                                                                             █",
           " █                                                                             █",
           " █                                                                             █",
           " █                                                                             █",
           " █                                                                             █",
           " █                  ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄                   █",
           " █                  █                                      █                   █",
           " █                  █                                      █                   █",
           " █                  █                                      █                   █",
           " █                  █                                      █                   █",
           " █                  █                                      █                   █",
           " █                  █                                      █                   █",
           " █                ▄▄▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                   █",
           " █             ▄▄▀▀                                                            █",
           " █          ▄▄▀▀                                                               █",
           " █       ▄█▀▀                                                                  █",
           " █    ▄▄▀▀                                                                     █",
           " █ ▄▄▀                                                                         █",
           " ♦██▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█",
       }},
      {"lathe",
       kLathe,
       {
           "Plan XZ : Z → X ↑   1 point = 0.823 mm   rapides 5000 mm/min",
           "X 0.000 à 30.000  Y 0.000 à 0.000  Z -60.000 à 5.000 mm",
           "Rapides 125.563 mm  Travail 83.370 mm  Temps 0:00:52",
           "Ligne 4 : X0.000 Y0.000 Z2.000  (♦)",
           "Non suivies : 0   F3 liste  F4 plan  F2 ou <Ech.> texte",
           "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄",
           "█                                                                              █",
           "█                                                                             ▄█",
           "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀█▄                                                   █▀",
           "                           ▀▀▄▄                                               █",
           "                              ▀▀▄▄                                           ▄█",
           "                                  ▀█▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄               ██",
           "                                                             ▀▀▀▀▀▄▄         ██",
           "                                                                   ▀▀▄▄     ▄█▀",
           "                                                                      ▀▄    ██",
           "                                                                       ▀█   ██",
           "                                                                        █  ▄▀█",
           "                                                                         █ █ █",
           "                                                                         █ █▄▀",
           "                                                                         █▄▀█",
           "                                                                         ██ █",
           "                                                                         ██ █",
           "                                                                         █▀ █",
           "                                                                         █ ▄▀",
           "                                                                         ▀▀♦",
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextViewerReset();
    auto screens = ShowText(WriteFile(std::string(c.name) + ".nc", c.program),
                            {kDown, kDown, kDown, kF2, kF2});
    // Five keys give six screens. The last but one is the drawing as the second F2 is typed, and
    // the last is the text again.
    const std::vector<std::string> shown = Rows(screens[screens.size() - 2], 1, 25);
    // Bounded by both lists, so a missing row cannot lead to a read past the end.
    for (size_t r = 0; r < c.rows.size() && r < shown.size(); ++r)
      EXPECT_EQ(shown[r], c.rows[r]) << "row " << r + 1 << " of\n" << Joined(shown);
  }
}

uint8_t ScreenCharAtCells(const std::string& cells, int column, int row) {
  // A cell is two bytes with the character first: column 1 of row 1 is at 0, column 80 of row 25
  // at 3998. The cast keeps codes above 0x7F from turning negative when compared.
  return static_cast<uint8_t>(cells[((row - 1) * 80 + column - 1) * 2]);
}

// The cell that shows the cursor's point, {0, 0} when none does.
std::pair<int, int> CursorCell(const std::string& cells) {
  // The search starts at row 6, below the status rows, because row 4 has the same diamond in its
  // text and would be found first.
  for (int row = 6; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      if (static_cast<uint8_t>(cells[((row - 1) * 80 + column - 1) * 2]) == kGlyphCursorPoint)
        return {column, row};
  return {0, 0};
}

TEST_F(PreviewTest, TheCursorKeysMoveThePointAndTheTextComesBackAtTheirPlace) {
  for (KeyStroke leave : {kF2, kEsc}) {
    // Esc comes as a character with no scan code, F2 as a scan code, which is enough to tell them
    // apart here.
    SCOPED_TRACE(leave.scan == 0 ? "Esc" : "F2");
    TextViewerReset();
    // Keys 0-4 Down, 5 F2, 6 and 7 Down, 8 leave, 9 the text again.
    auto screens = ShowText(WriteFile("pocket.nc", kPocket),
                            Join({Repeat(kDown, 5), {kF2, kDown, kDown, leave}}));
    // Nine keys and the final screen. Stops the test here if the count is wrong, since the screens
    // are indexed by fixed numbers below.
    ASSERT_EQ(screens.size(), 10u);
    // At 0.769 mm a point, X60 is 78 steps plus the offset of 0.5, which rounds to column 79,
    // counted from 1 as 80. Y30 is 39 steps up, the top half of row 6, and Y0 is the lower half of
    // row 25.
    const struct {
      size_t screen;
      const char* status;
      std::pair<int, int> cell;
    } points[] = {
        {6, "Ligne 6 : X60.000 Y30.000 Z-2.000  (♦)", {80, 6}},
        {7, "Ligne 7 : X0.000 Y30.000 Z-2.000  (♦)", {2, 6}},
        {8, "Ligne 8 : X0.000 Y0.000 Z-2.000  (♦)", {2, 25}},
    };
    for (const auto& p : points) {
      EXPECT_EQ(CellsRowText(screens[p.screen], 4), p.status);
      EXPECT_EQ(CursorCell(screens[p.screen]), p.cell) << p.status;
      EXPECT_EQ(CellsAttr(screens[p.screen], p.cell.first, p.cell.second), kAttrInverse);
    }
    // Back to the text, the cursor on line 8: the rows as the text viewer
    // draws them after seven Downs.
    EXPECT_EQ(CellsRowText(screens[9], 5).substr(CellsRowText(screens[9], 5).size() - 2), " 8");
    EXPECT_EQ(CellsAttr(screens[9], 1, 8 + 8), kAttrBright);
    for (int row : {1, 2, 3, 6, 7, 8})
      EXPECT_EQ(Rows(screens[9], row, row), Rows(screens[5], row, row)) << row;
    // The page holds the same text as before F2: the Downs typed in the preview moved the cursor
    // but did not scroll.
    for (int row = 9; row <= 25; ++row)
      EXPECT_EQ(CellsRowText(screens[9], row), CellsRowText(screens[5], row)) << row;
    EXPECT_EQ(TextViewer.position.topLine + TextViewer.position.cursorRow - 1, 8);
  }
}

TEST_F(PreviewTest, RapidsAreNormalFeedsBright) {
  auto screens = ShowText(WriteFile("pocket.nc", kPocket), {kF2, kF2});
  const std::string& drawn = screens[1];
  // A search allowed to match only at position 0, so this tests how the row begins. It makes sure
  // that columns 2 and 4 hold the side and the rapid before their attributes are read.
  EXPECT_EQ(CellsRowText(drawn, 24).rfind(" █ ▄▄▀", 0), 0u);
  EXPECT_EQ(CellsAttr(drawn, 2, 24), kAttrBright);  // the pocket's side, a feed
  EXPECT_EQ(CellsAttr(drawn, 4, 24), kAttrNormal);  // the rapid to the inner square
  EXPECT_EQ(CellsAttr(drawn, 40, 6), kAttrBright);
  EXPECT_EQ(CellsAttr(drawn, 1, 24), kAttrNormal);  // blank
}

TEST_F(PreviewTest, AFeedStaysBrightUnderARapid) {
  // The same line cut, then gone over at rapid, in either order.
  for (const char* program : {"G1 X40 F100\nG0 X0\n", "G0 X40\nG1 X0 F100\n"}) {
    SCOPED_TRACE(program);
    TextViewerReset();
    auto screens = ShowText(WriteFile("f.nc", program), {kF2, kF2});
    // Counts the cells with ink, so that an empty drawing, where no attribute would be checked,
    // cannot pass.
    int drawn = 0;
    for (int row = 6; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        const uint8_t glyph = ScreenCharAtCells(screens[1], column, row);
        if (glyph == ' ') continue;
        ++drawn;
        if (glyph == kGlyphCursorPoint) continue;  // line 1's end, in inverse
        EXPECT_EQ(CellsAttr(screens[1], column, row), kAttrBright) << column << "," << row;
      }
    // The one straight move is the whole range across, so it fills the 80 columns with one cell
    // each, the cursor's cell included.
    EXPECT_EQ(drawn, 80);
  }
}

TEST_F(PreviewTest, F4DrawsTheNextPlane) {
  // The last F2 leaves the preview, so screens 1 to 4 are the four drawings. The third F4 comes
  // back to the plane of the first.
  auto screens = ShowText(WriteFile("pocket.nc", kPocket), {kF2, kF4, kF4, kF4, kF2});
  const char* first[] = {"Plan XY : X → Y ↑", "Plan XZ : Z → X ↑", "Plan YZ : Y → Z ↑",
                         "Plan XY : X → Y ↑"};
  // The length is taken from the expected text because the arrows are several bytes each in UTF-8;
  // a count of visible characters would cut the row too short.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(CellsRowText(screens[i + 1], 1).substr(0, std::string(first[i]).size()), first[i]);
  // Comparing the drawings too shows that F4 redraws them and does not just change the heading.
  EXPECT_NE(Rows(screens[2], 6, 25), Rows(screens[1], 6, 25));
  EXPECT_NE(Rows(screens[3], 6, 25), Rows(screens[2], 6, 25));
  EXPECT_EQ(Rows(screens[4], 6, 25), Rows(screens[1], 6, 25));
  // A lathe program starts in its own plane.
  TextViewerReset();
  screens = ShowText(WriteFile("lathe.nc", kLathe), {kF2, kF2});
  EXPECT_EQ(CellsRowText(screens[1], 1).substr(0, 7), "Plan XZ");
}

TEST_F(PreviewTest, AMalformedProgramIsDrawnAndItsLinesListed) {
  std::string program = "%\nG21 G17 G90\nG0 X0 Y0\nG1 X10 F100\nG1 X\n";
  // Four characters and 9996 digits make a line of 10000 characters, which is reported as too long
  // rather than as a huge number.
  program += "G1 Y" + std::string(9996, '1') + "\n";
  // The length of 11 covers the four odd bytes, " G1 X5" and the line end. Of those bytes, the
  // list names the first one, 0x01.
  program += std::string("\x01\x02\xFF\xFE G1 X5\n", 11);
  program += "G2 X30 Y0 R5\nG1 X5 42\nG1 Y10\nM30\n";
  // Keys: 0 F2, 1 F3, 2 Esc (the drawing again), 3 F2.
  auto screens = ShowText(WriteFile("bad.nc", program), {kF2, kF3, kEsc, kF2});
  // The blank after the 5 is compared as well, so 50 and more would not pass.
  EXPECT_EQ(CellsRowText(screens[1], 5).substr(0, 16), "Non suivies : 5 ");
  EXPECT_EQ(CellsRowText(screens[1], 2), "X 0.000 à 30.000  Y 0.000 à 10.000  Z 0.000 à 0.000 mm");
  const std::vector<std::string> listed = {
      "Ligne 5 : lettre sans nombre X",    "Ligne 6 : ligne trop longue",
      "Ligne 7 : caractère interdit 0x01", "Ligne 8 : rayon d'arc trop petit G2",
      "Ligne 9 : nombre sans lettre 42",
  };
  EXPECT_EQ(Rows(screens[2], 6, 10), listed) << Joined(Rows(screens[2], 1, 25));
  // Row 11 is empty: five faults, five rows, and neither the program's good lines nor its end are
  // listed.
  EXPECT_EQ(CellsRowText(screens[2], 11), "");
  // Esc leaves the list for the drawing and not for the text, and the status rows come back as
  // they were.
  EXPECT_EQ(Rows(screens[3], 1, 25), Rows(screens[1], 1, 25));
}

TEST_F(PreviewTest, TheListScrollsWithTheViewersKeys) {
  std::string program = "G0 X0 Y0 Z5\n";
  for (int i = 2; i <= 30; ++i) program += "G81 X" + std::to_string(i) + " Y1 Z-1 R1\n";
  struct Case {
    std::vector<KeyStroke> keys;  // after F2 F3
    std::string firstRow;
  } cases[] = {
      {{}, "Ligne 2 : cycle fixe G81"},
      {{kDown}, "Ligne 3 : cycle fixe G81"},
      {{kPgDn}, "Ligne 22 : cycle fixe G81"},
      {{kEnd}, "Ligne 11 : cycle fixe G81"},
      {{kPgDn, kPgDn, kPgDn}, "Ligne 30 : cycle fixe G81"},
      {{kEnd, kUp, kHome}, "Ligne 2 : cycle fixe G81"},
      {{kUp, kPgUp}, "Ligne 2 : cycle fixe G81"},
  };
  for (const Case& c : cases) {
    TextViewerReset();
    auto screens =
        ShowText(WriteFile("cycles.nc", program), Join({{kF2, kF3}, c.keys, {kEsc, kF2}}));
    // The script ends in Esc and F2, and one more screen follows the last key, so the third from
    // the end is the list after the keys of the case.
    const std::string& list = screens[screens.size() - 3];  // as Esc is typed
    EXPECT_EQ(CellsRowText(list, 6), c.firstRow) << Joined(Rows(list, 1, 25));
  }
}

TEST_F(PreviewTest, TheProgramIsReadAsTheViewerDecodesIt) {
  // 0x85 is a run of blanks; the text ends at the Ctrl-D.
  auto screens =
      ShowText(WriteFile("d.nc", "G0 X0 Y0\nG1\x85X10 F100\n\x04G1 X100 Y50\n"), {kF2, kF2});
  // Had the line after the Ctrl-D been read, X would reach 100 and Y 50. Had 0x85 not counted as a
  // blank, a faulty line would be listed below.
  EXPECT_EQ(CellsRowText(screens[1], 2), "X 0.000 à 10.000  Y 0.000 à 0.000  Z 0.000 à 0.000 mm");
  EXPECT_EQ(CellsRowText(screens[1], 5).substr(0, 16), "Non suivies : 0 ");
  // The same blank in the last bytes of the file, after its last 8-byte word.
  TextViewerReset();
  // The file has 22 bytes: two whole words, then six bytes over. The 0x85 is the byte at offset
  // 18, among those six. Without its blank the Y5 would not be read as a word of its own.
  screens = ShowText(WriteFile("e.nc", "G0 X0 Y0\nG1 X10 F1\x85Y5\n"), {kF2, kF2});
  EXPECT_EQ(CellsRowText(screens[1], 2), "X 0.000 à 10.000  Y 0.000 à 5.000  Z 0.000 à 0.000 mm");
  EXPECT_EQ(CellsRowText(screens[1], 5).substr(0, 16), "Non suivies : 0 ");
}

TEST_F(PreviewTest, AProgramWithoutMovesShowsAnEmptyDrawing) {
  // Three ways to have no move: no text at all, a program without any motion, and motions that are
  // all refused, one for a missing number and one for its radius.
  for (const char* program : {"", "%\nO1234\nM30\n%\n", "G1 X\nG2 X10 R1\n"}) {
    SCOPED_TRACE(program);
    TextViewerReset();
    auto screens = ShowText(WriteFile("e.nc", program), {kF2, kF2});
    EXPECT_EQ(CellsRowText(screens[1], 2), "Aucun déplacement");
    EXPECT_EQ(CellsRowText(screens[1], 4), "Ligne 1 : avant le premier déplacement");
    for (int row = 6; row <= 25; ++row) EXPECT_EQ(CellsRowText(screens[1], row), "") << row;
  }
  // A file emptied after it was opened reads as an empty program.
  TextViewerReset();
  const std::string path = WriteFile("gone.nc", "G1 X10 F100\n");
  // The callback runs while the viewer waits for a key, so the file is cut to nothing after the
  // text is opened and before F2 reads it. Doing it again at each later key changes nothing.
  auto screens = ShowText(path, {kF2, kF2}, [&] { std::filesystem::resize_file(path, 0); });
  EXPECT_EQ(CellsRowText(screens[1], 2), "Aucun déplacement");
}

TEST_F(PreviewTest, TheCursorsPointInAProgramOfManyBlocks) {
  // Every 500th line k moves to X (k / 500) % 10, Y k / 500; the others
  // make no move, so that many lines find their point before the last
  // checkpoint. About 1 MB, read in many blocks.
  static constexpr int64_t kLines = 40000;
  std::string program;
  for (int64_t k = 1; k <= kLines; ++k)
    program += k % 500 == 0 ? "G1 X" + std::to_string(k / 500 % 10) + " Y" +
                                  std::to_string(k / 500) + " F1000\n"
                            : "M08 (COOLANT ON, NO MOVE)\n";
  const auto expected = [](int64_t line) {
    const int64_t k = std::min(line, kLines) / 500;
    std::string text = "Ligne " + std::to_string(line) + " : ";
    if (k == 0) return text + "avant le premier déplacement";
    return text + "X" + std::to_string(k % 10) + ".000 Y" + std::to_string(k) + ".000 Z0.000  (♦)";
  };
  std::vector<KeyStroke> keys = {kF2, kEnd, kUp};
  for (int i = 0; i < 2600; ++i) keys.push_back(kPgUp);  // down to line 999
  keys.insert(keys.end(), {kHome, kDown, kF2});
  auto screens = ShowText(WriteFile("many.nc", program), keys);
  // Makes sure that the program is long enough for the walk to pass several checkpoints; with a
  // single one the test would prove little.
  EXPECT_GT(Preview.checkpoints.size(), 8u);
  // screens[i + 1] shows the point after keys[i].
  int64_t line = 1;
  for (size_t i = 1; i + 1 < keys.size(); ++i) {
    const int64_t scan = keys[i].scan;
    line = scan == kScanEnd    ? kLines
           : scan == kScanUp   ? line - 1
           : scan == kScanPgUp ? std::max<int64_t>(line - 15, 1)
           : scan == kScanHome ? 1
                               : line + 1;
    // Stops at the first wrong line; going on could report thousands of rows that follow from the
    // same error.
    ASSERT_EQ(CellsRowText(screens[i + 1], 4), expected(line)) << "after key " << i;
  }
}

// A move over points that already hold its ink is left out: a dense
// program (rapids over the whole part first, then feeds, short and long
// lines, arcs and helices in the three planes, most arcs bulging past
// their ends)
// draws cell for cell the same screen with the skip and without it, in
// each of the three planes.
TEST_F(PreviewTest, MovesOverInkedPointsAreLeftOutWithoutChangingTheDrawing) {
  // A fixed start value makes the generated program the same from run to run, so a failure can be
  // repeated. It must not be zero, since shifts and exclusive ors of zero give zero for ever.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&](int range) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The remainder is taken before the sign comes in, so the result lies between 0 and range - 1.
    return static_cast<int>(state % static_cast<uint64_t>(range));
  };
  const auto hundredths = [](int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", v / 100.0);
    return std::string(text);
  };
  // From -20.00 to 19.99 mm, inside the area that the opening rapids cover.
  const auto coord = [&] { return hundredths(next(4000) - 2000); };
  std::string program = "G21 G90 G17\n";
  // Rapids that cover the part in each plane (rows along X and along Y, at
  // heights that climb), so that a feed left out for any ink shows.
  for (int i = 0; i <= 160; ++i) {
    // The levels climb from -20.00 to 20.00 in steps of 0.25 mm. A range of 40 mm over 39 steps is
    // more than 1 mm a point, so the rows leave no gap between them.
    const std::string level = hundredths(i * 25 - 2000);
    // These rows along X cover the XY and ZX planes. In YZ each one is a single point, as Y and Z
    // climb together, which is why the next line adds rows along Y.
    program += "G0 X-20 Y" + level + " Z" + level + "\nG0 X20\n";
    program += "G0 X" + level + " Y-20 Z" + level + "\nG0 Y20\n";
  }
  const char* planes[] = {"G17", "G18", "G19"};
  // The two centre offsets that belong to each plane, in the order of the planes above. In the
  // axes below, the third letter is the one at right angles to the plane, along which a helix
  // climbs.
  const char* offsets[3][2] = {{"I", "J"}, {"K", "I"}, {"J", "K"}};
  const char* axes[3][3] = {{"X", "Y", "Z"}, {"Z", "X", "Y"}, {"Y", "Z", "X"}};
  for (int i = 0; i < 1500; ++i) {
    // Out of ten: 0 is a long feed, 1 to 5 a short one, 6 a rapid, 7 and 8 a helix, and 9 a full
    // circle.
    const int kind = next(10);
    if (kind < 1) {
      program += "G1 X" + coord() + " Y" + coord() + " Z" + coord() + " F500\n";
    } else if (kind < 6) {
      // A short feed of a point or two.
      const int x = next(4000) - 2000, y = next(4000) - 2000, z = next(4000) - 2000;
      // The feed is at most 0.59 mm along each axis, less than a point, so it often falls where
      // ink already is. A rapid leads to its start first.
      program += "G0 X" + hundredths(x) + " Y" + hundredths(y) + " Z" + hundredths(z) + "\nG1 X" +
                 hundredths(x + next(60)) + " Y" + hundredths(y + next(60)) + " Z" +
                 hundredths(z + next(60)) + " F500\n";
    } else if (kind < 7) {
      program += "G0 X" + coord() + " Y" + coord() + "\n";
    } else {
      // An arc by its centre back to its start (a circle) or a helix to a
      // new height: its ends tell nothing of where it goes.
      const int p = next(3);
      const std::string r = std::to_string(1 + next(3));
      // The centre lies 1 to 3 mm from the start and no end is given in the plane, so the arc
      // closes on itself. It reaches up to 6 mm away from where it starts and ends, so looking at
      // its ends alone would wrongly leave it out.
      program += std::string(planes[p]) + (next(2) ? " G2 " : " G3 ") + offsets[p][0] + r + " " +
                 offsets[p][1] + "0";
      if (kind < 9) program += std::string(" ") + axes[p][2] + coord();
      program += "\n";
    }
  }
  const std::string path = WriteFile("dense.nc", program);
  std::vector<std::string> screens[2];  // the cells, glyphs and attributes
  int64_t skipped[2][3] = {};
  // The first pass draws each move and is the reference; the second one leaves moves out.
  for (int skip = 0; skip < 2; ++skip) {
    TextViewerReset();
    size_t typed = 0;
    // Runs as each key is awaited. The first call comes on the text, before F2 draws anything, so
    // the flag is set in time. The next three come on the three drawings and note their counts;
    // the call after the last F2 notes nothing.
    auto shown = ShowText(path, {kF2, kF4, kF4, kF2}, [&] {
      if (typed == 0) Preview.skipInked = skip == 1;
      if (typed >= 1 && typed <= 3) skipped[skip][typed - 1] = Preview.movesSkipped;
      ++typed;
    });
    ASSERT_EQ(shown.size(), 5u);
    for (size_t i = 1; i <= 3; ++i) screens[skip].push_back(shown[i]);
  }
  for (int plane = 0; plane < 3; ++plane) {
    SCOPED_TRACE(plane);
    // Compared as a plain condition because the cells are raw bytes: on a failure the two drawings
    // are printed as text instead.
    EXPECT_TRUE(screens[1][plane] == screens[0][plane])
        << "with the skip:\n"
        << Joined(Rows(screens[1][plane], 1, 25)) << "without:\n"
        << Joined(Rows(screens[0][plane], 1, 25));
    // Confirms that the reference really was drawn without leaving moves out.
    EXPECT_EQ(skipped[0][plane], 0);
    // Most of the moves fall on ink already drawn.
    EXPECT_GT(skipped[1][plane], 1500);
  }
  // The generator must write only moves that the reader accepts; refused ones would thin out the
  // drawing without notice.
  EXPECT_EQ(Preview.summary.skippedCount, 0);
  // Each move is counted once, as drawn or as left out. The counts are those of the last drawing
  // made, with the skip on.
  EXPECT_EQ(Preview.movesDrawn + Preview.movesSkipped, Preview.summary.moves);
}

TEST_F(PreviewTest, TheRapidRateIsTakenFromTheEnvironment) {
  // 100 mm of rapids: 1:00 at 100 mm/min.
  ::setenv("LIRVAX_RAPID_RATE", "100", 1);
  // The variable is set before the viewer starts and removed right after, so the rate does not
  // leak into other tests.
  auto screens = ShowText(WriteFile("r.nc", "G0 X100\n"), {kF2, kF2});
  ::unsetenv("LIRVAX_RAPID_RATE");
  // The last 18 characters are the length of "rapides 100 mm/min", which checks the end of the row
  // whatever plane and scale come before it.
  EXPECT_EQ(CellsRowText(screens[1], 1).substr(CellsRowText(screens[1], 1).size() - 18),
            "rapides 100 mm/min");
  EXPECT_EQ(CellsRowText(screens[1], 3), "Rapides 100.000 mm  Travail 0.000 mm  Temps 0:01:00");
}

}  // namespace
}  // namespace lirvax::test
