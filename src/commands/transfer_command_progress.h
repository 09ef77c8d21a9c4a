// What a transfer command writes on standard error while it runs: on a
// terminal one bar, redrawn at most five times a second (the file, bytes
// and lines done and left, the rate, the time left; for a reception the
// file and its size so far); otherwise one plain line every five seconds.
// Every file's outcome is one line of its own (the bar is cleared first);
// quiet leaves only the failures.
//
// The texts are built by pure functions of the figures (tested as tables);
// the printer decides when, from the time it is given.
#pragma once

#include <cstdint>
#include <string>

namespace lirvax {

struct ProgressFigures {
  std::string file;
  int64_t bytesDone = 0;
  int64_t bytesTotal = -1;  // -1: not known (a reception)
  int64_t linesDone = -1;   // -1: not counted
  int64_t linesTotal = -1;
  uint64_t elapsedNs = 0;
};

// "1,234,567" for 1234567.
std::string GroupedNumber(int64_t value);
// "0:35", "12:03", "1:02:03".
std::string DurationText(uint64_t seconds);
// The bar line of a terminal, at most columns characters wide (without the
// carriage return and the erase that the printer adds).
std::string ProgressBarText(const ProgressFigures& figures, int columns);
// The plain line written where standard error is no terminal.
std::string ProgressPlainText(const ProgressFigures& figures);

class ProgressPrinter {
 public:
  // command: "lirvax send", the prefix of every line.
  ProgressPrinter(std::string command, bool terminal, bool quiet, int columns);
  void FileStarted(const std::string& file, int64_t bytes, int64_t lines, uint64_t nowNs);
  void Progress(int64_t bytesDone, int64_t linesDone, uint64_t nowNs);
  // A line of its own: an outcome (not written when quiet) or a failure.
  void Line(const std::string& text);
  void Failure(const std::string& text);
  // The last figures once more where no terminal shows them, and the bar
  // cleared.
  void Finish();

 private:
  void Draw(uint64_t nowNs);
  void ClearBar();

  std::string command_;
  bool terminal_;
  bool quiet_;
  int columns_;
  bool active_ = false;    // a file under way
  bool barShown_ = false;  // the bar stands on the terminal's last line
  uint64_t startNs_ = 0;
  uint64_t lastDrawNs_ = 0;
  ProgressFigures figures_;
};

}  // namespace lirvax
