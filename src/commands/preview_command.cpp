#include "commands/preview_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands/braille_canvas.h"
#include "gcode/gcode_geometry.h"
#include "platform/dos/file_identity.h"

namespace lirvax {

const char kPreviewCommandUsage[] =
    "Usage: lirvax preview [--plane xy|xz|yz] [--summary] [--json] [--svg OUT.svg] FILE\n";

namespace {

constexpr double kMmPerInch = 25.4;
constexpr size_t kReadPiece = 64 * 1024;
// The image is written under its name with this behind it, then renamed.
constexpr const char* kSvgPartSuffix = ".lirvax-part";

struct Options {
  std::string file;
  std::string svg;
  bool summary = false;
  bool json = false;
  // Tells an explicit --plane xy from the default value of plane; without the option the plane
  // comes from the program's summary.
  bool planeGiven = false;
  GcodePlane plane = GcodePlane::Xy;
};

// The two axes drawn (0 x, 1 y, 2 z): across and up. G18, a lathe's
// plane, has Z across and X up, as a lathe drawing is read.
struct Axes {
  int across = 0;
  int up = 1;
};

// The drawing, the image and the "across, up" figures line all take their axes from here, so the
// labels match what is drawn.
Axes PlaneAxes(GcodePlane plane) {
  const GcodeAxes axes = GcodePlaneAxes(plane);
  return {axes.a, axes.b};
}

const char* UnitName(GcodeUnits units) {
  return units == GcodeUnits::Inches ? "in" : "mm";
}

// Takes millimetres whatever the program's units: 50.8 mm comes out as 2 for an inch program and
// stays 50.8 for a metric one.
double InUnits(double mm, GcodeUnits units) {
  return units == GcodeUnits::Inches ? mm / kMmPerInch : mm;
}

// The format must take exactly one double. Text longer than 63 characters is cut to fit the
// buffer.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A length in the program's units with three decimals; -0.000 shows as 0.000.
std::string Length(double mm, GcodeUnits units) {
  const double value = InUnits(mm, units);
  return Printed("%.3f", std::fabs(value) < 0.0005 ? 0.0 : value);
}

// On an unknown name plane keeps its old value, and the caller reports the error.
bool ParsePlane(const std::string& text, GcodePlane& plane) {
  if (text == "xy")
    plane = GcodePlane::Xy;
  else if (text == "xz")
    plane = GcodePlane::Zx;
  else if (text == "yz")
    plane = GcodePlane::Yz;
  else
    return false;
  return true;
}

// Arguments: options in any order and one file; false with a reason.
bool ParseArgs(const std::vector<std::string>& args, Options& options, std::string& why) {
  bool fileGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--summary") {
      options.summary = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--svg" || arg == "--plane") {
      // The value is the next argument whatever it starts with, and ++i below steps over it so
      // that it is not taken for the file. When an option is repeated, the last value wins.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        why = arg + " needs a value";
        return false;
      }
      const std::string& value = args[++i];
      if (arg == "--svg") {
        options.svg = value;
      } else if (!ParsePlane(value, options.plane)) {
        why = "unknown plane '" + value + "'";
        return false;
      } else {
        options.planeGiven = true;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      why = "unknown option '" + arg + "'";
      return false;
    } else if (fileGiven) {
      why = "one file only";
      return false;
    } else {
      options.file = arg;
      fileGiven = true;
    }
  }
  if (!fileGiven) {
    why = "no file given";
    return false;
  }
  // The image must not take the place of the program it shows.
  if (options.svg == options.file) {
    why = "the image would replace the program";
    return false;
  }
  return true;
}

// Reads the whole file through the reader; false with the reason when the
// file cannot be opened or read.
bool ReadProgram(const std::string& path, const GcodeOptions& gcodeOptions, GcodeSink sink,
                 GcodeReader& reader, std::string& why) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  GcodeStart(reader, gcodeOptions, sink);
  std::vector<char> piece(kReadPiece);
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), file);
    if (got > 0) GcodeFeed(reader, piece.data(), got);
    if (got < piece.size()) {
      if (std::ferror(file)) {
        why = std::strerror(errno);
        ok = false;
      }
      break;
    }
  }
  (void)std::fclose(file);
  if (ok) GcodeFinish(reader);
  return ok;
}

// Millimetres of the plane onto a grid of points, one scale for both axes,
// the path centred; up grows towards the top.
struct Projection {
  Axes axes;
  // Never 0, because PointOf divides by it.
  double mmPerPoint = 1;
  double minAcross = 0;
  double minUp = 0;
  double offsetAcross = 0;
  double offsetUp = 0;
  int pointsHigh = 1;
};

// The axis that needs more millimetres per point sets the scale, and the other is centred in the
// room left over. With 160 x 80 points and a path of 318 x 79 mm, across needs 318 / 159 = 2 and
// up 79 / 79 = 1, so the scale is 2. The up offset is then (79 - 39.5) / 2 = 19.75 points. N
// points span N - 1 steps, hence the - 1.
Projection Project(const GcodeExtents& extents, GcodePlane plane, int pointsWide, int pointsHigh) {
  Projection p;
  p.axes = PlaneAxes(plane);
  p.pointsHigh = pointsHigh;
  if (extents.empty) return p;
  p.minAcross = GcodeCoord(extents.min, p.axes.across);
  p.minUp = GcodeCoord(extents.min, p.axes.up);
  const double rangeAcross = GcodeCoord(extents.max, p.axes.across) - p.minAcross;
  const double rangeUp = GcodeCoord(extents.max, p.axes.up) - p.minUp;
  const double scale =
      std::max(rangeAcross / std::max(pointsWide - 1, 1), rangeUp / std::max(pointsHigh - 1, 1));
  // A path without any size in this plane gives scale 0; 1 is used instead, and the offsets put
  // its single point in the middle.
  p.mmPerPoint = scale > 0 ? scale : 1;
  p.offsetAcross = ((pointsWide - 1) - rangeAcross / p.mmPerPoint) / 2;
  p.offsetUp = ((pointsHigh - 1) - rangeUp / p.mmPerPoint) / 2;
  return p;
}

// Canvas rows count downwards while the up axis grows upwards, so y is flipped: with 80 points, up
// 0 lands on row 79 and up 79 on row 0.
void PointOf(const Projection& p, const GcodePoint& at, int& x, int& y) {
  const double across =
      (GcodeCoord(at, p.axes.across) - p.minAcross) / p.mmPerPoint + p.offsetAcross;
  const double up = (GcodeCoord(at, p.axes.up) - p.minUp) / p.mmPerPoint + p.offsetUp;
  x = static_cast<int>(std::lround(across));
  y = p.pointsHigh - 1 - static_cast<int>(std::lround(up));
}

// Arcs count as feeds, as does any motion other than a rapid.
bool IsFeed(const GcodeMove& move) {
  return move.motion != GcodeMotion::Rapid;
}

std::string SkipText(const GcodeSkip& skip) {
  std::string text = "line " + std::to_string(skip.line) + ": " + GcodeProblemText(skip.problem);
  if (skip.word[0] != '\0') text += std::string(" ") + skip.word;
  return text;
}

// The figures as lines of text: extents, lengths and time, lines not
// followed (their count, and with the list each of them).
std::vector<std::string> FigureLines(const GcodeSummary& s, GcodePlane plane, double rapidRate,
                                     bool list) {
  static constexpr char kAxisLetter[] = {'X', 'Y', 'Z'};
  const GcodeUnits units = s.units;
  const std::string unit = UnitName(units);
  std::vector<std::string> lines;
  const Axes axes = PlaneAxes(plane);
  lines.push_back(std::string("Plane ") + GcodePlaneName(plane) + ": " + kAxisLetter[axes.across] +
                  " across, " + kAxisLetter[axes.up] + " up   units " + unit);
  if (s.extents.empty) {
    lines.push_back("No moves");
  } else {
    std::string row;
    for (int axis = 0; axis < 3; ++axis)
      row += std::string(axis == 0 ? "" : "  ") + kAxisLetter[axis] + " " +
             Length(GcodeCoord(s.extents.min, axis), units) + " to " +
             Length(GcodeCoord(s.extents.max, axis), units);
    lines.push_back(row + " " + unit);
  }
  std::string lengths = "Rapids " + Length(s.rapidLength, units) + " " + unit + "  Feeds " +
                        Length(s.feedLength, units) + " " + unit + "  Time " +
                        GcodeTimeText(s.rapidMinutes + s.feedMinutes) + " (rapids at " +
                        Printed("%.0f", rapidRate) + " mm/min)";
  if (s.untimedFeedLength > 0)
    lengths += "  untimed feeds " + Length(s.untimedFeedLength, units) + " " + unit;
  lines.push_back(lengths);
  lines.push_back("Lines not followed: " + std::to_string(s.skippedCount));
  if (list) {
    for (const GcodeSkip& skip : s.skipped) lines.push_back("  " + SkipText(skip));
    // The count can be larger than the stored list. With 120 lines skipped and 100 of them kept,
    // the last row reads "and 20 more".
    const int64_t untold = s.skippedCount - static_cast<int64_t>(s.skipped.size());
    if (untold > 0) lines.push_back("  and " + std::to_string(untold) + " more");
  }
  return lines;
}

// A JSON string of text; bytes that are not printable ASCII are escaped.
std::string JsonString(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// Lengths and extents are in the units named by "units", but the rapid rate is always in mm/min.
// Numbers from Length go in unquoted, so they are JSON numbers with three decimals.
void WriteJson(std::FILE* out, const GcodeSummary& s, GcodePlane plane, double rapidRate) {
  const GcodeUnits units = s.units;
  std::fprintf(out, "{\n  \"units\": \"%s\",\n  \"plane\": \"%s\",\n", UnitName(units),
               GcodePlaneName(plane));
  if (s.extents.empty) {
    std::fputs("  \"extents\": null,\n", out);
  } else {
    std::fputs("  \"extents\": {", out);
    static constexpr const char* kAxisName[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis)
      std::fprintf(out, "%s\"%s\": {\"min\": %s, \"max\": %s}", axis == 0 ? "" : ", ",
                   kAxisName[axis], Length(GcodeCoord(s.extents.min, axis), units).c_str(),
                   Length(GcodeCoord(s.extents.max, axis), units).c_str());
    std::fputs("},\n", out);
  }
  std::fprintf(out,
               "  \"rapid_length\": %s,\n  \"feed_length\": %s,\n  \"untimed_feed_length\": %s,\n",
               Length(s.rapidLength, units).c_str(), Length(s.feedLength, units).c_str(),
               Length(s.untimedFeedLength, units).c_str());
  const double minutes = s.rapidMinutes + s.feedMinutes;
  std::fprintf(out,
               "  \"time_seconds\": %.1f,\n  \"time\": \"%s\",\n  \"rapid_rate_mm_min\": %s,\n",
               minutes * 60, GcodeTimeText(minutes).c_str(), Printed("%.0f", rapidRate).c_str());
  std::fprintf(out, "  \"lines\": %lld,\n  \"moves\": %lld,\n  \"not_followed_count\": %lld,\n",
               static_cast<long long>(s.lines), static_cast<long long>(s.moves),
               static_cast<long long>(s.skippedCount));
  // This list holds the stored skips and may be shorter than not_followed_count, which is the
  // total.
  std::fputs("  \"not_followed\": [", out);
  for (size_t i = 0; i < s.skipped.size(); ++i) {
    const GcodeSkip& skip = s.skipped[i];
    std::fprintf(out, "%s\n    {\"line\": %lld, \"reason\": %s, \"word\": %s}", i == 0 ? "" : ",",
                 static_cast<long long>(skip.line),
                 JsonString(GcodeProblemText(skip.problem)).c_str(), JsonString(skip.word).c_str());
  }
  // An empty list closes on the same line as its bracket; otherwise the bracket gets a line of its
  // own.
  std::fputs(s.skipped.empty() ? "]\n}\n" : "\n  ]\n}\n", out);
}

// The drawing pass: every move onto the canvas, arcs as chords within half
// a point of the path.
struct Drawing {
  BrailleCanvas canvas;
  Projection projection;
};

// Called by the reader for each move of the second pass, with the Drawing as its context. Both
// ends of a chord are projected to points before the line between them is drawn.
void DrawMove(void* context, const GcodeMove& move) {
  Drawing& d = *static_cast<Drawing*>(context);
  const bool feed = IsFeed(move);
  const int chords = GcodeChordCount(move, d.projection.mmPerPoint / 2);
  int x0 = 0;
  int y0 = 0;
  PointOf(d.projection, move.start, x0, y0);
  for (int i = 1; i <= chords; ++i) {
    // The last chord ends at the move's own end rather than at a computed point, so no rounding
    // can open a gap before the next move.
    const GcodePoint at = i == chords ? move.end : GcodeMovePoint(move, double(i) / chords);
    int x1 = 0;
    int y1 = 0;
    PointOf(d.projection, at, x1, y1);
    // Chords that stay on the same point are skipped, but the first is always drawn, so a move
    // smaller than a point still leaves a dot.
    if (i == 1 || x1 != x0 || y1 != y0) BrailleLine(d.canvas, x0, y0, x1, y1, feed);
    x0 = x1;
    y0 = y1;
  }
}

// The image pass: the path written as it is read, each run of rapids or of
// feeds one <path> element (cut every kSvgRunPoints points to keep lines
// short), coordinates in millimetres with the up axis negated so that it
// points up on the page.
constexpr int kSvgRunPoints = 500;

// State kept between moves. The stream belongs to WriteSvg, which closes it; open says whether a
// path element still lacks its closing quote and tag, and openFeed which kind it is. The last
// position is kept with its up axis not negated, so it can be compared with a move's start.
struct SvgWriter {
  std::FILE* out = nullptr;
  Axes axes;
  double maxErrorMm = 0.001;
  double dashMm = 1;
  double strokeMm = 0.1;
  bool open = false;
  bool openFeed = false;
  int runPoints = 0;
  double lastAcross = 0;
  double lastUp = 0;
};

// Does nothing when no element is open, so it can be called before the first path and after a pass
// without moves.
void SvgClose(SvgWriter& w) {
  if (w.open) std::fputs("\"/>\n", w.out);
  w.open = false;
}

void SvgPoint(SvgWriter& w, const GcodePoint& at, char command) {
  w.lastAcross = GcodeCoord(at, w.axes.across);
  w.lastUp = GcodeCoord(at, w.axes.up);
  std::fprintf(w.out, " %c%.4f %.4f", command, w.lastAcross, -w.lastUp);
  ++w.runPoints;
}

void SvgMove(void* context, const GcodeMove& move) {
  SvgWriter& w = *static_cast<SvgWriter*>(context);
  const bool feed = IsFeed(move);
  // A move continues the open path only if it is of the same kind and starts exactly where the
  // last point was. The exact comparison of doubles works because SvgMove ends each move on
  // move.end itself. The point limit is checked between moves, so an arc of many chords can carry
  // a run past 500.
  const bool joined = w.open && w.openFeed == feed && w.runPoints < kSvgRunPoints &&
                      GcodeCoord(move.start, w.axes.across) == w.lastAcross &&
                      GcodeCoord(move.start, w.axes.up) == w.lastUp;
  if (!joined) {
    SvgClose(w);
    if (feed)
      std::fprintf(w.out, "<path class=\"feed\" stroke=\"#000\" stroke-width=\"%.4f\" d=\"",
                   w.strokeMm);
    else
      std::fprintf(w.out,
                   "<path class=\"rapid\" stroke=\"#c00\" stroke-width=\"%.4f\" "
                   "stroke-dasharray=\"%.4f %.4f\" d=\"",
                   w.strokeMm, w.dashMm, w.dashMm);
    w.open = true;
    w.openFeed = feed;
    w.runPoints = 0;
    // The new path starts with M at the move's start; this point counts towards the run's limit
    // and sets the last position.
    SvgPoint(w, move.start, 'M');
  }
  const int chords = GcodeChordCount(move, w.maxErrorMm);
  for (int i = 1; i <= chords; ++i)
    SvgPoint(w, i == chords ? move.end : GcodeMovePoint(move, double(i) / chords), 'L');
}

// Makes text fit for element content. Quotes are left as they are, so the result is not meant for
// attribute values.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    // A name's bytes may not be UTF-8: only printable ASCII is kept.
    else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      out += '?';
    else
      out += c;
  }
  return out;
}

}  // namespace

// Accepts a positive finite number with blanks after it; all else gives the default. "5000 " is
// taken as 5000, while "5000x", "-1", "inf", an empty text and null fall back.
double PreviewCommandRapidRate(const char* text) {
  if (text == nullptr) return kPreviewCommandDefaultRapidMmPerMin;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text) return kPreviewCommandDefaultRapidMmPerMin;
  while (*end == ' ' || *end == '\t') ++end;
  // Written as !(value > 0) so that NaN, which fails every comparison, is refused too.
  if (*end != '\0' || !(value > 0) || !std::isfinite(value))
    return kPreviewCommandDefaultRapidMmPerMin;
  return value;
}

namespace {

// The image: the header with a viewBox that holds the extents and a
// caption below them, then the second pass writing the path.
bool WriteSvg(const Options& o, const GcodeOptions& gcodeOptions, const GcodeSummary& s,
              GcodePlane plane, GcodeReader& reader, std::string& why, bool& readFailed) {
  // Written beside its name and renamed when complete, so that a failure
  // leaves no half image and an existing file is replaced only by a whole one.
  const std::string partial = o.svg + kSvgPartSuffix;
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const Axes axes = PlaneAxes(plane);
  double minAcross = 0, maxAcross = 0, minUp = 0, maxUp = 0;
  if (!s.extents.empty) {
    minAcross = GcodeCoord(s.extents.min, axes.across);
    maxAcross = GcodeCoord(s.extents.max, axes.across);
    minUp = GcodeCoord(s.extents.min, axes.up);
    maxUp = GcodeCoord(s.extents.max, axes.up);
  }
  const double size = std::max({maxAcross - minAcross, maxUp - minUp, 1.0});
  const double margin = size * 0.05;
  const double font = size * 0.03;
  const double boxX = minAcross - margin;
  const double boxY = -maxUp - margin;
  const double boxW = maxAcross - minAcross + 2 * margin;
  const double boxH = maxUp - minUp + 2 * margin + 3 * font;
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%.4f %.4f %.4f %.4f\">\n",
               boxX, boxY, boxW, boxH);
  const std::vector<std::string> figures = FigureLines(s, plane, gcodeOptions.rapidMmPerMin, false);
  std::fprintf(out, "<title>%s</title>\n", XmlText(o.file).c_str());
  std::fprintf(out, "<rect x=\"%.4f\" y=\"%.4f\" width=\"%.4f\" height=\"%.4f\" fill=\"#fff\"/>\n",
               boxX, boxY, boxW, boxH);
  std::fputs("<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n", out);
  SvgWriter w;
  w.out = out;
  w.axes = axes;
  // A 4000th of the drawing's size: below a pixel on any screen, and
  // coarse enough that the image stays near the program's own size.
  w.maxErrorMm = size / 4000;
  w.dashMm = size * 0.01;
  w.strokeMm = size * 0.003;
  GcodeSink sink;
  sink.context = &w;
  sink.move = SvgMove;
  readFailed = !ReadProgram(o.file, gcodeOptions, sink, reader, why);
  SvgClose(w);
  std::fputs("</g>\n", out);
  // The caption: the extents with their units, and what the strokes mean.
  const double captionY = -minUp + margin + font;
  std::fprintf(out,
               "<text x=\"%.4f\" y=\"%.4f\" font-family=\"sans-serif\" font-size=\"%.4f\">"
               "%s</text>\n",
               boxX + font / 2, captionY, font * 0.8, XmlText(figures[1]).c_str());
  std::fprintf(out,
               "<text x=\"%.4f\" y=\"%.4f\" font-family=\"sans-serif\" font-size=\"%.4f\">"
               "%s; plane %s; rapids dashed, feeds solid</text>\n",
               boxX + font / 2, captionY + font, font * 0.8, XmlText(figures[2]).c_str(),
               GcodePlaneName(plane));
  std::fputs("</svg>\n", out);
  const bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    if (!readFailed) why = std::strerror(errno);
    (void)std::remove(partial.c_str());
    return false;
  }
  if (readFailed) {
    (void)std::remove(partial.c_str());
    return false;
  }
  if (std::rename(partial.c_str(), o.svg.c_str()) != 0) {
    why = std::strerror(errno);
    (void)std::remove(partial.c_str());
    return false;
  }
  return true;
}

// 0 once everything written to out has reached it; otherwise 2 with the
// reason on err (a full disk, a closed pipe), so that a figure that was
// never written is not reported as done.
int OutputWritten(std::FILE* out, std::FILE* err) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  if (flushed && !std::ferror(out)) return 0;
  std::fprintf(err, "lirvax preview: the output cannot be written: %s\n",
               errno != 0 ? std::strerror(errno) : "a write failed");
  return kPreviewCommandFileError;
}

}  // namespace

int PreviewCommandRun(const std::vector<std::string>& args, const PreviewCommandHost& host,
                      std::FILE* out, std::FILE* err) {
  Options o;
  std::string why;
  if (!ParseArgs(args, o, why)) {
    std::fprintf(err, "lirvax preview: %s\n%s", why.c_str(), kPreviewCommandUsage);
    return kPreviewCommandUsageError;
  }
  // Nor under another name (a link, ./ or .., a hard link), nor through
  // its partial file, which is opened for writing before the program is
  // read again.
  if (!o.svg.empty() &&
      (PathsNameOneFile(o.svg, o.file) || PathsNameOneFile(o.svg + kSvgPartSuffix, o.file))) {
    std::fprintf(err, "lirvax preview: the image would replace the program\n%s",
                 kPreviewCommandUsage);
    return kPreviewCommandUsageError;
  }
  GcodeOptions gcodeOptions;
  gcodeOptions.rapidMmPerMin = PreviewCommandRapidRate(host.rapidRate);
  const auto reader = std::make_unique<GcodeReader>();
  if (!ReadProgram(o.file, gcodeOptions, GcodeSink{}, *reader, why)) {
    std::fprintf(err, "lirvax preview: %s: %s\n", o.file.c_str(), why.c_str());
    return kPreviewCommandFileError;
  }
  const GcodeSummary summary = reader->summary;
  const GcodePlane plane = o.planeGiven ? o.plane : summary.plane;

  if (!o.svg.empty()) {
    bool readFailed = false;
    if (!WriteSvg(o, gcodeOptions, summary, plane, *reader, why, readFailed)) {
      std::fprintf(err, "lirvax preview: %s: %s\n", (readFailed ? o.file : o.svg).c_str(),
                   why.c_str());
      return kPreviewCommandFileError;
    }
  }
  if (o.json) {
    WriteJson(out, summary, plane, gcodeOptions.rapidMmPerMin);
    return OutputWritten(out, err);
  }
  if (o.summary) {
    for (const std::string& line : FigureLines(summary, plane, gcodeOptions.rapidMmPerMin, true))
      std::fprintf(out, "%s\n", line.c_str());
    return OutputWritten(out, err);
  }
  if (!o.svg.empty()) return 0;

  // The drawing: the terminal's width, its height less the figures' rows
  // and one for the prompt that follows.
  std::vector<std::string> figures = FigureLines(summary, plane, gcodeOptions.rapidMmPerMin, false);
  const int rows = std::max(host.rows - static_cast<int>(figures.size()) - 1, 2);
  Drawing drawing;
  drawing.canvas = BrailleMake(host.columns, rows);
  drawing.projection =
      Project(summary.extents, plane, drawing.canvas.columns * 2, drawing.canvas.rows * 4);
  GcodeSink sink;
  sink.context = &drawing;
  sink.move = DrawMove;
  if (!ReadProgram(o.file, gcodeOptions, sink, *reader, why)) {
    std::fprintf(err, "lirvax preview: %s: %s\n", o.file.c_str(), why.c_str());
    return kPreviewCommandFileError;
  }
  figures[0] += "   1 point = " + Length(drawing.projection.mmPerPoint, summary.units) + " " +
                UnitName(summary.units);
  for (int row = 0; row < drawing.canvas.rows; ++row)
    std::fprintf(out, "%s\n", BrailleRowText(drawing.canvas, row, host.terminal).c_str());
  for (const std::string& line : figures) std::fprintf(out, "%s\n", line.c_str());
  return OutputWritten(out, err);
}

}  // namespace lirvax
