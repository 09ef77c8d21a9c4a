// The parameter screen.
#include "config/parameter_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/exe_patcher.h"
#include "console/toolkit.h"
#include "platform/dos/dos_more.h"
#include "platform/terminal/console.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"
#include "session/messages.h"
#include "session/services.h"
#include "session/session.h"
#include "session/settings.h"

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
void BuildValueText(const NumericItem& item, int16_t value, CountedString<32>& text) {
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
      text = Message(value == 2 ? kYesMessage : kNoMessage);
      break;
    case ItemKind::Timeout:
      break;
  }
}

void EditNumericItem(const NumericItem& item) {
  int16_t& field = Settings.*item.field;
  CountedString<32> text;
  do {
    BuildValueText(item, field, text);
    ConsoleGotoXY(kLabelColumn, item.row);
    ConsoleWrite(Message(item.labelMessage));
    ConsoleHighVideo();
    if (item.kind == ItemKind::Timeout) {
      ConsoleWriteNumber(field);
      ConsoleWrite(' ');
      ConsoleWrite(Message(kSecondsMessage));
      ConsoleNormVideo();
      ConsoleClearEol();
    } else {
      ConsoleWrite(text);
      ConsoleWriteLn();
      ConsoleClearEol();
      ConsoleNormVideo();
    }
    field = StepValue(field, item.max, &Session.LastKey);
    if (item.kind == ItemKind::Rate && field < kFirstRateIndex) field = kFirstRateIndex;
  } while (Session.LastKey != kKeyEnter && Session.LastKey != kKeyEsc);
}

void ShowProgramName(bool clearRest) {
  ConsoleGotoXY(kLabelColumn, kProgramRow);
  ConsoleWrite(Message(kProgramLabelMessage));
  ConsoleHighVideo();
  ConsoleWrite(Settings.ExternalProgram);
  ConsoleNormVideo();
  if (clearRest) ConsoleClearEol();
}

void EditProgramName() {
  ShowProgramName(false);
  const CountedString<kProgramNameLimit> kept = Settings.ExternalProgram;
  Settings.ExternalProgram.Clear();
  bool done = false;
  while (!done) {
    uint8_t key = NationalUpcase(ReadKey());
    Session.LastKey = key;
    if (key == 0) {
      // An extended key is read whole and adds nothing.
      Session.LastKey = ReadKey();
    }
    const EditStep step = EditKey(CountedString<32>(Settings.ExternalProgram), key);
    Settings.ExternalProgram = step.text;
    done = step.done;
    if (key == kKeyEsc) Settings.ExternalProgram = kept;
    SetCursorShape(0);
    ShowProgramName(true);
    // After Esc the old name stays on the screen, and the next character
    // starts a new one.
    if (key == kKeyEsc) Settings.ExternalProgram.Clear();
  }
  if (Settings.ExternalProgram.Empty()) Settings.ExternalProgram = kept;
}

void ShowCurrentDirectory(bool endLine) {
  ConsoleGotoXY(kLabelColumn, kDirectoryRow);
  ConsoleWrite(Message(kDirectoryMessage));
  ReadCurrentDirectory();
  TextView dir = Session.CurrentDir.View();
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

void ChangeDirectories() {
  std::string typed;
  do {
    ShowCurrentDirectory(true);
    while (!KeyPressed()) {
    }
    // The row below may hold the end of a long directory: the line is typed
    // on a clean field.
    ConsoleGotoXY(1, kDirectoryRow + 1);
    ConsoleClearEol();
    ConsoleGotoXY(kLabelColumn, kDirectoryRow);
    ConsoleWrite(Message(kDirectoryMessage));
    ConsoleClearEol();
    ConsoleHighVideo();
    typed = ReadDirectoryLine();
    ConsoleNormVideo();
    if (!typed.empty() && DosChangeDirectory(TextView(typed)) != kDosOk) ConsoleBell();
    ShowCurrentDirectory(false);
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

void OfferInterpreter(const ParameterInterpreter& interpreter) {
  ConsoleGotoXY(kLabelColumn, kExitRow);
  ConsoleWrite(Message(kExitMessage));
  ConsoleHighVideo();
  SaveCursor();
  ConsoleWrite(Message(kNoMessage));
  RestoreCursor();
  ConsoleNormVideo();
  SetCursorShape(0);
  uint8_t key = NationalUpcase(ReadKey());
  Session.LastKey = key;
  if (key == 0) Session.LastKey = ReadKey();
  if (key == 'Y' || key == 'O' || key == 'J') {
    ConsoleHighVideo();
    ConsoleWrite(Message(kYesMessage));
    ConsoleNormVideo();
    ConsoleClearScreen();
    std::string prompt = "\x1b[7m" + Utf8Text(Message(kReminderMessage)) + "\x1b[0m\r\n  ";
    prompt += interpreter.envValue("PROMPT");
    (void)interpreter.runPromptedShell(TextView(prompt));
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

void EditParameters(const ParameterInterpreter& interpreter) {
  ShowHeader(kTitleMessage);
  Session.LastKey = 0;
  TextView help = Message(kHelpMessage);
  ConsoleHighVideo();
  ConsoleGotoXY(75 - static_cast<int>(help.length), kHelpRow);
  ConsoleWriteLn(help);
  ConsoleNormVideo();

  for (const NumericItem& item : kNumericItems) {
    if (Session.LastKey == kKeyEsc) break;
    EditNumericItem(item);
  }
  ConsoleGotoXY(1, kHelpRow);
  ConsoleClearEol();

  if (Session.LastKey != kKeyEsc) EditProgramName();
  ShowProgramName(true);
  SetProgramEntryLabel(Settings.ExternalProgram);
  SetCursorShape(2);

  (void)SaveSettingsInto(TextView(Session.ExecutablePath));

  ChangeDirectories();
  OfferInterpreter(interpreter);
}

}  // namespace lirvax
