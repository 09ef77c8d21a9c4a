// Reading the message file and deriving the texts that depend on messages.
#include "session/messages.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/cp437.h"
#include "session/settings.h"

#ifndef LIRVAX_VERSION
#error "LIRVAX_VERSION is defined by the build"
#endif

namespace lirvax {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;  // Ctrl-Z ends a text file
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The messages that become the ToolkitTexts 1 to 10, in order.
constexpr int kToolkitTextMessages[kToolkitTextCount] = {75, 29, 30, 31, 32, 57, 76, 77, 78, 58};
constexpr int kTitleMessage = 1;
constexpr int kExecMessage = 10;
constexpr int kDayNamesMessage = 80;

}  // namespace

MessageText& Message(int k) {
  if (k < 1 || k > kMessageCount) k = 1;
  return Messages.Table[k - 1];
}

MessageFileParser::MessageFileParser() : state_(State::Collect), k_(1) {
  Message(1).Clear();
}

// Ends message k_: one blank behind its text (dropped by the capacity when
// the text is full). The next message starts only when a byte of it
// arrives, so a file ending right after a line end changes no further one.
void MessageFileParser::EndLine() {
  Message(k_).Append(' ');
  state_ = (k_ == kMessageCount) ? State::Done : State::AfterCr;
}

void MessageFileParser::Feed(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n && state_ != State::Done) {
    const uint8_t b = data[i];
    switch (state_) {
      case State::Collect:
        if (b == kEndOfFile) {
          Finish();
          return;
        }
        if (Message(k_).Length() == kMessageCapacity) {
          state_ = State::SkipLine;  // this byte belongs to the rest of the line
          continue;
        }
        ++i;
        if (b == kCarriageReturn) {
          EndLine();
        } else {
          Message(k_).Append(b);
        }
        break;
      case State::SkipLine:
        if (b == kEndOfFile) {
          Finish();
          return;
        }
        ++i;
        if (b == kCarriageReturn) EndLine();
        break;
      case State::AfterCr:
        if (b == kLineFeed) ++i;
        state_ = State::LineStart;
        break;
      case State::LineStart:
        if (b == kEndOfFile) {
          state_ = State::Done;
          return;
        }
        ++k_;
        Message(k_).Clear();
        state_ = State::Collect;
        break;
      case State::Done:
        return;
    }
  }
}

void MessageFileParser::Finish() {
  switch (state_) {
    case State::Collect:
    case State::SkipLine:
      Message(k_).Append(' ');
      break;
    case State::AfterCr:
    case State::LineStart:
    case State::Done:
      break;
  }
  state_ = State::Done;
}

std::string MessageFileName(const std::string& executablePath) {
  const size_t slash = executablePath.find_last_of('/');
  const size_t nameStart = (slash == std::string::npos) ? 0 : slash + 1;
  const size_t dot = executablePath.find_last_of('.');
  if (dot != std::string::npos && dot >= nameStart && dot > nameStart &&
      executablePath.size() - dot == 4) {
    return executablePath.substr(0, dot + 1) + "MSG";
  }
  return executablePath + ".MSG";
}

std::string MessageFileText(TextView file, bool cut) {
  const std::string_view bytes = file.AsStringView();
  // Nothing after a Ctrl-Z is read, so nothing after it has a say.
  const size_t end = std::min(bytes.find(static_cast<char>(kEndOfFile)), bytes.size());
  std::string_view text = bytes.substr(0, end);
  const std::string_view rest = bytes.substr(end);
  std::string out;
  // A character cut by the size bound does not make a UTF-8 file CP437.
  const std::string_view whole =
      (cut && rest.empty()) ? text.substr(0, text.size() - CutUtf8Tail(text)) : text;
  if (IsMultibyteUtf8(whole)) {
    std::string_view body = whole;
    if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark)
      body.remove_prefix(kByteOrderMark.size());
    out = Cp437FromUtf8Text(body);
  } else {
    out = std::string(text);
  }
  if (out.find(static_cast<char>(kCarriageReturn)) == std::string::npos)
    std::replace(out.begin(), out.end(), static_cast<char>(kLineFeed),
                 static_cast<char>(kCarriageReturn));
  out += rest;
  return out;
}

bool ReadMessageFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const DosError e = DosReadFile(TextView(path), kMessageFileMaxBytes, bytes);
  // Not there, not a regular file, or unreadable from its first byte: the
  // defaults stay. A read error partway ends the file where it happened.
  if (e != kDosOk && bytes.empty()) return false;
  const bool cut = e == kDosOk && bytes.size() == kMessageFileMaxBytes;
  const std::string text = MessageFileText(TextView(bytes.data(), bytes.size()), cut);
  MessageFileParser parser;
  parser.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  parser.Finish();
  return true;
}

void SetProgramEntryLabel(TextView name) {
  Message(kExecMessage) = Join(Messages.ExecPrefix, name);
}

void FinishMessages() {
  MessageText& title = Message(kTitleMessage);
  title.Append(" " LIRVAX_VERSION " ");

  for (int i = 0; i < kToolkitTextCount; ++i)
    SetToolkitText(static_cast<ToolkitTextId>(i), Message(kToolkitTextMessages[i]).View());

  Messages.ExecPrefix = Message(kExecMessage);
  SetProgramEntryLabel(Settings.ExternalProgram);

  SetDayNames(Message(kDayNamesMessage));
}

void LoadMessageFile() {
  MessagesReset();
  (void)ReadMessageFile(MessageFileName(DosExecutablePath()));
  FinishMessages();
}

}  // namespace lirvax
