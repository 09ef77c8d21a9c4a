// The progress of a transfer command (transfer_command_progress.h).
#include "commands/transfer_command_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/command_process.h"

namespace lirvax {

namespace {

constexpr uint64_t kBarIntervalNs = 200'000'000;      // five a second at most
constexpr uint64_t kPlainIntervalNs = 5'000'000'000;  // a line every five seconds
constexpr int kBarCells = 20;

// Bytes a second, once a little time has passed.
int64_t RateOf(const ProgressFigures& f) {
  if (f.elapsedNs < 100'000'000) return -1;
  return static_cast<int64_t>(static_cast<double>(f.bytesDone) * 1e9 /
                              static_cast<double>(f.elapsedNs));
}

std::string TimeLeftText(const ProgressFigures& f) {
  const int64_t rate = RateOf(f);
  if (f.bytesTotal < 0 || rate <= 0) return "";
  const int64_t left = std::max<int64_t>(0, f.bytesTotal - f.bytesDone);
  return DurationText(static_cast<uint64_t>(left / rate)) + " left";
}

}  // namespace

std::string GroupedNumber(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string DurationText(uint64_t seconds) {
  const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  auto two = [](uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (h != 0) return std::to_string(h) + ":" + two(m) + ":" + two(s);
  return std::to_string(m) + ":" + two(s);
}

namespace {

// How much the bar's text gives up to fit its terminal, step by step: the
// figures left (done and total show them as well), then the bar's cells
// (its percentage stays), then the bytes by the megabyte, then the lines.
// The rate and the time left go last of all.
enum class BarFit { kWhole, kNoLeft, kNoCells, kMegabytes, kNoLines };

std::string Megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string BarText(const ProgressFigures& f, BarFit fit) {
  const bool noLeft = fit >= BarFit::kNoLeft;
  std::string text;
  if (f.bytesTotal >= 0) {
    const double part =
        f.bytesTotal == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(f.bytesDone) / static_cast<double>(f.bytesTotal));
    if (fit < BarFit::kNoCells) {
      const int filled = static_cast<int>(part * kBarCells);
      text = "[" + std::string(static_cast<size_t>(filled), '#') +
             std::string(static_cast<size_t>(kBarCells - filled), '.') + "] ";
    }
    text += std::to_string(static_cast<int>(part * 100)) + "% ";
  }
  text += f.file + "  ";
  if (fit >= BarFit::kMegabytes) {
    text += Megabytes(f.bytesDone);
    text += f.bytesTotal >= 0 ? "/" + Megabytes(f.bytesTotal) + " MB" : " MB";
  } else {
    text += GroupedNumber(f.bytesDone);
    if (f.bytesTotal >= 0) {
      text += "/" + GroupedNumber(f.bytesTotal) + " bytes";
      if (!noLeft)
        text += " (" + GroupedNumber(std::max<int64_t>(0, f.bytesTotal - f.bytesDone)) + " left)";
    } else {
      text += " bytes";
    }
  }
  if (f.linesDone >= 0 && f.linesTotal >= 0 && fit < BarFit::kNoLines) {
    text += "  " + GroupedNumber(f.linesDone) + "/" + GroupedNumber(f.linesTotal) + " lines";
    if (!noLeft)
      text += " (" + GroupedNumber(std::max<int64_t>(0, f.linesTotal - f.linesDone)) + " left)";
  }
  const int64_t rate = RateOf(f);
  if (rate >= 0) text += "  " + GroupedNumber(rate) + " B/s";
  const std::string left = TimeLeftText(f);
  if (!left.empty()) text += "  " + left;
  return text;
}

}  // namespace

std::string ProgressBarText(const ProgressFigures& f, int columns) {
  // The last column stays free: a terminal that wraps there would scroll.
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  std::string text = BarText(f, BarFit::kWhole);
  for (const BarFit fit :
       {BarFit::kNoLeft, BarFit::kNoCells, BarFit::kMegabytes, BarFit::kNoLines}) {
    if (room == 0 || text.size() <= room) break;
    text = BarText(f, fit);
  }
  if (room != 0 && text.size() > room) text.resize(room);
  return text;
}

std::string ProgressPlainText(const ProgressFigures& f) {
  std::string text = f.file + ": " + std::to_string(f.bytesDone);
  if (f.bytesTotal >= 0) text += " of " + std::to_string(f.bytesTotal);
  text += " bytes";
  if (f.linesDone >= 0 && f.linesTotal >= 0)
    text += ", " + std::to_string(f.linesDone) + " of " + std::to_string(f.linesTotal) + " lines";
  const int64_t rate = RateOf(f);
  if (rate >= 0) text += ", " + std::to_string(rate) + " B/s";
  const std::string left = TimeLeftText(f);
  if (!left.empty()) text += ", " + left;
  return text;
}

ProgressPrinter::ProgressPrinter(std::string command, bool terminal, bool quiet, int columns)
    : command_(std::move(command)), terminal_(terminal), quiet_(quiet), columns_(columns) {}

void ProgressPrinter::FileStarted(const std::string& file, int64_t bytes, int64_t lines,
                                  uint64_t nowNs) {
  figures_ = ProgressFigures{};
  figures_.file = file;
  figures_.bytesTotal = bytes;
  figures_.linesTotal = lines;
  figures_.linesDone = lines >= 0 ? 0 : -1;
  active_ = true;
  startNs_ = lastDrawNs_ = nowNs;
  if (terminal_) Draw(nowNs);
}

void ProgressPrinter::Progress(int64_t bytesDone, int64_t linesDone, uint64_t nowNs) {
  if (!active_) return;
  figures_.bytesDone = bytesDone;
  if (linesDone >= 0) figures_.linesDone = linesDone;
  const uint64_t interval = terminal_ ? kBarIntervalNs : kPlainIntervalNs;
  if (nowNs - lastDrawNs_ >= interval) Draw(nowNs);
}

void ProgressPrinter::Draw(uint64_t nowNs) {
  lastDrawNs_ = nowNs;
  figures_.elapsedNs = nowNs - startNs_;
  if (quiet_) return;
  if (terminal_) {
    CommandWriteError("\r" + ProgressBarText(figures_, columns_) + "\x1b[K");
    barShown_ = true;
  } else {
    CommandWriteError(command_ + ": " + ProgressPlainText(figures_) + "\n");
  }
}

void ProgressPrinter::ClearBar() {
  if (!barShown_) return;
  CommandWriteError("\r\x1b[K");
  barShown_ = false;
}

void ProgressPrinter::Line(const std::string& text) {
  active_ = false;
  if (quiet_) return;
  ClearBar();
  CommandWriteError(command_ + ": " + text + "\n");
}

void ProgressPrinter::Failure(const std::string& text) {
  active_ = false;
  ClearBar();
  CommandWriteError(command_ + ": " + text + "\n");
}

void ProgressPrinter::Finish() {
  ClearBar();
  active_ = false;
}

}  // namespace lirvax
