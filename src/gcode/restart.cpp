/*
 * Builds what a controller needs to take up a part program again at a chosen line or block. Bytes
 * arrive in pieces and are cut into lines; each line before the restart line goes both to the
 * G-code reader, which follows position, extents and modal state, and to a word scan, which
 * records which words were written and how. When the restart line comes, the preamble is made from
 * those two records, and the bytes from there on are merely counted and partly kept. Start, Feed
 * and Finish must be called in that order on one builder; the result then yields the text to send
 * first or a dry-run report.
 */
#include "gcode/restart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gcode/gcode_geometry.h"

namespace lirvax {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kMostCodes = 16;
// A word's text as the preamble copies it ("T0101", "F2000.0") is cut here.
constexpr size_t kWordTextMax = 24;

// A carriage return counts as a blank because lines are cut at the LF alone, so a CR LF program
// leaves one at the end of each line.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The words of one line as the builder needs them: the G and M codes (ten
// times their number, -1 for one it cannot know), the texts of the words
// restated as written, the block number, which axes were written, and
// what kind of line it is.
struct LineWords {
  bool words = false;          // a line with at least one word
  bool percent = false;        // a '%' line
  bool programNumber = false;  // O1234 or :1234 alone
  bool deleted = false;        // '/' with the block-delete switch on
  int g[kMostCodes];
  int gCount = 0;
  int m[kMostCodes];
  std::string_view mText[kMostCodes];
  int mCount = 0;
  // Stays -1 when the line has no N word or when N's value is a macro or an expression.
  int64_t block = -1;
  std::string_view t, s, f, h, d;
  // Set for X, Y and Z even when the value is a macro: it records that the axis was named, and the
  // figures themselves come from the reader.
  bool axis[3] = {false, false, false};
};

// A number after a letter: optional blanks and sign, digits with at most
// one point. Moves q past it; false when there is no digit. tenths is ten
// times the value, -1 when it has more than a tenth or is out of range.
bool ReadNumber(const char*& q, const char* end, int64_t& whole, int& tenths) {
  const char* p = q;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t integer = 0;
  int digits = 0, fractionDigits = 0, tenth = 0;
  bool point = false, beyondTenth = false, huge = false;
  for (; p < end; ++p) {
    if (IsDigit(*p)) {
      ++digits;
      if (!point) {
        // Digits stop being taken in once the value has passed 1e11, which keeps the
        // multiplication by ten far from overflowing 64 bits however long the digit run is.
        if (integer > 100000000000LL) huge = true;
        if (!huge) integer = integer * 10 + (*p - '0');
      } else if (++fractionDigits == 1) {
        tenth = *p - '0';
      } else if (*p != '0') {
        beyondTenth = true;
      }
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // q is left where it was, so the caller can look at the same place again for a '#' or '[' value.
  if (digits == 0) return false;
  whole = negative ? -integer : integer;
  // Tenths let dotted codes be compared as integers: "91.1" gives 911, "1" gives 10 and "1.50"
  // gives 15, while "1.55" gives -1 since it has more than a tenth.
  tenths = (negative || huge || beyondTenth || integer > 100000)
               ? -1
               : static_cast<int>(integer * 10 + tenth);
  q = p;
  return true;
}

// Splits a line into words without judging them; errors are left to the reader, which gets the
// same bytes. It expects a fresh LineWords, and it stops early at '%', at a deleted block, at ';'
// or '*' and at an O word, so what follows those is not recorded.
void ScanLine(const char* p, const char* end, bool blockDelete, LineWords& w) {
  const char* q = p;
  while (q < end && IsBlank(*q)) ++q;
  if (q < end && *q == '%') {
    w.percent = true;
    return;
  }
  if (q < end && *q == '/') {
    if (blockDelete) {
      w.deleted = true;
      return;
    }
    ++q;
  }
  while (q < end) {
    const char c = *q;
    if (c == '(') {
      const void* close = std::memchr(q, ')', static_cast<size_t>(end - q));
      // A comment left open swallows the rest of the line, as it does in the reader.
      q = close ? static_cast<const char*>(close) + 1 : end;
    } else if (c == ';' || c == '*') {
      return;
    } else if (c == 'O' || c == 'o' || c == ':') {
      // A program number alone, or flow control (which the reader lists).
      if (w.words) return;
      // "O1234 (PART)" is a program number alone, while "O100 sub" has more after its number and
      // therefore counts as a line with words.
      ++q;
      int64_t whole = 0;
      int tenths = 0;
      const bool alone = ReadNumber(q, end, whole, tenths) && GcodeOnlyCommentsFollow(q, end);
      w.programNumber = alone;
      w.words = !alone;
      return;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // Clearing bit 0x20 turns an ASCII lower-case letter into upper case; the test above has
      // already limited c to letters.
      const char letter = static_cast<char>(c & ~0x20);
      const char* first = q;
      ++q;
      int64_t whole = 0;
      int tenths = -1;
      if (!ReadNumber(q, end, whole, tenths)) {
        const char* n = q;
        while (n < end && (*n == ' ' || *n == '\t')) ++n;
        // ReadNumber did not move q, so n starts right after the letter. For "X#5" the word is
        // kept with its whole text, but a G or M code given this way becomes -1 and matches no
        // case later.
        if (n < end && (*n == '#' || *n == '[')) {
          q = GcodeSkipExpression(n, end);  // a value the builder cannot know
          tenths = -1;
          whole = -1;
        } else {
          w.words = true;
          continue;  // a letter without a number: the reader lists the line
        }
      }
      w.words = true;
      const std::string_view text(first, static_cast<size_t>(q - first));
      switch (letter) {
        case 'G':
          // Codes beyond the first kMostCodes are dropped here, which keeps the array within
          // bounds; the reader still sees them.
          if (w.gCount < kMostCodes) w.g[w.gCount++] = tenths;
          break;
        case 'M':
          if (w.mCount < kMostCodes) {
            w.mText[w.mCount] = text;
            w.m[w.mCount++] = tenths;
          }
          break;
        case 'N':
          if (w.block < 0) w.block = whole;
          // The first N on a line wins, while for T, S, F, H and D the last one written does.
          break;
        case 'T':
          w.t = text;
          break;
        case 'S':
          w.s = text;
          break;
        case 'F':
          w.f = text;
          break;
        case 'H':
          w.h = text;
          break;
        case 'D':
          w.d = text;
          break;
        case 'X':
        case 'Y':
        case 'Z':
          w.axis[letter - 'X'] = true;
          break;
        default:
          break;
      }
    } else {
      ++q;  // a blank, or a byte the reader lists
    }
  }
}

// A word as the preamble writes it: its letter in upper case, blanks taken out.
std::string WordText(std::string_view text) {
  // "t 01 01" becomes "T0101": only the first character kept is put in upper case, and leading
  // zeros stay as the program wrote them.
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    if (out.empty()) c = static_cast<char>(c & ~0x20);
    if (out.size() < kWordTextMax) out += c;
  }
  return out;
}

// The reverse of the tenths form: 911 gives "G91.1" and 540 gives "G54". It expects a value of
// zero or more, so -1 must not reach it.
std::string CodeText(char letter, int tenths) {
  char text[16];
  if (tenths % 10) {
    std::snprintf(text, sizeof text, "%c%d.%d", letter, tenths / 10, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%c%d", letter, tenths / 10);
  }
  return text;
}

// Counts each reason but keeps only the first kRestartReasonsKept texts, so memory stays bounded
// on a program with very many unfollowed lines. The count, not the list's size, decides whether
// the restart is refused.
void AddReason(GcodeRestart& r, const std::string& text) {
  ++r.reasonCount;
  if (r.reasons.size() < kRestartReasonsKept) r.reasons.push_back(text);
}

std::string LineReason(int64_t line, const std::string& text) {
  return "line " + std::to_string(line) + ": " + text;
}

// Must name the same offsets as the default case in NoteModes: one dropped from the reasons here
// but not recorded there would vanish from the restart without a word.
bool IsSelectedOffset(std::string_view word) {
  static constexpr const char* kSelected[] = {"G54", "G55",   "G56",   "G57",  "G58",
                                              "G59", "G59.1", "G59.2", "G59.3"};
  for (const char* s : kSelected)
    if (word == s) return true;
  return false;
}

// The reader's lines not followed, as they come: canned cycles and
// threading count only when still in force at the restart line, and
// selecting G54-G59.3 is followed by the builder itself.
void OnSkip(void* context, const GcodeSkip& skip) {
  // The reader calls this from within GcodeFeed or GcodeFinish, with the builder that
  // GcodeRestartStart gave it as context.
  auto& b = *static_cast<GcodeRestartBuilder*>(context);
  if (skip.problem == GcodeProblem::CannedCycle || skip.problem == GcodeProblem::Threading) return;
  if (skip.problem == GcodeProblem::WorkOffset && IsSelectedOffset(skip.word)) return;
  std::string text = skip.word;
  text += text.empty() ? "" : " ";
  text += std::string("(") + GcodeProblemText(skip.problem) + ")";
  AddReason(b.result, LineReason(skip.line, text));
}

// G73 to G89 as tenths, without G80, which cancels a cycle, and G76, which counts as threading.
bool IsCycle(int g) {
  return g >= 730 && g <= 890 && g % 10 == 0 && g != 800 && g != 760;
}
bool IsThreading(int g) {
  return g == 320 || g == 330 || g == 331 || g == 760;
}

// The modal words of a line the reader has just read, noted in the
// builder's own record.
void NoteModes(GcodeRestartBuilder& b, const LineWords& w, int64_t line, int64_t movesBefore) {
  GcodeRestartModes& m = b.modes;
  // T is noted before the M codes are gone through, so that "T1 M6" and "M6 T1" on one line both
  // put T1 in the spindle.
  if (!w.t.empty()) m.lastT = WordText(w.t);
  if (!w.s.empty()) m.sWord = WordText(w.s);
  if (!w.f.empty()) m.fWord = WordText(w.f);
  for (int i = 0; i < 3; ++i)
    if (w.axis[i]) m.axisWritten[i] = true;
  for (int i = 0; i < w.gCount; ++i) {
    const int g = w.g[i];
    switch (g) {
      case 200:
      case 210:
        m.unitsWritten = true;
        break;
      case 170:
      case 180:
      case 190:
        m.planeWritten = true;
        break;
      case 900:
      case 910:
        m.distanceWritten = true;
        break;
      case 901:
      case 911:
        m.centresWritten = true;
        break;
      case 930:
      case 940:
      case 950:
        m.feedModeWritten = true;
        break;
      case 70:
      case 80:
        m.diameter = CodeText('G', g);
        break;
      case 610:
      case 611:
      case 640:
        m.path = CodeText('G', g);
        break;
      case 980:
      case 990:
        m.cycleReturn = CodeText('G', g);
        break;
      case 400:
      case 410:
      case 420:
        m.compensation = CodeText('G', g);
        // A G41 or G42 without a D word clears the earlier one, so the preamble does not pair the
        // new compensation with an old D.
        m.dWord = w.d.empty() || g == 400 ? std::string() : WordText(w.d);
        break;
      case 430:
        m.length = "G43";
        m.hWord = w.h.empty() ? std::string() : WordText(w.h);
        break;
      case 431:
      case 432:
        // Besides giving a reason, this stores a length other than "G43", so that the approach
        // does not restate a plain G43 with an H word that no longer applies.
        AddReason(b.result, LineReason(line, CodeText('G', g) +
                                                 " (a length offset the restart cannot restate)"));
        m.length = CodeText('G', g);
        m.hWord.clear();
        break;
      case 490:
        m.length = "G49";
        m.hWord.clear();
        break;
      case 960:
      case 970:
        m.surface = CodeText('G', g);
        break;
      default:
        if ((g >= 540 && g <= 590 && g % 10 == 0) || (g >= 591 && g <= 593)) {
          const std::string chosen = CodeText('G', g);
          // With no offset written yet, G54 is taken as the one in force, so a first "G54" after
          // moves is no change, while a first "G55" after moves gives a reason. movesBefore leaves
          // out this line's own move: "G55 G0 X10" as the first motion is accepted.
          const std::string before = m.workOffset.empty() ? "G54" : m.workOffset;
          if (movesBefore > 0 && chosen != before)
            AddReason(b.result,
                      LineReason(line, chosen + " chosen after moves: the retract height would mix "
                                                "two work offsets"));
          m.workOffset = chosen;
        }
        break;
    }
  }
  for (int i = 0; i < w.mCount; ++i) {
    switch (w.m[i]) {
      case 30:
      case 40:
      case 50:
        m.spindle = WordText(w.mText[i]);
        break;
      case 60:
        m.m6Word = WordText(w.mText[i]);
        // The tool in the spindle is the T in force at the change; a later T alone only alters
        // lastT, and Reach uses the difference to restate a tool called in advance.
        m.spindleT = m.lastT;
        if (m.lastT.empty())
          AddReason(
              b.result,
              LineReason(line, m.m6Word + " with no T word before it: the tool in the spindle is "
                                          "not known"));
        break;
      case 70:
        m.mist = true;
        m.coolantWritten = true;
        break;
      case 80:
        m.flood = true;
        m.coolantWritten = true;
        break;
      case 90:
        // M7 and M8 can both be on, since neither clears the other; M9 clears both. coolantWritten
        // still records that coolant was mentioned, so that the off state can be restated.
        m.mist = m.flood = false;
        m.coolantWritten = true;
        break;
      case 20:
      case 300:
        AddReason(b.result,
                  LineReason(line, WordText(w.mText[i]) + " ends the program before this line"));
        break;
      default:
        break;
    }
  }
}

// A coordinate in the program's units at the restart line, with a point
// and at most four decimals: "3.", "-1.25".
std::string Number(double mm, const GcodeReader& r, int axis) {
  double v = r.units == GcodeUnits::Inches ? mm / kMmPerInch : mm;
  // The reader's X is a radius, and a program in diameter mode writes twice that: 12.5 mm becomes
  // "25.".
  if (axis == 0 && r.diameterMode) v *= 2;
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", v);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Trimming "-0.0000" leaves "-0.", which is written as plain zero. The point itself is not
  // trimmed, so 3 mm becomes "3.".
  if (s == "-0.") s = "0.";
  return s;
}

const char kAxisLetter[3] = {'X', 'Y', 'Z'};

void Join(std::string& line, const std::string& word) {
  if (word.empty()) return;
  if (!line.empty()) line += ' ';
  line += word;
}

// What the restart line sets itself, so that the state before it matters
// less: its own motion mode, G40, a feed mode.
struct TargetSets {
  bool motion = false;
  bool compensationOff = false;
  bool feedMode = false;
};

// A null w, which stands for an overlong restart line, gives all false: the line is taken to set
// nothing itself, and the state in force is restated or reported.
TargetSets TargetSetsOf(const LineWords* w) {
  TargetSets t;
  for (int i = 0; w && i < w->gCount; ++i) {
    const int g = w->g[i];
    if (g == 0 || g == 10 || g == 20 || g == 30 || g == 800 || IsCycle(g) || IsThreading(g))
      t.motion = true;
    if (g == 400) t.compensationOff = true;
    if (g == 930 || g == 940 || g == 950) t.feedMode = true;
  }
  return t;
}

// The restart line is reached (its words, null for a line too long to
// read): the preamble from the state before it, and the reasons that come
// from what is in force there.
void Reach(GcodeRestartBuilder& b, const LineWords* target) {
  const int64_t block = target ? target->block : -1;
  const TargetSets sets = TargetSetsOf(target);
  GcodeRestart& out = b.result;
  const GcodeReader& r = b.reader;
  const GcodeRestartModes& m = b.modes;
  out.found = true;
  out.line = b.lineNumber + 1;
  out.block = block;
  // consumed has not yet been raised for this line, so the offset is that of the restart line's
  // first byte.
  out.offset = b.consumed;
  b.reached = true;

  std::vector<std::string>& pre = out.preamble;
  pre.push_back(b.point.byBlock ? "(RESTART AT BLOCK N" + std::to_string(b.point.number) +
                                      ", LINE " + std::to_string(out.line) + ")"
                                : "(RESTART AT LINE " + std::to_string(out.line) + ")");
  // With no move before the line there is no position to go back to: the approach is left out, and
  // distance and motion modes are restated directly instead.
  const bool approach = r.summary.moves > 0;
  const int motion = r.motionG10;

  std::string modal;
  // Only modes the program wrote itself are restated, with their value taken from the reader; the
  // rest stay as the controller has them.
  if (m.unitsWritten) Join(modal, r.units == GcodeUnits::Inches ? "G20" : "G21");
  if (m.planeWritten)
    Join(modal, r.plane == GcodePlane::Xy ? "G17" : r.plane == GcodePlane::Zx ? "G18" : "G19");
  if (m.centresWritten) Join(modal, r.absoluteCentres ? "G90.1" : "G91.1");
  if (m.feedModeWritten)
    Join(modal, r.feedMode == GcodeFeedMode::InverseTime          ? "G93"
                : r.feedMode == GcodeFeedMode::UnitsPerRevolution ? "G95"
                                                                  : "G94");
  Join(modal, m.diameter);
  Join(modal, m.path);
  Join(modal, m.cycleReturn);
  Join(modal, m.workOffset);
  if (m.compensation == "G40") Join(modal, "G40");
  if (m.length == "G49") Join(modal, "G49");
  if (!approach) {
    // Held back when there is an approach, because the approach works in G90 and sets its own
    // motion modes; G91 and the motion mode then follow it.
    if (m.distanceWritten) Join(modal, r.incremental ? "G91" : "G90");
    if (!sets.motion &&
        (motion == 0 || motion == 10 || motion == 20 || motion == 30 || motion == 800))
      Join(modal, CodeText('G', motion));
  }
  if (!modal.empty()) pre.push_back(modal);

  if (!m.m6Word.empty()) {
    std::string tool;
    Join(tool, m.spindleT);
    Join(tool, m.m6Word);
    pre.push_back(tool);
    // After "T1 M6" and a later "T2", the preamble gives "T1 M6" and then "T2", so the next M6
    // finds the tool the program had called up.
    if (!m.lastT.empty() && m.lastT != m.spindleT) pre.push_back(m.lastT);
  } else if (!m.lastT.empty()) {
    pre.push_back(m.lastT);
  }

  std::string spindle;
  Join(spindle, m.surface);
  Join(spindle, m.sWord);
  Join(spindle, m.spindle);
  if (!spindle.empty()) pre.push_back(spindle);

  if (m.mist) pre.push_back("M7");
  if (m.flood) pre.push_back("M8");
  if (m.coolantWritten && !m.mist && !m.flood) pre.push_back("M9");

  if (approach) {
    // A two-axis lathe (G18, never a Y word) leaves the work along X; a
    // mill along its spindle, Z, whichever plane its arcs are in.
    const bool lathe = r.plane == GcodePlane::Zx && !m.axisWritten[1];
    const int toolAxis = lathe ? 0 : 2;
    const char letter = kAxisLetter[toolAxis];
    if (!m.axisWritten[toolAxis])
      AddReason(out, std::string("no ") + letter +
                         " position before this line: the retract height is not known");
    // The retract goes to the highest point reached so far on the tool axis, or to the current
    // position when no extents were gathered. For a mill at Z-2 whose moves reached Z5, the
    // preamble has "G90 G0 Z5." first and "G1 Z-2." last.
    double retract = GcodeCoord(r.position, toolAxis);
    if (!r.summary.extents.empty)
      retract = std::max(retract, GcodeCoord(r.summary.extents.max, toolAxis));

    // The order matters: out along the tool axis first, then across, then back in at feed rate, so
    // the tool does not cross the work at depth. G90 is forced because the coordinates that follow
    // are absolute even if the program was in G91.
    std::string up = "G90 G0";
    if (m.length == "G43") {
      Join(up, m.length);
      Join(up, m.hWord);
    }
    Join(up, letter + Number(retract, r, toolAxis));
    pre.push_back(up);

    std::string across = "G0";
    // The compensation goes with the move across, because it needs a move in the plane to take
    // effect; putting it on the retract would give it none.
    if (m.compensation == "G41" || m.compensation == "G42") {
      Join(across, m.compensation);
      Join(across, m.dWord);
    }
    bool anyAxis = false;
    for (int axis = 0; axis < 3; ++axis) {
      // An axis the program has not named is left out, since the reader's figure for it is only
      // the starting 0 and would send the machine to a place the program did not ask for.
      if (axis == toolAxis || (lathe && axis == 1) || !m.axisWritten[axis]) continue;
      Join(across, kAxisLetter[axis] + Number(GcodeCoord(r.position, axis), r, axis));
      anyAxis = true;
    }
    if (anyAxis) pre.push_back(across);

    std::string down = "G1";
    Join(down, letter + Number(GcodeCoord(r.position, toolAxis), r, toolAxis));
    Join(down, m.fWord);
    pre.push_back(down);
    if (m.fWord.empty()) AddReason(out, "no feed rate before this line: the feed back has none");

    // Comes after the last absolute coordinate; any earlier, the approach's positions would be
    // read as distances.
    if (r.incremental) pre.push_back("G91");
    // The motion mode the line goes on in, unless it gives its own.
    if (!sets.motion) {
      // G1 needs no line of its own because the feed back in has just set it. A cycle is not
      // started again here: G80 is written, and the reason below is added.
      if (motion == 0 || motion == 20 || motion == 30 || motion == 800) {
        pre.push_back(CodeText('G', motion));
      } else if (IsCycle(motion)) {
        pre.push_back("G80");
      }
    }
  }

  // Judged by what is in force at the restart line, which is why OnSkip passes over cycles and
  // threading: a cycle cancelled earlier does no harm, nor does one the restart line replaces.
  if (!sets.motion && IsCycle(motion))
    AddReason(out, "canned cycle " + CodeText('G', motion) + " still in force");
  if (!sets.motion && IsThreading(motion))
    AddReason(out, "threading " + CodeText('G', motion) + " still in force");
  if ((m.compensation == "G41" || m.compensation == "G42") && !sets.compensationOff)
    AddReason(out, "cutter compensation " + m.compensation +
                       " in force: the approach's move in the plane becomes its entry move");
  if (r.feedMode == GcodeFeedMode::InverseTime && !sets.feedMode)
    AddReason(out, "inverse-time feed (G93) in force: the feed back takes the last F as it stands");
}

// Bytes from the restart line on: counted as lines, the first ones kept.
void Follow(GcodeRestartBuilder& b, const char* bytes, size_t count) {
  // Cuts the bytes at LFs and may be called with pieces that split a line; followingLine carries
  // the unfinished part from call to call. The restart line itself is the first one counted.
  while (count > 0) {
    const char* nl = static_cast<const char*>(std::memchr(bytes, '\n', count));
    const size_t take = nl ? static_cast<size_t>(nl - bytes) : count;
    if (b.result.following.size() < kRestartFollowingKept) {
      // The inner min keeps the subtraction from wrapping below zero. A kept line is cut at
      // kGcodeLineMax bytes, and the rest of it is passed over.
      const size_t room = kGcodeLineMax - std::min(kGcodeLineMax, b.followingLine.size());
      b.followingLine.append(bytes, std::min(take, room));
    }
    // Tells GcodeRestartFinish whether the bytes ended inside a line, which must then still be
    // counted.
    b.followingOpen = !nl;
    if (nl) {
      ++b.followingLines;
      if (b.result.following.size() < kRestartFollowingKept) {
        if (!b.followingLine.empty() && b.followingLine.back() == '\r') b.followingLine.pop_back();
        b.result.following.push_back(b.followingLine);
      }
      b.followingLine.clear();
    }
    const size_t used = nl ? take + 1 : take;
    bytes += used;
    count -= used;
  }
}

// A line before the restart line, or the restart line itself (whole, at
// most kGcodeLineMax bytes, without its LF). True when it was the restart
// line.
bool TakeLine(GcodeRestartBuilder& b, const char* p, size_t n, bool ended) {
  LineWords w;
  ScanLine(p, p + n, b.reader.options.blockDelete, w);
  const int64_t line = b.lineNumber + 1;
  // The first line carrying the block number is taken, as no line is scanned after it. A block
  // deleted by '/' has no number here and cannot be the restart line.
  const bool target = b.point.byBlock ? w.block == b.point.number : line == b.point.number;
  if (line == 1 && ended && n > 0 && p[n - 1] == '\r') b.result.lineEnd = "\r\n";
  if (target) {
    Reach(b, &w);
    return true;
  }
  if (!b.wordLineSeen) {
    // Copies at most one '%' line and one program number line, and only from before the first line
    // with words; a closing '%' further down is not taken for the start.
    if ((w.percent && !b.percentTaken) || (w.programNumber && !b.numberTaken)) {
      b.result.start.append(p, n);
      if (ended) b.result.start += '\n';
      (w.percent ? b.percentTaken : b.numberTaken) = true;
    }
    if (w.words) b.wordLineSeen = true;
  }
  const int64_t movesBefore = b.reader.summary.moves;
  // When ended is true the byte at p[n] must be the LF, because it is passed on too and makes the
  // reader handle the line at once. The restart line has returned above, so the reader's state
  // remains that from before it.
  GcodeFeed(b.reader, p, ended ? n + 1 : n);
  // Runs after the reader, so reasons for one line come in the order reader first, builder second.
  // A deleted block changes no modes.
  if (!w.deleted) NoteModes(b, w, line, movesBefore);
  ++b.lineNumber;
  b.consumed += ended ? n + 1 : n;
  return false;
}

}  // namespace

void GcodeRestartStart(GcodeRestartBuilder& b, GcodeRestartPoint point,
                       const GcodeOptions& options) {
  b.point = point;
  // The reader holds the builder's address from here on, so the builder must stay where it is
  // until the program is finished.
  GcodeStart(b.reader, options, GcodeSink{&b, nullptr, OnSkip});
  b.modes = GcodeRestartModes{};
  b.result = GcodeRestart{};
  b.result.point = point;
  b.pending.clear();
  b.pending.reserve(kGcodeLineMax + 1);
  b.pendingTooLong = false;
  b.pendingSize = 0;
  b.consumed = 0;
  b.lineNumber = 0;
  b.wordLineSeen = false;
  b.percentTaken = false;
  b.numberTaken = false;
  b.reached = false;
  b.followingLine.clear();
  b.followingOpen = false;
  b.followingLines = 0;
}

void GcodeRestartFeed(GcodeRestartBuilder& b, const char* bytes, size_t count) {
  while (count > 0 && !b.reached) {
    const char* nl = static_cast<const char*>(std::memchr(bytes, '\n', count));
    const size_t take = nl ? static_cast<size_t>(nl - bytes) : count;
    const size_t used = nl ? take + 1 : take;
    if (b.pendingSize == 0 && nl && take <= kGcodeLineMax) {
      // A whole line in this piece: read in place.
      if (TakeLine(b, bytes, take, true)) Follow(b, bytes, used);
    } else if (!b.pendingTooLong && b.pendingSize + take <= kGcodeLineMax) {
      // Holds the part of a line that a piece ended in. pendingSize counts the line's bytes
      // without its LF, which is why the LF added next is left out of it and TakeLine gets the
      // size less one.
      b.pending.append(bytes, take);
      b.pendingSize += take;
      if (nl) {
        b.pending += '\n';
        if (TakeLine(b, b.pending.data(), b.pending.size() - 1, true))
          Follow(b, b.pending.data(), b.pending.size());
        b.pending.clear();
        b.pendingSize = 0;
      }
    } else {
      // A line longer than the reader takes: it can only be the restart
      // line by its number; otherwise the reader has it as it comes and
      // lists it.
      if (!b.pendingTooLong) {
        b.pendingTooLong = true;
        if (!b.point.byBlock && b.lineNumber + 1 == b.point.number) {
          Reach(b, nullptr);
          Follow(b, b.pending.data(), b.pending.size());
          Follow(b, bytes, used);
          b.pending.clear();
          b.pendingSize = 0;
          b.pendingTooLong = false;
          bytes += used;
          count -= used;
          break;
        }
        // Hands over the part held so far before the current piece, so the reader gets the bytes
        // in order. With two pieces of 600 bytes, the first is held, and the second passes 1024
        // and sends both on. After that nothing is held, but pendingSize goes on counting.
        GcodeFeed(b.reader, b.pending.data(), b.pending.size());
        b.pending.clear();
      }
      GcodeFeed(b.reader, bytes, used);
      b.pendingSize += take;
      if (nl) {
        ++b.lineNumber;
        // The count of the whole line, including what was already given to the reader, plus its
        // LF; without it, the offset of a later restart line would be too small.
        b.consumed += b.pendingSize + 1;
        b.pendingSize = 0;
        b.pendingTooLong = false;
      }
    }
    bytes += used;
    count -= used;
  }
  // What is left after the restart line in this piece, or the whole piece when the line was
  // reached in an earlier call.
  if (count > 0) Follow(b, bytes, count);
}

GcodeRestart GcodeRestartFinish(GcodeRestartBuilder& b) {
  if (!b.reached && b.pendingSize > 0) {
    if (b.pendingTooLong) {
      // The bytes of an overlong last line are already with the reader; only its end has to be
      // told.
      GcodeFinish(b.reader);
      ++b.lineNumber;
      b.consumed += b.pendingSize;
    } else if (TakeLine(b, b.pending.data(), b.pending.size(), false)) {
      Follow(b, b.pending.data(), b.pending.size());
    } else {
      GcodeFinish(b.reader);
    }
    b.pending.clear();
    b.pendingSize = 0;
  }
  if (b.reached && b.followingOpen) {
    // Counts a last line without an LF, which may be the restart line itself when the program ends
    // there.
    ++b.followingLines;
    if (b.result.following.size() < kRestartFollowingKept) {
      b.result.following.push_back(b.followingLine);
    }
    b.followingOpen = false;
  }
  b.result.lines = b.lineNumber + b.followingLines;
  // Reasons gathered on the way have no meaning when there was no restart line, and would
  // otherwise read as a refusal.
  if (!b.result.found) {
    b.result.preamble.clear();
    b.result.reasons.clear();
    b.result.reasonCount = 0;
  }
  return b.result;
}

GcodeRestart GcodeRestartAt(std::string_view program, GcodeRestartPoint point,
                            const GcodeOptions& options) {
  // Made on the heap, which keeps the reader's line buffer off the stack and the builder at one
  // address throughout.
  auto builder = std::make_unique<GcodeRestartBuilder>();
  GcodeRestartStart(*builder, point, options);
  GcodeRestartFeed(*builder, program.data(), program.size());
  return GcodeRestartFinish(*builder);
}

// The text to send ahead of the program's bytes from the restart offset on. The start lines
// already carry their line ends, so only the preamble lines get one added; the result is empty
// when the restart line was not found.
std::string GcodeRestartHead(const GcodeRestart& restart) {
  if (!restart.found) return {};
  std::string head = restart.start;
  for (const std::string& line : restart.preamble) head += line + restart.lineEnd;
  return head;
}

std::string GcodeRestartDryRunText(const GcodeRestart& restart) {
  const GcodeRestartPoint& point = restart.point;
  const std::string lines = std::to_string(restart.lines);
  if (!restart.found) {
    if (point.byBlock)
      return "no line of the program carries block N" + std::to_string(point.number) + " (" +
             lines + " lines read)\n";
    return "line " + std::to_string(point.number) + " is not in the program, which has " + lines +
           " lines\n";
  }
  std::string text = "restart at line " + std::to_string(restart.line);
  if (restart.block >= 0) text += " (block N" + std::to_string(restart.block) + ")";
  text += " of " + lines + " lines\n";
  text += "-- sent first: the program's start and the restart preamble\n";
  std::string head = GcodeRestartHead(restart);
  // Carriage returns are dropped so that the report has plain LF line ends whatever the program
  // uses.
  for (char c : head)
    if (c != '\r') text += c;
  text += "-- then the program from line " + std::to_string(restart.line) + " on";
  if (restart.lines - restart.line + 1 > static_cast<int64_t>(restart.following.size()))
    text += " (its first " + std::to_string(restart.following.size()) + " lines)";
  text += "\n";
  for (const std::string& line : restart.following) text += line + "\n";
  if (restart.reasonCount == 0) {
    text += "-- nothing before this line that the restart cannot follow\n";
  } else {
    text += "-- the restart is refused: " + std::to_string(restart.reasonCount) +
            (restart.reasonCount == 1 ? " reason\n" : " reasons\n");
    for (const std::string& reason : restart.reasons) text += reason + "\n";
    // Reasons that were counted but not kept are given as a number, so the total above still
    // agrees with the list.
    const int64_t more = restart.reasonCount - static_cast<int64_t>(restart.reasons.size());
    if (more > 0) text += "and " + std::to_string(more) + " more\n";
  }
  return text;
}

}  // namespace lirvax
