// The G-code reader on a generated part program of 200 MB (the drip-feed
// size) and on each part program of a data folder.
//
// Each run measures, beside an anchor taken in the same run:
//   - reading the generated program (file read in 256 KiB blocks, every
//     move handed to a sink) in MB/s, against `wc -l` on the same file
//     (goal: at least 200 MB/s);
//   - each program of the data folder read from its file, in ms
//     (goal: at most 20 ms each; the slowest file of a run counts), against
//     reading its bytes alone;
// and once, after the runs, the peak resident memory (goal: at most 16 MB),
// against the resident memory before the first read.
// The figures of each run are printed; the summary gives the median and
// the spread (lowest to highest) over the runs, and a goal missed by the
// median prints MISSED and makes the exit status 1.
//
// Usage: bench_gcode_reader generate PATH BYTES
//        bench_gcode_reader measure PATH DATA_FOLDER [RUNS]   (default 5 runs)
#include "gcode/gcode_reader.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_measure.h"

namespace lirvax::bench {
namespace {

constexpr double kReadGoalMBps = 200.0;
constexpr double kFileGoalMs = 20.0;
constexpr double kMemoryGoalMB = 16.0;
constexpr size_t kBlockBytes = 256 * 1024;

// ---- The generated program -------------------------------------------------

// Straight feeds, arcs by centre and by radius in both directions, rapids
// and plunges, wandering over a 200 mm square, as CAM output looks.
int Generate(const char* path, int64_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 2;
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto unit = [&] { return static_cast<double>(next() % 1000000) / 1000000.0; };
  // Positions as the program writes them, so that the next arc's centre
  // is where the reader will find it.
  auto Round = [](double v) { return std::round(v * 1000) / 1000; };
  std::fputs("%\nO1000 (GENERATED)\nG21 G17 G90 G94\nG0 Z5.000\nG0 X0.000 Y0.000\n", f);
  double x = 0, y = 0;
  int64_t written = 60;
  char line[160];
  int64_t n = 10;
  while (written < bytes - 16) {
    const uint64_t kind = next() % 10;
    int len = 0;
    if (kind < 6) {
      // Steer back towards the middle so the path stays on the part.
      if (std::hypot(x, y) > 100) {
        x -= x * (0.05 + unit() * 0.1);
        y -= y * (0.05 + unit() * 0.1);
      } else {
        x += unit() * 20 - 10;
        y += unit() * 20 - 10;
      }
      x = Round(x);
      y = Round(y);
      len = std::snprintf(line, sizeof line, "N%lld G1 X%.3f Y%.3f F%d\n",
                          static_cast<long long>(n), x, y, 600 + static_cast<int>(next() % 900));
    } else if (kind < 9) {
      // A centre 2 to 12 mm away, the end a turn of 30 to 330 degrees on.
      const double r = 2 + unit() * 10;
      const double angle = unit() * 2 * M_PI;
      const double cx = x + r * std::cos(angle), cy = y + r * std::sin(angle);
      const double start = angle + M_PI;
      const bool cw = next() % 2;
      const double turn = (M_PI / 6 + unit() * (5 * M_PI / 3)) * (cw ? -1 : 1);
      const double ex = cx + r * std::cos(start + turn), ey = cy + r * std::sin(start + turn);
      if (kind < 8) {
        len = std::snprintf(line, sizeof line, "N%lld G%d X%.3f Y%.3f I%.3f J%.3f\n",
                            static_cast<long long>(n), cw ? 2 : 3, ex, ey, cx - x, cy - y);
      } else {
        const bool large = std::fabs(turn) > M_PI;
        len = std::snprintf(line, sizeof line, "N%lld G%d X%.3f Y%.3f R%.3f\n",
                            static_cast<long long>(n), cw ? 2 : 3, ex, ey, large ? -r : r);
      }
      x = Round(ex);
      y = Round(ey);
    } else {
      x = Round(unit() * 160 - 80);
      y = Round(unit() * 160 - 80);
      len = std::snprintf(line, sizeof line, "N%lld G0 Z5.000\nG0 X%.3f Y%.3f\nG1 Z-%.3f F300\n",
                          static_cast<long long>(n), x, y, unit() * 3);
    }
    std::fwrite(line, 1, static_cast<size_t>(len), f);
    written += len;
    n += 10;
  }
  std::fputs("M30\n%\n", f);
  return std::fclose(f) == 0 ? 0 : 2;
}

// ---- Reading -------------------------------------------------------------------

struct Counted {
  int64_t moves = 0;
  int64_t arcs = 0;
};

void CountMove(void* context, const GcodeMove& move) {
  Counted& c = *static_cast<Counted*>(context);
  ++c.moves;
  c.arcs +=
      move.motion == GcodeMotion::ArcClockwise || move.motion == GcodeMotion::ArcCounterClockwise;
}

// Reads a file through the reader; false when it cannot be read.
bool ReadFile(const std::string& path, GcodeSummary& summary, Counted& counted,
              std::vector<char>& block) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  GcodeReader reader;
  GcodeStart(reader, {}, GcodeSink{&counted, CountMove, nullptr});
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0)
    GcodeFeed(reader, block.data(), got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  GcodeFinish(reader);
  summary = reader.summary;
  return ok;
}

// Reading the file's bytes alone, in ms.
double BytesAloneMs(const std::string& path, std::vector<char>& block) {
  const uint64_t start = NowNs();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  uint64_t sum = 0;
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) sum += block[got - 1];
  std::fclose(f);
  const double ms = (NowNs() - start) / 1e6;
  return sum == 0xFFFFFFFFFFFFull ? ms + 1 : ms;  // the sum keeps the loop
}

// wc -l on the file: seconds and its count.
bool WcLines(const std::string& path, double& seconds, int64_t& lines) {
  const std::string command = "wc -l < '" + path + "'";
  const uint64_t start = NowNs();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  long long count = -1;
  const int got = std::fscanf(p, "%lld", &count);
  const int status = pclose(p);
  seconds = (NowNs() - start) / 1e9;
  lines = count;
  return got == 1 && status == 0;
}

std::vector<std::string> DataFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* d = opendir(folder.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' || name == "SOURCES.md") continue;
    files.push_back(name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

struct Spread {
  double median, low, high;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

int Measure(const std::string& path, const std::string& folder, int runs) {
  std::vector<char> block(kBlockBytes);
  const std::vector<std::string> files = DataFiles(folder);
  if (files.empty()) {
    std::fprintf(stderr, "bench_gcode_reader: no programs in %s\n", folder.c_str());
    return 2;
  }
  const double baselineMB = MemoryMB("VmRSS:");
  std::vector<double> readMBps, wcMBps, slowestMs, slowestAloneMs;
  std::vector<std::vector<double>> fileMs(files.size()), aloneMs(files.size());
  for (int r = 0; r < runs; ++r) {
    GcodeSummary s;
    Counted counted;
    const uint64_t start = NowNs();
    if (!ReadFile(path, s, counted, block)) {
      std::fprintf(stderr, "bench_gcode_reader: cannot read %s\n", path.c_str());
      return 2;
    }
    const double seconds = (NowNs() - start) / 1e9;
    double wcSeconds = 0;
    int64_t wcCount = 0;
    if (!WcLines(path, wcSeconds, wcCount)) {
      std::fprintf(stderr, "bench_gcode_reader: wc -l failed\n");
      return 2;
    }
    // The figure means something only if the whole program was followed.
    if (s.lines != wcCount || s.skippedCount != 0 || counted.moves != s.moves) {
      std::fprintf(stderr, "bench_gcode_reader: %lld lines read (wc -l: %lld), %lld not followed\n",
                   static_cast<long long>(s.lines), static_cast<long long>(wcCount),
                   static_cast<long long>(s.skippedCount));
      return 2;
    }
    std::ifstream size(path, std::ios::binary | std::ios::ate);
    const double megabytes = static_cast<double>(size.tellg()) / 1e6;
    readMBps.push_back(megabytes / seconds);
    wcMBps.push_back(megabytes / wcSeconds);
    double slowest = 0, slowestAlone = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string file = folder + "/" + files[i];
      GcodeSummary fs;
      Counted fc;
      const uint64_t t0 = NowNs();
      if (!ReadFile(file, fs, fc, block)) {
        std::fprintf(stderr, "bench_gcode_reader: cannot read %s\n", file.c_str());
        return 2;
      }
      const double ms = (NowNs() - t0) / 1e6;
      const double alone = BytesAloneMs(file, block);
      fileMs[i].push_back(ms);
      aloneMs[i].push_back(alone);
      if (ms > slowest) slowest = ms, slowestAlone = alone;
    }
    slowestMs.push_back(slowest);
    slowestAloneMs.push_back(slowestAlone);
    if (r == 0)
      std::printf("program: %.1f MB, %lld lines, %lld moves (%lld arcs)\n", megabytes,
                  static_cast<long long>(s.lines), static_cast<long long>(s.moves),
                  static_cast<long long>(counted.arcs));
    std::printf("run %d: read %.1f MB/s (wc -l %.1f MB/s); slowest data program %.3f ms\n", r + 1,
                readMBps.back(), wcMBps.back(), slowest);
    std::fflush(stdout);
  }
  const double peakMB = MemoryMB("VmHWM:");

  bool missed = false;
  auto report = [&](const std::string& what, Spread s, const char* unit, bool ok, const char* goal,
                    const std::string& anchor) {
    std::printf("%-44s median %9.3f %-4s (%.3f to %.3f)  goal %s  anchor %s%s\n", what.c_str(),
                s.median, unit, s.low, s.high, goal, anchor.c_str(), ok ? "" : "  MISSED");
    missed |= !ok;
  };
  auto text = [](double v, const char* unit) {
    char b[48];
    std::snprintf(b, sizeof b, "%.3f %s", v, unit);
    return std::string(b);
  };
  std::printf("summary over %d runs:\n", runs);
  const Spread read = SpreadOf(readMBps);
  report("reading the generated program", read, "MB/s", read.median >= kReadGoalMBps, ">= 200 MB/s",
         "wc -l " + text(SpreadOf(wcMBps).median, "MB/s"));
  for (size_t i = 0; i < files.size(); ++i) {
    const Spread s = SpreadOf(fileMs[i]);
    report(files[i], s, "ms", s.median <= kFileGoalMs, "<= 20 ms",
           "bytes alone " + text(SpreadOf(aloneMs[i]).median, "ms"));
  }
  const Spread slowest = SpreadOf(slowestMs);
  report("slowest data program of a run", slowest, "ms", slowest.median <= kFileGoalMs, "<= 20 ms",
         "bytes alone " + text(SpreadOf(slowestAloneMs).median, "ms"));
  report("peak resident memory", Spread{peakMB, peakMB, peakMB}, "MB", peakMB <= kMemoryGoalMB,
         "<= 16 MB", "before the first read " + text(baselineMB, "MB"));
  return missed ? 1 : 0;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 4) {
    return lirvax::bench::Generate(argv[2], std::atoll(argv[3]));
  }
  if (command == "measure" && (argc == 4 || argc == 5)) {
    return lirvax::bench::Measure(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 5);
  }
  std::fprintf(stderr,
               "usage: bench_gcode_reader generate PATH BYTES\n"
               "       bench_gcode_reader measure PATH DATA_FOLDER [RUNS]\n");
  return 2;
}
