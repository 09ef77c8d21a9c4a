// The text viewer's F5: the restart box and the sending of the stream.
#include "transfer/restart_send.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/toolkit.h"
#include "gcode/restart.h"
#include "platform/dos/private_folder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/session.h"
#include "transfer/restart_file.h"
#include "transfer/send_ascii.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

// The box: its frame on rows 4 and 25, the text on rows 5 to 23, the
// prompt on row 24; the text starts at column 3 and ends at column 78.
constexpr int kBoxTop = 4;
constexpr int kBoxBottom = kScreenRows;
constexpr int kTextTop = kBoxTop + 1;
// The frame takes two rows and the prompt one: with 25 screen rows, 25 - 4 - 2 = 19 text rows.
constexpr int kTextRows = kBoxBottom - kBoxTop - 2;
constexpr int kPromptRow = kBoxBottom - 1;
constexpr int kTextColumn = 3;
constexpr size_t kTextWidth = kScreenColumns - 4;

constexpr uint8_t kFrameHorizontal = 0xCD;  // "═"
constexpr uint8_t kFrameVertical = 0xBA;    // "║"
constexpr uint8_t kFrameTopLeft = 0xC9, kFrameTopRight = 0xBB;
constexpr uint8_t kFrameBottomLeft = 0xC8, kFrameBottomRight = 0xBC;

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  // A cell is two bytes, character then attribute, and positions count from 1. On 80 columns,
  // column 3 of row 5 is at (4 * 80 + 2) * 2 = 644. Nothing is clipped here, so callers must stay
  // on the screen.
  uint8_t* cell = ScreenMemory() + ((row - 1) * kScreenColumns + (column - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

// Text on a row from column on, cut at width; a control character of a
// program's line shows as a blank.
void PutText(int column, int row, std::string_view text, size_t width, uint8_t attr) {
  // Writes the full width, padding with blanks, so a shorter line wipes out what a longer one left
  // there before scrolling.
  for (size_t i = 0; i < width; ++i) {
    // The cast comes before the comparison with 0x20: where char is signed, codes from 0x80 up
    // would otherwise be negative and turn into blanks.
    const uint8_t ch = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    PutCell(column + static_cast<int>(i), row, ch < 0x20 ? ' ' : ch, attr);
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  // A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
  // "a", "" and "b". Empty text gives no lines.
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

// What the box shows and how far the operator has gone.
struct RestartBox {
  std::string title;
  std::vector<std::string> lines;
  int64_t reasons = 0;
  int top = 0;      // the first line shown, from 0
  int entered = 0;  // Enter pressed so far
  int needed = 1;   // Enter presses that send
};

std::string PromptOf(const RestartBox& box) {
  if (box.reasons == 0) return "Enter sends it, Esc cancels";
  if (box.entered == 0) return "Refused: Enter twice sends it all the same, Esc cancels";
  return "Enter again sends it all the same, Esc cancels";
}

void DrawBox(const RestartBox& box) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    PutCell(column, kBoxTop, kFrameHorizontal, kAttrNormal);
    PutCell(column, kBoxBottom, kFrameHorizontal, kAttrNormal);
  }
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    PutCell(1, row, kFrameVertical, kAttrNormal);
    PutCell(2, row, ' ', kAttrNormal);
    PutCell(kScreenColumns - 1, row, ' ', kAttrNormal);
    PutCell(kScreenColumns, row, kFrameVertical, kAttrNormal);
  }
  PutCell(1, kBoxTop, kFrameTopLeft, kAttrNormal);
  PutCell(kScreenColumns, kBoxTop, kFrameTopRight, kAttrNormal);
  PutCell(1, kBoxBottom, kFrameBottomLeft, kAttrNormal);
  PutCell(kScreenColumns, kBoxBottom, kFrameBottomRight, kAttrNormal);
  // Cut two short of the text width to leave room for the blanks around it. It is then drawn at
  // its own length, so the frame's bar stays visible to its right.
  const std::string title = " " + box.title.substr(0, kTextWidth - 2) + " ";
  PutText(kTextColumn, kBoxTop, title, title.size(), kAttrBright);
  for (int row = 0; row < kTextRows; ++row) {
    const size_t at = static_cast<size_t>(box.top) + static_cast<size_t>(row);
    // Rows past the last line get an empty text, which PutText draws as blanks.
    const std::string_view line = at < box.lines.size() ? std::string_view(box.lines[at]) : "";
    // The section lines ("-- ...") stand out from the program's lines.
    const bool section = line.starts_with("-- ");
    PutText(kTextColumn, kTextTop + row, line, kTextWidth, section ? kAttrBright : kAttrNormal);
  }
  std::string prompt = PromptOf(box);
  const int hidden = static_cast<int>(box.lines.size()) - kTextRows;
  // The longest prompt still fits: 55 characters plus these 18 make 73 of the 76 columns.
  if (hidden > 0) prompt += "  (Up, Down: more)";
  PutText(kTextColumn, kPromptRow, prompt, kTextWidth, kAttrInverse);
  ScreenTouched();
}

// Returns the new first line, held between 0 and the last position that still fills the box. With
// 30 lines and 19 rows that is 11, so PgDn from 0 goes to 18 and is brought back to 11. A page
// moves one line less than the box shows, which keeps one line in view. A text that fits always
// stays at 0.
int Scrolled(int top, uint8_t scan, int lineCount) {
  const int last = std::max(0, lineCount - kTextRows);
  switch (scan) {
    case kScanUp:
      --top;
      break;
    case kScanDown:
      ++top;
      break;
    case kScanPgUp:
      top -= kTextRows - 1;
      break;
    case kScanPgDn:
      top += kTextRows - 1;
      break;
    case kScanHome:
      top = 0;
      break;
    case kScanEnd:
      top = last;
      break;
    default:
      break;
  }
  return std::clamp(top, 0, last);
}

// Shows the box until the operator sends (true) or cancels (false).
bool Confirmed(RestartBox& box) {
  for (;;) {
    DrawBox(box);
    const uint8_t key = ReadKey();
    Session.LastKey = key;
    if (key == kKeyEsc) return false;
    // The count rises only on Enter, and scrolling or other keys do not reset it. When a second
    // press is needed, the loop redraws the box first, so the prompt changes after the first.
    if (key == kKeyEnter && ++box.entered >= box.needed) return true;
    // A 0 announces an extended key whose scan code is the next byte. That byte must be read here,
    // or the next round would take it for an ordinary key.
    if (key != 0) continue;
    const uint8_t scan = ReadKey();
    Session.LastKey = scan;
    box.top = Scrolled(box.top, scan, static_cast<int>(box.lines.size()));
  }
}

// Writes the stream into a private folder and sends it as entry 4 sends
// one file; the folder is removed afterwards.
void SendStream(const std::string& name, const GcodeRestart& restart) {
  std::string folder, reason;
  if (!PrivateFolderMake(kRestartFolderPrefix, folder, reason)) {
    ReportFileProblem(TextView(name), TextView("no folder for the restart: " + reason));
    return;
  }
  const std::string stream = folder + "/" + RestartStreamName(name);
  // From here on the folder exists, so each way out has to remove it.
  if (const DosError e = WriteRestartStream(TextView(name), restart, TextView(stream));
      e != kDosOk) {
    PrivateFolderRemove(folder);
    ReportFileProblem(TextView(name), TextView("the restart cannot be written (DOS error " +
                                               std::to_string(e) + ")"));
    return;
  }
  SendRunState run;
  // False comes back only when the stream cannot be measured or opened for counting. Other stops
  // are reported inside the call and return true, so true does not mean that the stream went out.
  if (!SendOneAsciiFile(TextView(stream), false, run))
    ReportFileProblem(TextView(name), kFileGoneText);
  PrivateFolderRemove(folder);
}

}  // namespace

void SendRestartFromLine(TextView shown, int64_t line) {
  std::string name(shown.AsStringView());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  GcodeRestart restart;
  if (const DosError e = RestartOfFile(TextView(name), GcodeRestartPoint{false, line}, {}, restart);
      e != kDosOk) {
    ReportFileProblem(TextView(name),
                      TextView("it cannot be read (DOS error " + std::to_string(e) + ")"));
    return;
  }
  if (!restart.found) {
    ReportFileProblem(TextView(name),
                      TextView("line " + std::to_string(line) + " is not in the program"));
    return;
  }
  // Taken after the two early returns and before the box is drawn. The copy back at the end
  // follows SendStream, so it also covers the transfer screen, and a cancel goes through the same
  // restore.
  const std::vector<uint8_t> saved(ScreenMemory(), ScreenMemory() + kScreenBytes);
  RestartBox box;
  box.title =
      "Restart of " + RestartStreamName(name) + " from line " + std::to_string(restart.line);
  box.lines = LinesOf(GcodeRestartDryRunText(restart));
  box.reasons = restart.reasonCount;
  // With reasons present, the first Enter only changes the prompt and the second one sends.
  box.needed = restart.reasonCount > 0 ? 2 : 1;
  if (Confirmed(box)) SendStream(name, restart);
  std::memcpy(ScreenMemory(), saved.data(), kScreenBytes);
  ScreenTouched();
}

}  // namespace lirvax
