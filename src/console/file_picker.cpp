// The file picker: builds the list, draws the frame and the page of 55
// cells, runs the key waits and shows the information line. The decisions
// themselves are in picker_rules.cpp.
#include "console/file_picker.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "console/picker_rules.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {

namespace {

// The folder of the last call that picked a place from its list: a
// call's result starts with it (see PickerResult::PickerDir).
CountedString<kPickerDirCapacity> lastPickerDir;

// Screen places of the picker's parts.
constexpr int kInfoRow = 8;
constexpr int kInfoColumn = 5;
constexpr int kFrameTopRow = 9;
constexpr int kFrameBottomRow = 21;
constexpr int kHintRow = 22;
constexpr int kMarkHintRow = 23;
constexpr int kTotalColumn = 63;
constexpr int kLastColumn = 80;
constexpr int kFrameLastFill = 76;  // the last "═" before the frame's corner
// A name shown on the information line is cut there, so that the text
// after it stays on the row.
constexpr size_t kInfoNameShown = 42;

constexpr uint8_t kDoubleHorizontal = 0xCD;  // ═
constexpr uint8_t kSingleVertical = 0xB3;    // │

// State of one call.
struct PickerCall {
  CountedString<255> spec;  // working copy
  CountedString<255> extra;
  bool interactive = false;
  bool multiSelect = false;
  PickerWait wait;
  PickerResult result;
};

TextView Text(ToolkitTextId id) {
  return Toolkit.ToolkitTexts[id];
}

// Writes text on the cursor's row without reaching the last column, so
// that the cursor never wraps onto the next row (or scrolls the screen).
void WriteWithinRow(TextView text) {
  const int room = kLastColumn - ConsoleWhereX();
  if (room <= 0) return;
  ConsoleWrite(TextView(text.data, std::min(text.length, static_cast<size_t>(room))));
}

void WriteRepeated(uint8_t c, int count) {
  for (int i = 0; i < count; ++i) ConsoleWrite(c);
}

// A frame row: " " and the left corner, then five groups of 14 joined by
// the middle character, and the right corner.
void WriteFrameRow(uint8_t left, uint8_t fill, uint8_t join, uint8_t right) {
  ConsoleWrite(' ');
  ConsoleWrite(left);
  for (int group = 0; group < 5; ++group) {
    WriteRepeated(fill, 14);
    ConsoleWrite(group < 4 ? join : right);
  }
}

void DrawFrame() {
  ConsoleGotoXY(1, kFrameTopRow);
  WriteFrameRow(0xC9, kDoubleHorizontal, 0xD1, 0xBB);  // ╔ ═ ╤ ╗
  for (int row = kFrameTopRow + 1; row < kFrameBottomRow; ++row) {
    ConsoleGotoXY(1, row);
    ConsoleWrite(' ');
    ConsoleWrite(0xBA);  // ║
    WriteRepeated(' ', 74);
    ConsoleWrite(0xBA);
  }
  ConsoleGotoXY(1, kFrameBottomRow);
  WriteFrameRow(0xC8, kDoubleHorizontal, 0xCF, 0xBC);  // ╚ ═ ╧ ╝
}

// The name of a place as the cell shows it: padded with blanks to 13
// characters, a longer name cut.
CountedString<kPickerCellName> CellText(const std::string& name) {
  CountedString<kPickerCellName> cell{TextView(name)};
  while (cell.Length() < kPickerCellName) cell.Append(' ');
  return cell;
}

// Adds the files matching pattern, as the file system lists them, while
// fewer than 150 places are taken; every matching name goes into found, so
// that the frame can say how many the list leaves out. A folder or drive
// that does not exist lists nothing.
void AddMatches(TextView pattern, std::vector<std::string>& names,
                std::unordered_set<std::string>& found) {
  std::vector<DosFoundFile> files;
  if (DosFindFiles(pattern, files) != kDosOk) return;
  for (DosFoundFile& file : files) {
    if (names.size() < static_cast<size_t>(kPickerPlaces)) names.push_back(file.name);
    found.insert(std::move(file.name));
  }
}

// Sorts the names by SortKey and drops every repeated name.
void StoreList(PickerCall& call, std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return PickerPlaceBefore(TextView(a), TextView(b));
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  call.result.PickerCount = static_cast<uint16_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    call.result.PickerList[i] = CellText(names[i]);
    call.result.PickerFullName[i] = TextView(names[i]);
  }
}

void BuildList(PickerCall& call) {
  RestoreCursor();
  ConsoleClearEol();
  ConsoleGotoXY(kInfoColumn, kHintRow);
  ConsoleClearEol();
  if (call.interactive) ConsoleWriteLn(Text(SpecHintText));
  ConsoleGotoXY(kInfoColumn, kMarkHintRow);
  ConsoleClearEol();
  if (call.multiSelect) ConsoleWrite(Text(MarkHintText));

  call.result.PickerCount = 0;
  std::fill(std::begin(call.result.PickerMarks), std::end(call.result.PickerMarks), false);
  std::vector<std::string> names;
  std::unordered_set<std::string> found;
  if (!call.extra.Empty()) AddMatches(call.extra, names, found);
  call.spec = PickerPatternOf(call.spec);
  AddMatches(call.spec, names, found);
  StoreList(call, names);

  DrawFrame();
  call.spec = PickerUpperText(call.spec);
  ConsoleHighVideo();
  ConsoleGotoXY(3, kFrameTopRow);
  ConsoleWrite(Text(FilesLabelText));
  ConsoleWrite(call.spec);
  if (!call.extra.Empty() && !(PickerUpperText(call.extra) == call.spec)) {
    ConsoleWrite(", ");
    ConsoleWrite(call.extra);
  }
  ConsoleWrite(' ');
  ConsoleGotoXY(kTotalColumn, kFrameBottomRow);
  ConsoleWrite(PickerTotalText(call.result.PickerCount, static_cast<int64_t>(found.size())));
  if (!call.interactive) {
    const int64_t freeBytes = DosFreeSpace();
    ConsoleGotoXY(3, kFrameBottomRow);
    ConsoleWrite(' ');
    ConsoleWriteNumber(freeBytes > 0 ? freeBytes / 1024 : 0);
    ConsoleWrite(Text(KbFreeText));
  }
  ConsoleNormVideo();

  call.wait.page = PickerPage{};
  call.wait.typed.Clear();
}

// One cell: a blank (or "+" for a marked place) and the 13-character name;
// with marking, unmarked names in lower case and marked ones bright; the
// highlighted cell in inverse.
void WriteCell(const PickerCall& call, int place, bool highlighted) {
  CountedString<14> cell;
  bool marked = false;
  if (place < call.result.PickerCount) {
    marked = call.multiSelect && call.result.PickerMarks[place];
    cell.Append(marked ? '+' : ' ');
    for (size_t i = 0; i < kPickerCellName; ++i) {
      uint8_t c = call.result.PickerList[place].At(i + 1);
      if (call.multiSelect && !marked && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
      cell.Append(c == 0 ? ' ' : c);
    }
  } else {
    while (cell.Length() < 14) cell.Append(' ');
  }
  const uint8_t normal = ConsoleAttr();
  uint8_t attr = highlighted ? kAttrInverse : normal;
  if (marked) attr |= 0x08;
  ConsoleSetAttr(attr);
  ConsoleWrite(cell);
  ConsoleSetAttr(normal);
}

void DrawPage(const PickerCall& call) {
  SetWindow(3, kFrameTopRow + 1, 77, kFrameBottomRow);
  for (int cell = 1; cell <= kPickerPageCells; ++cell) {
    WriteCell(call, call.wait.page.pageStart + cell - 1, cell == call.wait.page.highlight);
    if (ConsoleWhereX() <= kTotalColumn) {
      ConsoleWrite(kSingleVertical);
    } else {
      ConsoleWriteLn();
    }
  }
  SetWindow(1, 1, 80, 25);
}

void ClearInfoRow() {
  ConsoleGotoXY(kInfoColumn, kInfoRow);
  ConsoleClearEol();
}

// The name field on the caller's prompt line: the typed text, or else
// PickedName, kept on that line.
void ShowNameField(const PickerCall& call) {
  RestoreCursor();
  ConsoleHighVideo();
  if (!call.wait.typed.Empty()) {
    WriteWithinRow(call.wait.typed);
    ConsoleNormVideo();
    ConsoleClearEol();
  } else {
    WriteWithinRow(call.result.PickedName);
    ConsoleNormVideo();
    ConsoleClearEol();
    RestoreCursor();
  }
}

// PickedName from the highlighted place: the folder of the specification
// followed by the place's full name.
void PickFromPlace(PickerCall& call) {
  const PickerPage& page = call.wait.page;
  if (call.result.PickerCount == 0 || page.highlight == 0) {
    call.result.PickedName.Clear();
    return;
  }
  const int place = page.pageStart + page.highlight - 1;
  call.result.PickerDir = PickerDirOf(call.spec);
  call.result.PickedName =
      PickerPlaceName(call.result.PickerDir, call.result.PickerFullName[place]);
}

// F4: reads a new specification on the hint row.
void ReadNewSpec(PickerCall& call) {
  ConsoleGotoXY(kInfoColumn, kHintRow);
  ConsoleWrite(Text(SpecPromptText));
  ConsoleHighVideo();
  ConsoleClearEol();
  const std::string line = ConsoleReadLine(kPickerSpecLineLimit);
  ConsoleNormVideo();
  const PickerSpecLine result = PickerSpecFromLine(TextView(line));
  switch (result.kind) {
    case PickerSpecLine::Kind::Folder:
      call.spec = result.spec;
      break;
    case PickerSpecLine::Kind::Pattern:
      call.spec = result.spec;
      call.result.PickedName.Clear();
      call.wait.typed.Clear();
      break;
    case PickerSpecLine::Kind::TooLong:
      MessageBox(Text(PathTooLongText), Text(PathTooLongText));
      SetCursorShape(2);
      WaitAnyKey();
      SetCursorShape(0);
      MessageBox(TextView(), TextView());
      break;
  }
}

// Size in bytes of the file, or -1 when it cannot be opened.
int64_t FileSizeOf(TextView name) {
  DosFile file;
  if (DosOpen(name, file) != kDosOk) return -1;
  int64_t size = 0;
  if (DosFileSize(file, size) != kDosOk) size = 0;
  (void)DosClose(file);
  return size;
}

// The total size of the marked files, at the top of the frame.
void ShowMarkedTotal(const PickerCall& call) {
  int64_t total = 0;
  for (int place = 0; place < call.result.PickerCount; ++place) {
    if (!call.result.PickerMarks[place]) continue;
    int64_t size = FileSizeOf(Join(call.result.PickerDir, call.result.PickerFullName[place]));
    if (size < 0) size = FileSizeOf(call.result.PickerFullName[place]);
    if (size > 0) total += size;
  }
  ConsoleGotoXY(kTotalColumn, kFrameTopRow);
  ConsoleHighVideo();
  ConsoleWrite(' ');
  ConsoleWriteNumber(total);
  ConsoleWrite(' ');
  ConsoleNormVideo();
  // The frame is mended up to its corner, so that no digit of a longer
  // total shown before stays behind a shorter one.
  while (ConsoleWhereX() <= kFrameLastFill) ConsoleWrite(kDoubleHorizontal);
}

// PickedName shortened to its part after the last folder separator.
void DropFolderOfPickedName(PickerCall& call) {
  CountedString<kPickedNameCapacity>& name = call.result.PickedName;
  size_t cut = 0;
  for (size_t pos = 1; pos <= name.Length(); ++pos) {
    if (name.At(pos) == '\\' || name.At(pos) == '/') cut = pos;
  }
  if (cut != 0) name = name.Copy(cut + 1, name.Length());
}

std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// The information line of PickedName: size and date of the file, or why it
// cannot be opened (and the picker then stays). Returns false in that case.
bool ShowInformation(PickerCall& call) {
  if (call.result.PickedName.Empty() || call.result.PickedName == "*") {
    ClearInfoRow();
    return true;
  }
  DosFile file;
  DosError error = DosOpen(call.result.PickedName, file);
  if (error != kDosOk) {
    DropFolderOfPickedName(call);
    error = DosOpen(call.result.PickedName, file);
  }
  ConsoleGotoXY(kInfoColumn, kInfoRow);
  if (error == kDosOk) {
    int64_t size = 0;
    DateTime stamp;
    if (DosFileSize(file, size) != kDosOk) size = 0;
    if (DosGetFileTime(file, stamp) != kDosOk) stamp = DateTime{};
    (void)DosClose(file);
    const std::string date = std::to_string(stamp.month) + "-" + std::to_string(stamp.day) + "-" +
                             std::to_string(stamp.year);
    const std::string time = std::to_string(stamp.hour) + ":" + TwoDigits(stamp.minute);
    ConsoleHighVideo();
    WriteWithinRow(TextView(std::to_string(size)));
    ConsoleNormVideo();
    WriteWithinRow(Text(InfoBytesText));
    ConsoleHighVideo();
    WriteWithinRow(TextView(date));
    ConsoleNormVideo();
    WriteWithinRow(Text(InfoAtText));
    ConsoleHighVideo();
    WriteWithinRow(TextView(time));
    ConsoleClearEol();
    ConsoleNormVideo();
    RestoreCursor();
    ConsoleHighVideo();
    WriteWithinRow(call.result.PickedName);
    ConsoleNormVideo();
    ConsoleClearEol();
    return true;
  }
  const TextView name = call.result.PickedName;
  ConsoleHighVideo();
  WriteWithinRow(TextView(name.data, std::min(name.length, kInfoNameShown)));
  ConsoleNormVideo();
  if (error == kDosAccessDenied) {
    WriteWithinRow(Text(ProtectedText));
  } else {
    WriteWithinRow(Text(NotFoundText));
    ConsoleBell();
  }
  ConsoleClearEol();
  RestoreCursor();
  ConsoleClearEol();
  call.wait.typed.Clear();
  return false;
}

// Reads one key: a character, or an extended key as one stroke.
KeyStroke ReadStroke() {
  const uint8_t code = ReadKey();
  if (code != 0) return Chr(code);
  return Ext(ReadKey());
}

void ApplyEffect(PickerCall& call, const PickerKeyEffect& effect) {
  switch (effect.picked) {
    case PickedChange::Keep:
      break;
    case PickedChange::Clear:
      call.result.PickedName.Clear();
      break;
    case PickedChange::Set:
      call.result.PickedName = effect.pickedText;
      break;
    case PickedChange::FromPlace:
      PickFromPlace(call);
      break;
  }
  if (effect.fkey != 0) call.result.PickerFKey = effect.fkey;
  if (effect.toggleMark) {
    const int place = call.wait.page.pageStart + call.wait.page.highlight - 1;
    if (place >= 0 && place < kPickerPlaces)
      call.result.PickerMarks[place] = !call.result.PickerMarks[place];
  }
  if (effect.invertMarks) {
    for (bool& mark : call.result.PickerMarks) mark = !mark;
  }
  if (effect.readNewSpec) ReadNewSpec(call);
  if (effect.clearInfoRow) ClearInfoRow();
}

// One key wait, up to the key that ends it.
void KeyWait(PickerCall& call) {
  call.wait.ended = false;
  call.wait.leave = true;
  call.wait.rebuild = false;
  while (!call.wait.ended) {
    ShowNameField(call);
    const KeyStroke key = ReadStroke();
    PickerKeyContext context;
    context.count = call.result.PickerCount;
    context.multiSelect = call.multiSelect;
    context.pickedEmpty = call.result.PickedName.Empty();
    context.spec = call.spec;
    const PickerKeyEffect effect = PickerApplyKey(call.wait, key, context);
    ApplyEffect(call, effect);
  }
}

}  // namespace

PickerResult FilePicker(TextView spec, TextView extra, bool interactive, bool multiSelect) {
  SaveCursor();

  PickerCall call;
  call.spec = spec;
  call.extra = extra;
  call.interactive = interactive;
  call.multiSelect = multiSelect;
  call.result.PickerDir = lastPickerDir;

  BuildList(call);
  DrawPage(call);
  if (interactive) {
    for (;;) {
      KeyWait(call);
      if (call.multiSelect) ShowMarkedTotal(call);
      if (!ShowInformation(call)) call.wait.leave = false;
      // A new specification is listed even when the name on the information
      // line could not be opened: F4 never returns.
      if (call.wait.rebuild) {
        BuildList(call);
      } else if (call.wait.leave) {
        break;
      }
      DrawPage(call);
    }
  }

  call.result.PickerSpec = PickerUpperText(call.spec);
  lastPickerDir = call.result.PickerDir;
  SetWindow(1, 1, 80, 25);
  RestoreCursor();
  return call.result;
}

void PickerReset() {
  lastPickerDir.Clear();
}

}  // namespace lirvax
