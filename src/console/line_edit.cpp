// The two line editors for file and program names.
#include "console/toolkit.h"
#include "console/toolkit_internal.h"
#include "platform/terminal/console.h"

namespace lirvax {

// Edits a name under one character rule in two ways: EditKey applies a single key to a copy and
// leaves looping to its caller, while ReadFileName loops until Enter. The rule accepts no small
// letters, so ReadFileName folds each key first; EditKey does not.
bool IsNameCharacter(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '\\':
    case '.':
    case '-':
    case '_':
    case ':':
    case '/':
      return true;
    default:
      return false;
  }
}

namespace {

uint8_t UpperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

}  // namespace

EditStep EditKey(const CountedString<32>& text, uint8_t key) {
  EditStep step{text, false};
  if (IsNameCharacter(key)) {
    if (step.text.Length() < kEditNameLimit) step.text.Append(key);
  } else if (key == kKeyBackspace) {
    step.text.DropLast();
  } else if (key == kKeyEnter) {
    step.done = true;
  } else if (key == kKeyEsc) {
    step.text.Clear();
  }
  return step;
}

CountedString<32> ReadFileName(const CountedString<32>& current) {
  CountedString<32> text;
  for (;;) {
    uint8_t c = ReadKey();
    if (c == 0) {
      (void)ReadKey();  // the scan code of an extended key: ignored
    }
    MessageBox(TextView(), TextView());
    c = UpperAscii(c);
    if (c == kKeyEnter) break;
    if (IsNameCharacter(c)) {
      if (text.Length() < kEditNameLimit) text.Append(c);
    } else if (c == kKeyBackspace) {
      text.DropLast();
    } else if (c == kKeyEsc) {
      text.Clear();
    }
    RestoreCursor();
    ConsoleHighVideo();
    ConsoleWrite(text);
    ConsoleClearEol();
  }
  return text.Empty() ? current : text;
}

}  // namespace lirvax
