// The reception rules (receive_rules.h).
#include "transfer/receive_rules.h"

#include <string>

namespace lirvax {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Changes only a to z; other bytes, those from 0x80 included, pass unchanged.
uint8_t UpperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

bool HasDot(TextView text) {
  for (size_t i = 0; i < text.length; ++i)
    if (text.data[i] == '.') return true;
  return false;
}

}  // namespace

// Bit 7 is clear in ch on every path, so 0x8D comes out as 0x0D, the CR that ends the first line
// in FirstLineOf.
ReceivedChar TranslateReceived(uint8_t byte) {
  ReceivedChar out;
  if (byte == kProgramStart || byte == (kProgramStart | 0x80)) {
    out.ch = kProgramStart;
    out.startsProgram = true;
  } else if (byte == kProgramEnd || byte == (kProgramEnd | 0x80)) {
    out.ch = kProgramEnd;
    out.endsProgram = true;
  } else {
    out.ch = byte & 0x7F;
  }
  return out;
}

// Without a CR the line ends at size or at 80 bytes, whichever comes first; a size of 0 gives an
// empty line.
CountedString<kFirstLineCapacity> FirstLineOf(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && n < kFirstLineCapacity && data[n] != kCr) ++n;
  return CountedString<kFirstLineCapacity>(TextView(data, n));
}

// Path separators, ':' and wildcards are refused as well, so a derived name cannot point outside
// the current directory.
bool IsProgramNameCharacter(uint8_t c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

// "% PART 7.1" gives " PART 7.1", then "PART 7.1", then "PART_7_1". The cut to 9 characters comes
// before the trimming, so leading blanks use up places of the name.
CountedString<kProgramNameLength> ProgramNameOf(TextView firstLine) {
  const std::string_view line = firstLine.AsStringView();
  const size_t percent = line.find(static_cast<char>(kProgramStart));
  if (percent == std::string_view::npos) return {};
  std::string_view name = line.substr(percent + 1, kProgramNameLength);
  const size_t lf = name.find(static_cast<char>(kLf));
  if (lf != std::string_view::npos) name = name.substr(0, lf);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Replacing comes after the trimming; otherwise the outer blanks would already be '_' and stay
  // in the name.
  std::string out(name);
  for (char& c : out)
    if (!IsProgramNameCharacter(static_cast<uint8_t>(c))) c = '_';
  if (NamesReceptionFile(TextView(out + ".LIS"), "RECORD.LIS")) return {};
  return CountedString<kProgramNameLength>(std::string_view(out));
}

// The steps must run in this order, oldest version first: each rename needs the place that the
// step before has freed, as a rename never replaces a file.
std::array<VersionStep, kVersionsKept + 2> VersionSteps(TextView name, TextView receptionFile) {
  auto version = [&](int k) {
    CountedString<32> file(name);
    file.Append(".LI");
    // Version 0 is the current ".LIS"; the others take a single digit, which limits kVersionsKept
    // to 9.
    file.Append(static_cast<uint8_t>(k == 0 ? 'S' : '0' + k));
    return file;
  };
  std::array<VersionStep, kVersionsKept + 2> steps;
  size_t i = 0;
  steps[i++] = VersionStep{version(kVersionsKept), {}};
  for (int k = kVersionsKept - 1; k >= 0; --k) steps[i++] = VersionStep{version(k), version(k + 1)};
  steps[i++] = VersionStep{CountedString<32>(receptionFile), version(0)};
  return steps;
}

PromptAnswer ReadPromptAnswer(TextView entered, TextView previous, TextView defaultExtension) {
  PromptAnswer answer;
  if (entered.length == 0) {
    answer.askAgain = true;
    return answer;
  }
  answer.name = entered;
  if (!HasDot(entered)) answer.name.Append(defaultExtension);
  // Compared after the extension is added, so "PART" followed by "PART.LIS" counts as the same
  // name twice. An empty previous never matches, as the name is not empty here.
  answer.replaceFirst = answer.name == previous;
  return answer;
}

// Compares the text only; the same file written with a path does not match here, which is why
// SameFileAs also asks DosSameFile.
bool NamesReceptionFile(TextView name, TextView receptionFile) {
  if (name.length != receptionFile.length) return false;
  for (size_t i = 0; i < name.length; ++i)
    if (UpperAscii(name.data[i]) != UpperAscii(receptionFile.data[i])) return false;
  return true;
}

RenameFailureBox RenameFailure(int dosError) {
  RenameFailureBox box;
  if (dosError == 3) {
    box.messageFirst = 14;
  } else if (dosError == 5) {
    box.messageFirst = 15;
    box.messageSecond = 16;
  } else {
    const std::string text = "IO Error # " + std::to_string(dosError) + "   ";
    box.text = TextView(std::string_view(text));
  }
  return box;
}

// Between the marks nothing changes: a receiver held at 4916 is still held at 3000 and released at
// 1638, so the lines do not flicker around one limit.
FlowChange FlowControl(bool held, uint16_t waiting) {
  if (!held && waiting >= kHoldAtWaiting) return FlowChange::Hold;
  if (held && waiting <= kReleaseAtWaiting) return FlowChange::Release;
  return FlowChange::None;
}

// An empty range counts as filler.
bool OnlyFiller(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i] != 0x00 && data[i] != kLf) return false;
  return true;
}

// With 300 bytes left and 127 unsent in the block, 172 belong to the next one. With 100 left the
// result would be -28, so it becomes 0.
int32_t LookAheadBytes(int32_t bytesLeft, int32_t unsentInBlock) {
  const int32_t n = bytesLeft - 1 - unsentInBlock;
  return n > 0 ? n : 0;
}

int32_t BinaryTimeoutTicks(int16_t seconds) {
  return 18 * static_cast<int32_t>(seconds);
}

// A setting of 5 seconds gives 90 ticks: 90 silent ticks do not end the recording, 91 do.
bool SilenceEnds(int32_t silentTicks, int32_t timeoutTicks) {
  return silentTicks > timeoutTicks;
}

}  // namespace lirvax
