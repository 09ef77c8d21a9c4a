// Reading the message file and deriving the texts that depend on messages.
#include "app/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/settings.h"
#include "console/toolkit.h"
#include "platform/dos.h"

#ifndef LIRVAX_VERSION
#error "LIRVAX_VERSION is defined by the build"
#endif

namespace lirvax {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;  // Ctrl-Z ends a text file
constexpr size_t kReadBlockBytes = 4096;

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

bool ReadMessageFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // Only a regular file: a fifo or a device beside the executable could
  // block or never end.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  MessageFileParser parser;
  uint8_t block[kReadBlockBytes];
  while (!parser.Done()) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the file where it happened: what was read stays,
    // later messages keep their defaults.
    if (got <= 0) break;
    parser.Feed(block, static_cast<size_t>(got));
  }
  parser.Finish();
  close(fd);
  return true;
}

void FinishMessages() {
  MessageText& title = Message(kTitleMessage);
  title.Append(" " LIRVAX_VERSION " ");

  for (int i = 0; i < kToolkitTextCount; ++i)
    Toolkit.ToolkitTexts[i] = Message(kToolkitTextMessages[i]).View();

  Messages.ExecPrefix = Message(kExecMessage);
  Message(kExecMessage) = Join(Messages.ExecPrefix, Settings.ExternalProgram);

  SetDayNames(Message(kDayNamesMessage));
}

void LoadMessageFile() {
  MessagesReset();
  (void)ReadMessageFile(MessageFileName(DosExecutablePath()));
  FinishMessages();
}

}  // namespace lirvax
