// Sending one text file: the counting pass, the lines on the wire, the end
// mark or the batch separator.
#include "transfer/send_ascii.h"

#include <algorithm>
#include <string>

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "serial/port_engine.h"
#include "session/messages.h"
#include "session/settings.h"
#include "transfer/send_ascii_rules.h"
#include "transfer/transfer_journal.h"
#include "transfer/transfer_report.h"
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
// in chunks. A read that fails, or an end of the file before size bytes
// (the file became shorter), ends the file as failed, with the reason.
// Bytes the file gained since then are not read. The chunk buffer is the
// module's one: one file is read at a time.
class FileChunks {
 public:
  [[nodiscard]] bool Open(TextView name, int64_t size) {
    fill_ = next_ = 0;
    taken_ = 0;
    size_ = bytesLeft_ = size;
    failure_.clear();
    return DosOpen(name, file_) == kDosOk;
  }
  void Close() {
    if (file_.fd >= 0) (void)DosClose(file_);  // read only
  }
  ~FileChunks() { Close(); }

  // The next chunk in data; 0 at the end (or on a failure).
  size_t NextChunk(const uint8_t*& data) {
    if (next_ == fill_ && !Refill()) return 0;
    data = buffer_ + next_;
    const size_t n = fill_ - next_;
    next_ = fill_;
    taken_ += static_cast<int64_t>(n);
    return n;
  }
  bool NextByte(uint8_t& byte) {
    if (next_ == fill_ && !Refill()) return false;
    byte = buffer_[next_++];
    ++taken_;
    return true;
  }
  // The bytes handed out so far.
  int64_t BytesTaken() const { return size_ - bytesLeft_ - static_cast<int64_t>(fill_ - next_); }
  // Why the file ended before its size; empty when it did not.
  const std::string& Failure() const { return failure_; }
  // The bytes handed out since the file was opened.
  int64_t Taken() const { return taken_; }

 private:
  bool Refill() {
    fill_ = next_ = 0;
    if (bytesLeft_ <= 0) return false;
    const size_t want = static_cast<size_t>(std::min<int64_t>(bytesLeft_, kSendChunkBytes));
    size_t got = 0;
    if (DosRead(file_, buffer_, want, got) != kDosOk) {
      failure_ = "Read error: " + DosLastReadErrorText();
    } else if (got == 0) {
      failure_ = kFileShorterText;
    }
    if (!failure_.empty()) {
      bytesLeft_ = 0;
      return false;
    }
    bytesLeft_ -= static_cast<int64_t>(got);
    fill_ = got;
    return true;
  }

  static uint8_t buffer_[kSendChunkBytes];
  DosFile file_;
  int64_t size_ = 0;
  int64_t bytesLeft_ = 0;
  size_t fill_ = 0;
  size_t next_ = 0;
  int64_t taken_ = 0;
  std::string failure_;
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
  uint64_t since = 0;
  for (;;) {
    const SendResult result = SendHandshaked(ch);
    if (result != kSendTimedOut) return result;
    // CTS stays low on a line that went: no retry brings it back.
    if (TransferLineLost()) return kSendLineLost;
    if (TransferWaitGivenUp(since, TransferFailure::kLineFault, kCtsGivenUpText))
      return kSendAbandoned;
  }
}

namespace {

int64_t SizeOf(TextView name) {
  DosFile file;
  int64_t size = 0;
  if (DosOpen(name, file) != kDosOk) return -1;
  if (DosFileSize(file, size) != kDosOk) size = -1;
  (void)DosClose(file);  // read only
  return size;
}

void DrawCounters(int32_t processed, const LineCount& count) {
  SaveCursor();
  ConsoleWindow(1, 1, kScreenColumns, kScreenRows);
  ConsoleGotoXY(5, 6);
  WriteBrightNumber(processed);
  ConsoleWrite(Message(kLinesSentMessage).View());
  if (!count.interrupted) {
    WriteBrightNumber(static_cast<long long>(count.lines) - processed);
    ConsoleWrite(Message(kLinesLeftMessage).View());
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
    // After a key the figure is given up, but the file is still read to
    // its end: a line too long to be sent, or a read that fails, is found
    // before the first byte goes out.
    const bool shown = markColumn != 0 && !result.interrupted;
    if (shown) {
      // A catch-up takes in the keys typed meanwhile (no idle sleep here).
      HostCatchUp();
      if (KeyBufferCount() > 0) {
        result.interrupted = true;
        continue;
      }
    }
    const size_t n = chunks.NextChunk(data);
    if (n == 0) {
      counter.Finish();
      break;
    }
    counter.Feed(data, n);
    if (shown) {
      ConsoleGotoXY(markColumn, ConsoleWhereY());
      ConsoleWrite(static_cast<uint8_t>(kMarks[counter.lines & 3]));
      ConsoleGotoXY(markColumn, ConsoleWhereY());
    }
    if (counter.stopped) break;
  }
  chunks.Close();
  result.lines = counter.lines;
  result.utf8 = counter.SendsUtf8();
  result.firstLongLine = counter.FirstLongLine();
  result.failure = chunks.Failure();
  return result;
}

namespace {

std::string LongLineText(int64_t line) {
  return "line " + std::to_string(line) + " is longer than 255 characters";
}

// The end of a file's sending: the pause in which the driver sends what is
// queued; after a whole file the transmitter is then drained, for as long
// as the characters still queued need at the rate (a slow line still holds
// up to 16 of them: 0.5 s at 300 baud); then the port is closed.
void CloseTextSendPort(bool drain) {
  const uint8_t port = TransferPort();
  const uint64_t frameNs = 10ull * DivisorForRate(static_cast<uint8_t>(Settings.SendRate)) *
                           1000000000ull / 115200ull;  // start, 7 data, parity, stop
  const uint64_t deadline =
      ClockNowNs() + kFileEndPauseMs * 1000000ull + (SerialTxCount(port) + 2ull) * frameNs;
  HostDelayMs(kFileEndPauseMs);
  while (drain && SerialTxCount(port) != 0 && ClockNowNs() < deadline) HostPollUntil(deadline);
  SerialClose(port, false, false);
}

}  // namespace

namespace {

// Counting pass; in a batch only the scan for what would keep the file
// from going out whole, and the count is not shown (as after a key).
LineCount CountBeforeSending(TextView name, int64_t size, bool batch) {
  if (batch) {
    LineCount count = CountLinesOfFile(name, size, 0);
    count.interrupted = true;
    return count;
  }
  ConsoleGotoXY(1, 5);
  ConsoleWrite(Message(kSendingFileMessage).View());
  WriteBright(name);
  ConsoleGotoXY(1, 7);
  ConsoleWrite(Message(kCountingMessage).View());
  ConsoleWrite(' ');
  ConsoleHighVideo();
  LineCount count = CountLinesOfFile(name, size, ConsoleWhereX());
  ConsoleNormVideo();
  return count;
}

// Transfer screen: the file's line count, or only its name when the count
// was given up, over a double bar; the echo of the lines starts below it.
void DrawTransferScreen(TextView name, const LineCount& count) {
  ClearScreenRows(4, kScreenRows);
  ConsoleGotoXY(5, 5);
  if (!count.interrupted) {
    ConsoleWrite(Message(kLinesInFileMessage).View());
    ConsoleHighVideo();
    ConsoleWrite(name);
    ConsoleWrite(':');
    ConsoleWriteNumber(count.lines);
    ConsoleNormVideo();
  } else {
    ConsoleWrite(Message(kSendingFileMessage).View());
    WriteBright(name);
  }
  ConsoleGotoXY(1, 8);
  for (int i = 0; i < kScreenColumns; ++i) ConsoleWrite(kDoubleBar);
  ConsoleGotoXY(1, 9);
}

// How the sending of one file's lines went.
struct FileSending {
  std::string failure;       // why the file stopped before its end
  bool lineLost = false;     // the line went
  bool echoAreaSet = false;  // the echo window below the bar is in place
  int32_t lines = 0;         // the file's lines handled
};

void SendCharacter(uint8_t ch, SendRunState& run, FileSending& sending) {
  run.lastResult = SendRetrying(ch);
  if (run.lastResult == kSendLineLost) {
    sending.lineLost = true;
    run.lastResult = kSendAbandoned;
  }
}

// Reads the next line into assembler. False when there is none to send:
// the end of the file, or a stop whose reason goes into sending.
bool ReadNextLine(FileChunks& chunks, LineAssembler& assembler, int32_t processed,
                  FileSending& sending) {
  assembler.StartLine();
  for (;;) {
    uint8_t byte = 0;
    if (!chunks.NextByte(byte)) {
      assembler.EndOfBytes();
      break;
    }
    if (assembler.Take(byte)) break;
  }
  // A line cut short by a failed read is not sent.
  if (!chunks.Failure().empty()) {
    sending.failure = chunks.Failure();
    return false;
  }
  // The empty remainder after a final LF is no line.
  if (!assembler.bytesTaken) return false;
  // The file changed since it was scanned.
  if (assembler.cut) {
    sending.failure = LongLineText(processed + 1);
    return false;
  }
  if (TransferLineLost()) {
    sending.lineLost = true;
    return false;
  }
  return true;
}

// The first line sent tells whether the file is a numbered program: a
// digit right after its first '%'. Every file decides for itself: a first
// line without one (a '%' alone, no '%' at all) makes the file unnumbered,
// whatever the file before it was.
void NoteProgramNumber(const SendLine& firstLine, SendRunState& run) {
  const std::string_view text = firstLine.View().AsStringView();
  const size_t percent = text.find('%');
  run.programNumber = percent != std::string_view::npos && percent + 1 < text.size() &&
                      text[percent + 1] >= '0' && text[percent + 1] <= '9';
}

// One line on the wire, each character echoed once it went, then the LF
// unless the line is the file's last.
void SendEchoedLine(const SendLine& line, bool lastLine, SendRunState& run, FileSending& sending) {
  for (size_t i = 0; i < line.Length(); ++i) {
    Transfer.CurrentChar = line.chars[i];
    SendCharacter(line.chars[i], run, sending);
    if (run.lastResult == kSendAbandoned) break;
    ConsoleWrite(line.chars[i]);
  }
  ConsoleWriteLn();
  if (run.lastResult == kSendDone && !lastLine) SendCharacter(kLf, run, sending);
  if (!sending.echoAreaSet) {
    SetWindow(1, 10, kScreenColumns, kScreenRows);
    ConsoleGotoXY(1, 2);
    sending.echoAreaSet = true;
  }
}

// The file's lines, comments taken out of a commented file, with the
// counters after each; ends at the end of the file or at the first stop.
// A file that did not go out whole is abandoned.
void SendFileLines(TextView name, const LineCount& count, FileChunks& chunks, SendRunState& run,
                   FileSending& sending) {
  run.lastResult = kSendDone;
  const bool commented = HasCommentedName(name);
  bool insideBlockComment = false;
  bool firstLinePending = true;
  int32_t processed = 0;
  LineAssembler assembler;
  assembler.utf8 = count.utf8;
  while (!assembler.endOfFile && run.lastResult != kSendAbandoned) {
    if (!ReadNextLine(chunks, assembler, processed, sending)) break;
    CommentResult out;
    if (commented) {
      out = RemoveComments(assembler.line, insideBlockComment);
    } else {
      out.line = assembler.line;
    }
    if (out.send) {
      if (firstLinePending) {
        firstLinePending = false;
        NoteProgramNumber(out.line, run);
      }
      SendEchoedLine(out.line, assembler.endOfFile, run, sending);
    }
    ++processed;
    sending.lines = processed;
    DrawCounters(processed, count);
    TransferReportProgress(chunks.BytesTaken(), processed);
  }
  if (sending.failure.empty() && !sending.lineLost && run.lastResult != kSendAbandoned &&
      TransferLineLost())
    sending.lineLost = true;
  // A file that did not go out whole gets no end mark, and no batch
  // member follows it: the machine must not take the next program for
  // the rest of this one.
  if (!sending.failure.empty() || sending.lineLost) run.lastResult = kSendAbandoned;
}

// End mark and batch separator.
void SendEndMark(bool batch, SendRunState& run, FileSending& sending) {
  if (run.lastResult != kSendAbandoned && (!batch || !run.programNumber))
    SendCharacter(kDc3, run, sending);
  if (batch && run.lastResult != kSendAbandoned) {
    for (int i = 0; i < kBatchSeparatorNuls; ++i) {
      run.lastResult = SendHandshaked(0x00);
      if (run.lastResult != kSendDone) break;
    }
  }
}

// The journal's outcome of a file that got as far as its sending.
void NoteSendOutcome(TransferJournal& journal, bool opened, const SendRunState& run,
                     const FileSending& sending) {
  if (sending.lineLost) journal.Failed(kLineLostText);
  if (!sending.failure.empty()) journal.Failed(sending.failure);
  if (!opened) journal.Failed("the file could not be opened");
  if (!run.deviceReady) journal.Cancelled("the device was not ready");
  if (run.lastResult == kSendAbandoned) journal.Cancelled("stopped before the end");
  journal.Done();
}

}  // namespace

bool SendOneAsciiFile(TextView name, bool batch, SendRunState& run) {
  const int64_t size = SizeOf(name);
  if (size < 0) return false;
  TransferJournal journal("send", name);
  KeyBufferClear();
  ClearScreenRows(4, kScreenRows);

  const LineCount count = CountBeforeSending(name, size, batch);
  if (!count.opened) {
    journal.Failed("the file could not be opened");
    return false;
  }
  TransferReportFileStarted(name, size, count.lines);
  if (!count.failure.empty()) {
    journal.Failed(count.failure);
    // Nothing is sent; a batch stops here, as after a broken file.
    ReportFileProblem(name, TextView(count.failure));
    run.lastResult = kSendAbandoned;
    return true;
  }
  if (count.firstLongLine != 0) {
    journal.Failed(LongLineText(count.firstLongLine));
    // Nothing of this file is sent; a batch goes on with the next one.
    ReportFileProblem(name, TextView(LongLineText(count.firstLongLine)));
    return true;
  }

  if (!OpenTextSendPort()) {
    journal.Failed("the port could not be opened");
    run.deviceReady = false;  // the rest of a batch would fail the same way
    return true;
  }
  DrawTransferScreen(name, count);

  FileChunks chunks;
  const bool opened = chunks.Open(name, size);
  run.deviceReady = WaitDeviceReady(TransferPort());
  FileSending sending;
  if (opened && run.deviceReady) {
    SendFileLines(name, count, chunks, run, sending);
    SendEndMark(batch, run, sending);
  }

  CloseTextSendPort(run.lastResult != kSendAbandoned);
  chunks.Close();
  FullScreen();
  journal.Counted(chunks.Taken(), sending.lines);
  NoteSendOutcome(journal, opened, run, sending);
  if (sending.lineLost) {
    ReportFileProblem(name, kLineLostText);
  } else if (!sending.failure.empty()) {
    ReportFileProblem(name, TextView(sending.failure));
  }
  return true;
}

}  // namespace lirvax
