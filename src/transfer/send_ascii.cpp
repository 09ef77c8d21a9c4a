// Sending one text file: the counting pass, the lines on the wire, the end
// mark or the batch separator.
#include "transfer/send_ascii.h"

#include <algorithm>

#include "config/settings.h"
#include "console/toolkit.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "serial/driver_service.h"
#include "transfer/send_ascii_rules.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int kLinesSentMessage = 43;
constexpr int kLinesLeftMessage = 44;
constexpr int kLinesInFileMessage = 45;
constexpr int kSendingFileMessage = 55;
constexpr int kCountingMessage = 79;

constexpr uint8_t kDoubleBar = 0xCD;  // '═' in code page 437
constexpr uint8_t kParityEven = 3;

// The first size bytes of a file (its size when it was first opened), read
// in chunks; a read that fails or comes back short of them ends the file.
// The chunk buffer is the module's one: one file is read at a time.
class FileChunks {
 public:
  [[nodiscard]] bool Open(TextView name, int64_t size) {
    fill_ = next_ = 0;
    bytesLeft_ = size;
    return DosOpen(name, file_) == kDosOk;
  }
  void Close() {
    if (file_.fd >= 0) DosClose(file_);
  }
  ~FileChunks() { Close(); }

  // The next chunk in data; 0 at the end.
  size_t NextChunk(const uint8_t*& data) {
    if (next_ == fill_ && !Refill()) return 0;
    data = buffer_ + next_;
    const size_t n = fill_ - next_;
    next_ = fill_;
    return n;
  }
  bool NextByte(uint8_t& byte) {
    if (next_ == fill_ && !Refill()) return false;
    byte = buffer_[next_++];
    return true;
  }

 private:
  bool Refill() {
    fill_ = next_ = 0;
    if (bytesLeft_ <= 0) return false;
    const size_t want = static_cast<size_t>(std::min<int64_t>(bytesLeft_, kSendChunkBytes));
    size_t got = 0;
    if (DosRead(file_, buffer_, want, got) != kDosOk || got == 0) {
      bytesLeft_ = 0;
      return false;
    }
    bytesLeft_ -= static_cast<int64_t>(got);
    fill_ = got;
    return true;
  }

  static uint8_t buffer_[kSendChunkBytes];
  DosFile file_;
  int64_t bytesLeft_ = 0;
  size_t fill_ = 0;
  size_t next_ = 0;
};
uint8_t FileChunks::buffer_[kSendChunkBytes];

void FullScreen() {
  SetWindow(1, 1, kScreenColumns, kScreenRows);
}

void WriteBright(TextView text) {
  ConsoleHighVideo();
  ConsoleWrite(text);
  ConsoleNormVideo();
}
void WriteBrightNumber(long long value) {
  ConsoleHighVideo();
  ConsoleWriteNumber(value);
  ConsoleNormVideo();
}

}  // namespace

bool OpenTextSendPort() {
  return OpenTransferPort(Settings.SendRate, kParityEven, 7, kSendRingBytes);
}

uint8_t SendRetrying(uint8_t ch) {
  SendResult result;
  do {
    result = SendHandshaked(ch);
  } while (result == kSendTimedOut);
  return result;
}

namespace {

int64_t SizeOf(TextView name) {
  DosFile file;
  int64_t size = 0;
  if (DosOpen(name, file) != kDosOk) return -1;
  if (DosFileSize(file, size) != kDosOk) size = -1;
  DosClose(file);
  return size;
}

void DrawCounters(int32_t processed, const LineCount& count) {
  SaveCursor();
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleGotoXY(5, 6);
  WriteBrightNumber(processed);
  ConsoleWrite(TransferMessage(kLinesSentMessage));
  if (!count.interrupted) {
    WriteBrightNumber(static_cast<long long>(count.lines) - processed);
    ConsoleWrite(TransferMessage(kLinesLeftMessage));
  }
  ConsoleClearEol();
  ReapplyWindow();
  RestoreCursor();
}

}  // namespace

LineCount CountLinesOfFile(TextView name, int64_t size, int markColumn) {
  static constexpr char kMarks[4] = {'-', '\\', '|', '/'};
  LineCount result;
  FileChunks chunks;
  if (!chunks.Open(name, size)) return result;
  result.opened = true;
  LineCounter counter;
  const uint8_t* data = nullptr;
  for (;;) {
    if (markColumn != 0) {
      // A catch-up takes in the keys typed meanwhile (no idle sleep here).
      HostCatchUp();
      if (KeyBufferCount() > 0) {
        result.interrupted = true;
        break;
      }
    }
    const size_t n = chunks.NextChunk(data);
    if (n == 0) {
      counter.Finish();
      break;
    }
    counter.Feed(data, n);
    if (markColumn != 0) {
      ConsoleGotoXY(markColumn, ConsoleWhereY());
      ConsoleWrite(static_cast<uint8_t>(kMarks[counter.lines & 3]));
      ConsoleGotoXY(markColumn, ConsoleWhereY());
    }
    if (counter.stopped) break;
  }
  chunks.Close();
  result.lines = counter.lines;
  return result;
}

bool SendOneAsciiFile(TextView name, bool batch, SendRunState& run) {
  const int64_t size = SizeOf(name);
  if (size < 0) return false;
  KeyBufferClear();
  ClearScreenRows(4, kScreenRows);

  // Counting pass.
  LineCount count;
  count.interrupted = true;
  if (!batch) {
    ConsoleGotoXY(1, 5);
    ConsoleWrite(TransferMessage(kSendingFileMessage));
    WriteBright(name);
    ConsoleGotoXY(1, 7);
    ConsoleWrite(TransferMessage(kCountingMessage));
    ConsoleWrite(' ');
    ConsoleHighVideo();
    count = CountLinesOfFile(name, size, ConsoleWhereX());
    ConsoleNormVideo();
    if (!count.opened) return false;
  }

  if (!OpenTextSendPort()) {
    run.deviceReady = false;  // the rest of a batch would fail the same way
    return true;
  }

  // Transfer screen.
  ClearScreenRows(4, kScreenRows);
  bool echoAreaSet = false;
  ConsoleGotoXY(5, 5);
  if (!count.interrupted) {
    ConsoleWrite(TransferMessage(kLinesInFileMessage));
    ConsoleHighVideo();
    ConsoleWrite(name);
    ConsoleWrite(':');
    ConsoleWriteNumber(count.lines);
    ConsoleNormVideo();
  } else {
    ConsoleWrite(TransferMessage(kSendingFileMessage));
    WriteBright(name);
  }
  ConsoleGotoXY(1, 8);
  for (int i = 0; i < kScreenColumns; ++i) ConsoleWrite(kDoubleBar);
  ConsoleGotoXY(1, 9);

  FileChunks chunks;
  const bool opened = chunks.Open(name, size);
  run.deviceReady = WaitDeviceReady(TransferPort());
  if (opened && run.deviceReady) {
    run.lastResult = kSendDone;
    const bool commented = HasCommentedName(name);
    bool insideBlockComment = false;
    bool firstLinePending = true;
    int32_t processed = 0;
    LineAssembler assembler;
    while (!assembler.endOfFile && run.lastResult != kSendAbandoned) {
      assembler.StartLine();
      for (;;) {
        uint8_t byte = 0;
        if (!chunks.NextByte(byte)) {
          assembler.EndOfBytes();
          break;
        }
        if (assembler.Take(byte)) break;
      }
      // The empty remainder after a final LF is no line.
      if (!assembler.bytesTaken) break;

      CommentResult out;
      if (commented) {
        out = RemoveComments(assembler.line, insideBlockComment);
      } else {
        out.line = assembler.line;
      }
      if (out.send) {
        const SendLine& line = out.line;
        if (firstLinePending) {
          firstLinePending = false;
          const std::string_view text = line.View().AsStringView();
          const size_t percent = text.find('%');
          if (percent != std::string_view::npos && percent + 1 < text.size())
            run.programNumber = text[percent + 1] >= '0' && text[percent + 1] <= '9';
        }
        for (size_t i = 0; i < line.Length(); ++i) {
          Transfer.CurrentChar = line.chars[i];
          run.lastResult = SendRetrying(line.chars[i]);
          if (run.lastResult == kSendAbandoned) break;
          ConsoleWrite(line.chars[i]);
        }
        ConsoleWriteLn();
        if (run.lastResult == kSendDone && !assembler.endOfFile) run.lastResult = SendRetrying(kLf);
        if (!echoAreaSet) {
          SetWindow(1, 10, kScreenColumns, kScreenRows);
          ConsoleGotoXY(1, 2);
          echoAreaSet = true;
        }
      }
      ++processed;
      DrawCounters(processed, count);
    }

    // End mark and batch separator.
    if (run.lastResult != kSendAbandoned && (!batch || !run.programNumber))
      run.lastResult = SendRetrying(kDc3);
    if (batch && run.lastResult != kSendAbandoned) {
      for (int i = 0; i < kBatchSeparatorNuls; ++i) {
        run.lastResult = SendHandshaked(0x00);
        if (run.lastResult != kSendDone) break;
      }
    }
  }

  HostDelayMs(kFileEndPauseMs);
  SerialClose(TransferPort(), false, false);
  chunks.Close();
  FullScreen();
  return true;
}

}  // namespace lirvax
