// The parameter screen.
#include "config/parameter_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/exe_patcher.h"
#include "config/services.h"
#include "config/settings.h"
#include "console/toolkit.h"
#include "platform/dos/dos_more.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {

namespace {

constexpr int kTitleMessage = 3;
constexpr int kProgramLabelMessage = 11;
constexpr int kHelpMessage = 20;
constexpr int kDirectoryMessage = 25;
constexpr int kExitMessage = 26;
constexpr int kReminderMessage = 62;
constexpr int kYesMessage = 81;
constexpr int kNoMessage = 82;
constexpr int kSecondsMessage = 84;

constexpr int kLabelColumn = 15;
constexpr int kHelpRow = 23;
constexpr int kProgramRow = 15;
constexpr int kDirectoryRow = 17;
constexpr int kExitRow = 19;

constexpr uint16_t kSaveBufferBytes = 4096;
constexpr size_t kDirectoryLimit = 64;
constexpr int kLastColumn = 80;
constexpr size_t kProgramNameLimit = 12;

enum class ItemKind { Port, Rate, Signals, Timeout };

struct NumericItem {
  ItemKind kind;
  int row;
  int labelMessage;
  int16_t SettingsRecord::*field;
  int16_t max;
};

constexpr NumericItem kNumericItems[] = {
    {ItemKind::Port, 5, 21, &SettingsRecord::PortNumber, 4},
    {ItemKind::Rate, 7, 22, &SettingsRecord::ReceiveRate, 11},
    {ItemKind::Rate, 9, 23, &SettingsRecord::SendRate, 11},
    {ItemKind::Signals, 11, 24, &SettingsRecord::ControlSignals, 2},
    {ItemKind::Timeout, 13, 83, &SettingsRecord::BinaryTimeout, 9},
};

// The value text of an item; a value outside the item's set leaves text as
// it was.
void BuildValueText(const ParameterScreenLinks& links, const NumericItem& item, int16_t value,
                    CountedString<32>& text) {
  switch (item.kind) {
    case ItemKind::Port:
      if (value >= 1 && value <= 4) {
        text = "COM";
        text.Append(static_cast<uint8_t>('0' + value));
      }
      break;
    case ItemKind::Rate:
      if (value >= kFirstRateIndex && value <= kLastRateIndex) text = RateText(value);
      break;
    case ItemKind::Signals:
      text = links.message(value == 2 ? kYesMessage : kNoMessage);
      break;
    case ItemKind::Timeout:
      break;
  }
}

void EditNumericItem(const ParameterScreenLinks& links, const NumericItem& item) {
  int16_t& field = Settings.*item.field;
  CountedString<32> text;
  do {
    BuildValueText(links, item, field, text);
    ConsoleGotoXY(kLabelColumn, item.row);
    ConsoleWrite(links.message(item.labelMessage));
    ConsoleHighVideo();
    if (item.kind == ItemKind::Timeout) {
      ConsoleWriteNumber(field);
      ConsoleWrite(' ');
      ConsoleWrite(links.message(kSecondsMessage));
      ConsoleNormVideo();
      ConsoleClearEol();
    } else {
      ConsoleWrite(text);
      ConsoleWriteLn();
      ConsoleClearEol();
      ConsoleNormVideo();
    }
    field = StepValue(field, item.max, links.lastKey);
    if (item.kind == ItemKind::Rate && field < kFirstRateIndex) field = kFirstRateIndex;
  } while (*links.lastKey != kKeyEnter && *links.lastKey != kKeyEsc);
}

void ShowProgramName(const ParameterScreenLinks& links, bool clearRest) {
  ConsoleGotoXY(kLabelColumn, kProgramRow);
  ConsoleWrite(links.message(kProgramLabelMessage));
  ConsoleHighVideo();
  ConsoleWrite(Settings.ExternalProgram);
  ConsoleNormVideo();
  if (clearRest) ConsoleClearEol();
}

void EditProgramName(const ParameterScreenLinks& links) {
  ShowProgramName(links, false);
  const CountedString<kProgramNameLimit> kept = Settings.ExternalProgram;
  Settings.ExternalProgram.Clear();
  Toolkit.EditDone = false;
  while (!Toolkit.EditDone) {
    uint8_t key = NationalUpcase(ReadKey());
    *links.lastKey = key;
    if (key == 0) {
      // An extended key is read whole and adds nothing.
      *links.lastKey = ReadKey();
    }
    Settings.ExternalProgram = EditKey(CountedString<32>(Settings.ExternalProgram), key);
    if (key == kKeyEsc) Settings.ExternalProgram = kept;
    SetCursorShape(0);
    ShowProgramName(links, true);
    // After Esc the old name stays on the screen, and the next character
    // starts a new one.
    if (key == kKeyEsc) Settings.ExternalProgram.Clear();
  }
  if (Settings.ExternalProgram.Empty()) Settings.ExternalProgram = kept;
}

void ShowCurrentDirectory(const ParameterScreenLinks& links, bool endLine) {
  ConsoleGotoXY(kLabelColumn, kDirectoryRow);
  ConsoleWrite(links.message(kDirectoryMessage));
  TextView dir = links.readCurrentDirectory();
  ConsoleHighVideo();
  ConsoleWrite(dir);
  if (endLine) ConsoleWriteLn();
  ConsoleClearEol();
  ConsoleNormVideo();
}

// Reads the directory line at the cursor: echo, Backspace, Enter; the first
// 64 characters count, and later ones are not taken. The row shows the end
// of the line that fits between the cursor and its last column, which stays
// free, so that the echo never wraps onto the rows below.
std::string ReadDirectoryLine() {
  const int start = ConsoleWhereX();
  const int row = ConsoleWhereY();
  const size_t shown = static_cast<size_t>(std::max(kLastColumn - start, 1));
  std::string line;
  for (;;) {
    const uint8_t c = ReadKey();
    if (c == 0) {
      (void)ReadKey();  // the scan code of an extended key: no editing keys here
      continue;
    }
    if (c == kKeyEnter) return line;
    if (c == kKeyBackspace) {
      if (line.empty()) continue;
      line.pop_back();
    } else if (c < 0x20 || line.size() >= kDirectoryLimit) {
      continue;  // other control keys are no part of a line
    } else {
      line.push_back(static_cast<char>(c));
    }
    const size_t from = line.size() > shown ? line.size() - shown : 0;
    ConsoleGotoXY(start, row);
    ConsoleWrite(TextView(std::string_view(line).substr(from)));
    ConsoleClearEol();
  }
}

void ChangeDirectories(const ParameterScreenLinks& links) {
  std::string typed;
  do {
    ShowCurrentDirectory(links, true);
    while (!KeyPressed()) {
    }
    // The row below may hold the end of a long directory: the line is typed
    // on a clean field.
    ConsoleGotoXY(1, kDirectoryRow + 1);
    ConsoleClearEol();
    ConsoleGotoXY(kLabelColumn, kDirectoryRow);
    ConsoleWrite(links.message(kDirectoryMessage));
    ConsoleClearEol();
    ConsoleHighVideo();
    typed = ReadDirectoryLine();
    ConsoleNormVideo();
    if (!typed.empty() && DosChangeDirectory(TextView(typed)) != kDosOk) ConsoleBell();
    ShowCurrentDirectory(links, false);
  } while (!typed.empty());
}

// A CP437 text for Linux: the reminder is printed by the interpreter on the
// operator's terminal, which speaks UTF-8.
std::string Utf8Text(TextView text) {
  std::string out;
  for (size_t i = 0; i < text.length; ++i) {
    uint8_t b = text.data[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      char glyph[4];
      char* end = AppendGlyphUtf8(glyph, b);
      out.append(glyph, end);
    }
  }
  return out;
}

void OfferInterpreter(const ParameterScreenLinks& links) {
  ConsoleGotoXY(kLabelColumn, kExitRow);
  ConsoleWrite(links.message(kExitMessage));
  ConsoleHighVideo();
  SaveCursor();
  ConsoleWrite(links.message(kNoMessage));
  RestoreCursor();
  ConsoleNormVideo();
  SetCursorShape(0);
  uint8_t key = NationalUpcase(ReadKey());
  *links.lastKey = key;
  if (key == 0) *links.lastKey = ReadKey();
  if (key == 'Y' || key == 'O' || key == 'J') {
    ConsoleHighVideo();
    ConsoleWrite(links.message(kYesMessage));
    ConsoleNormVideo();
    ConsoleClearScreen();
    std::string prompt = "\x1b[7m" + Utf8Text(links.message(kReminderMessage)) + "\x1b[0m\r\n  ";
    prompt += links.envValue("PROMPT");
    (void)links.runPromptedShell(TextView(prompt));
  }
  SetCursorShape(2);
}

}  // namespace

int16_t StepValue(int16_t value, int16_t max, uint8_t* lastKey) {
  int step = 0;
  *lastKey = ReadKey();
  if (*lastKey == 0) {
    *lastKey = ReadKey();
    if (*lastKey == kScanUp)
      step = 1;
    else if (*lastKey == kScanDown)
      step = -1;
    else
      ConsoleBell();
  } else if (*lastKey == '+') {
    step = 1;
  } else if (*lastKey == '-') {
    step = -1;
  } else if (*lastKey != kKeyEnter) {
    ConsoleBell();
  }
  // 16-bit arithmetic, as the stored value is.
  int16_t out = static_cast<int16_t>(value + step);
  if (out > max) out = max;
  if (out == 0) out = 1;
  return out;
}

bool SaveSettingsInto(TextView path) {
  std::unique_ptr<ExePatcher> patcher = ExePatcher::Open(path, KeepStamp, kSaveBufferBytes);
  if (!patcher) return false;
  bool written = false;
  // The record's own Marker is the pattern: the text exists only there.
  if (patcher->FindFromEnd(Settings.ImageStart(), kSettingsMarkerBytes, 0)) {
    patcher->WriteAt(patcher->FoundPosition(), Settings.ImageStart(), kSettingsImageBytes);
    written = patcher->TakeError() == 0;
  }
  patcher->Close();
  return written && patcher->Error == 0;
}

void EditParameters(const ParameterScreenLinks& links) {
  links.showHeader(kTitleMessage);
  *links.lastKey = 0;
  TextView help = links.message(kHelpMessage);
  ConsoleHighVideo();
  ConsoleGotoXY(75 - static_cast<int>(help.length), kHelpRow);
  ConsoleWriteLn(help);
  ConsoleNormVideo();

  for (const NumericItem& item : kNumericItems) {
    if (*links.lastKey == kKeyEsc) break;
    EditNumericItem(links, item);
  }
  ConsoleGotoXY(1, kHelpRow);
  ConsoleClearEol();

  if (*links.lastKey != kKeyEsc) EditProgramName(links);
  ShowProgramName(links, true);
  links.setProgramLabel(Settings.ExternalProgram);
  SetCursorShape(2);

  (void)SaveSettingsInto(links.executablePath());

  ChangeDirectories(links);
  OfferInterpreter(links);
}

}  // namespace lirvax
