// The viewers on files of a gigabyte: a generated part program (about 24
// million lines) and a file of random bytes.
//
// Each run measures, beside an anchor taken in the same run:
//   - opening the text file (the line count, the first cache load and the
//     first screen) in GB/s, against `wc -l` on the same file
//     (goals: at least 2 GB/s and a quarter of wc -l's rate);
//   - the latency of End from the top and of PgUp, PgDn and End at the end
//     of each file, from the key typed to the screen drawn and the next key
//     awaited (goal: at most 5 ms each; the worst press of a run counts),
//     against one cache move done the plain way (the text decoded again
//     from its first byte in 512-byte blocks; the binary cache read one
//     byte at a time);
//   - the peak resident memory (goal: at most 16 MB), against the resident
//     memory before the first file was opened.
// The figures of each run are printed; the summary gives the median and
// the spread (lowest to highest) over the runs, and a goal missed by the
// median prints MISSED and makes the exit status 1.
//
// Usage: bench_viewer_files generate-text PATH BYTES
//        bench_viewer_files generate-binary PATH BYTES
//        bench_viewer_files measure TEXT BINARY [RUNS]   (default 5 runs)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "viewer/byte_viewer.h"
#include "viewer/text_viewer.h"
#include "viewer/viewer.h"
#include "viewer_bench_support.h"

namespace lirvax::bench {
namespace {

constexpr double kOpenGoalGBps = 2.0;
constexpr double kOpenGoalShareOfWc = 0.25;
constexpr double kKeyGoalMs = 5.0;
constexpr double kMemoryGoalMB = 16.0;

// ---- Files ---------------------------------------------------------------

int GenerateText(const char* path, int64_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 2;
  std::vector<char> block(1 << 20);
  size_t used = 0;
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int64_t written = 0;
  for (uint64_t n = 1; written < bytes; ++n) {
    char line[96];
    const uint64_t r = next();
    int len;
    if (n % 50 == 0) {
      len = std::snprintf(line, sizeof line, "(PASSE %llu)\n",
                          static_cast<unsigned long long>(n / 50));
    } else {
      len = std::snprintf(line, sizeof line, "N%llu G0%d X%d.%03d Y-%d.%03d Z%d.%03d F%d\n",
                          static_cast<unsigned long long>(n), int(r % 4), int(r >> 8 & 511),
                          int(r >> 17 & 511), int(r >> 26 & 255), int(r >> 34 & 511),
                          int(r >> 43 & 15), int(r >> 47 & 511), 500 + int(r >> 56) * 10);
    }
    len = static_cast<int>(std::min<int64_t>(len, bytes - written));
    if (used + static_cast<size_t>(len) > block.size()) {
      std::fwrite(block.data(), 1, used, f);
      used = 0;
    }
    std::memcpy(block.data() + used, line, static_cast<size_t>(len));
    used += static_cast<size_t>(len);
    written += len;
  }
  std::fwrite(block.data(), 1, used, f);
  return std::fclose(f) == 0 ? 0 : 2;
}

int GenerateBinary(const char* path, int64_t bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return 2;
  std::vector<uint64_t> block(1 << 17);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int64_t written = 0; written < bytes;) {
    for (uint64_t& w : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      w = state;
    }
    const size_t n = static_cast<size_t>(
        std::min<int64_t>(bytes - written, static_cast<int64_t>(block.size() * 8)));
    std::fwrite(block.data(), 1, n, f);
    written += static_cast<int64_t>(n);
  }
  return std::fclose(f) == 0 ? 0 : 2;
}

// ---- Keys and their latency ----------------------------------------------

// The keys, then Esc to leave the viewer.
void InstallKeys(std::vector<KeyStroke> keys) {
  keys.push_back(Chr(kKeyEsc));
  InstallTimedKeys(std::move(keys));
}

// Milliseconds the key at index i took (to the next key typed).
double KeyMs(size_t i) {
  return (timed.typedNs[i + 1] - timed.typedNs[i]) / 1e6;
}

// ---- Anchors -------------------------------------------------------------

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

// One cache load the plain way, at the end of the text: the file decoded
// from its first byte in 512-byte blocks until the cache start.
double PlainTextLoadMs(const std::string& path, int64_t cacheStart) {
  const uint64_t start = NowNs();
  DosFile file;
  if (DosOpen(TextView(path), file) != kDosOk) return -1;
  uint8_t block[512];
  size_t got = 0;
  int64_t counter = 0, slots = 0;
  TextLine accumulator;
  while (slots < kTextCacheSlots && DosRead(file, block, sizeof block, got) == kDosOk && got > 0) {
    for (size_t i = 0; i < got && slots < kTextCacheSlots; ++i) {
      if (block[i] == kLineFeedByte) {
        if (++counter >= cacheStart) ++slots;
        accumulator.Clear();
      } else {
        TextDecodeByte(accumulator, block[i]);
      }
    }
  }
  (void)DosClose(file);
  return (NowNs() - start) / 1e6;
}

// One cache fill the plain way at the end of the binary: 1,024 reads of
// one byte.
double PlainByteFillMs(const std::string& path, int64_t size) {
  const uint64_t start = NowNs();
  DosFile file;
  if (DosOpen(TextView(path), file) != kDosOk) return -1;
  if (DosSeek(file, std::max<int64_t>(0, size - 1024)) != kDosOk) return -1;
  uint8_t byte;
  size_t got = 0;
  for (int i = 0; i < 1024 && DosRead(file, &byte, 1, got) == kDosOk && got == 1; ++i) {
  }
  (void)DosClose(file);
  return (NowNs() - start) / 1e6;
}

// ---- One run -------------------------------------------------------------

struct RunFigures {
  double openGBps = 0, wcGBps = 0;
  double textEndFromTopMs = 0, textPgUpMs = 0, textPgDnMs = 0, textEndMs = 0;
  double byteEndFromTopMs = 0, bytePgUpMs = 0, bytePgDnMs = 0, byteEndMs = 0;
  double plainTextLoadMs = 0, plainByteFillMs = 0;
};

constexpr int kPresses = 24;

// The keys after End: PgUp and PgDn runs near the end, End again. Returns
// the worst latency of each kind through the indexes of the keys.
std::vector<KeyStroke> EndKeys() {
  std::vector<KeyStroke> keys = {Ext(kScanEnd)};
  for (int i = 0; i < kPresses; ++i) keys.push_back(Ext(kScanPgUp));
  for (int i = 0; i < kPresses; ++i) keys.push_back(Ext(kScanPgDn));
  for (int i = 0; i < kPresses; ++i) keys.push_back(Ext(kScanPgUp));
  keys.push_back(Ext(kScanEnd));
  return keys;
}
void WorstOf(double& pgUp, double& pgDn, double& end, double& endFromTop) {
  endFromTop = KeyMs(0);
  pgUp = pgDn = 0;
  for (int i = 1; i <= kPresses; ++i) pgUp = std::max(pgUp, KeyMs(i));
  for (int i = kPresses + 1; i <= 2 * kPresses; ++i) pgDn = std::max(pgDn, KeyMs(i));
  for (int i = 2 * kPresses + 1; i <= 3 * kPresses; ++i) pgUp = std::max(pgUp, KeyMs(i));
  end = KeyMs(3 * kPresses + 1);
}

bool Run(const std::string& text, const std::string& binary, int64_t textBytes, int64_t binaryBytes,
         RunFigures& f) {
  double wcSeconds = 0;
  int64_t wcCount = 0;
  if (!WcLines(text, wcSeconds, wcCount)) {
    std::fprintf(stderr, "bench_viewer_files: wc -l failed\n");
    return false;
  }
  f.wcGBps = textBytes / wcSeconds / 1e9;

  TextViewerReset();
  InstallKeys(EndKeys());
  ShowAsciiFile(TextView(text));
  if (TextViewer.lineCount != wcCount) {
    std::fprintf(stderr, "bench_viewer_files: %lld lines counted, wc -l says %lld\n",
                 static_cast<long long>(TextViewer.lineCount), static_cast<long long>(wcCount));
    return false;
  }
  if (TextViewer.position.topLine != TextViewer.lineCount - 13) {
    std::fprintf(stderr, "bench_viewer_files: the keys did not end at the end of the text\n");
    return false;
  }
  f.openGBps = textBytes / ((timed.typedNs[0] - timed.startNs) / 1e9) / 1e9;
  WorstOf(f.textPgUpMs, f.textPgDnMs, f.textEndMs, f.textEndFromTopMs);
  f.plainTextLoadMs = PlainTextLoadMs(text, TextViewer.lineCount - 100);

  ByteViewerReset();
  InstallKeys(EndKeys());
  ShowBinaryFile(TextView(binary));
  if (ByteViewer.fileSize != binaryBytes) {
    std::fprintf(stderr, "bench_viewer_files: the binary file shows %lld bytes\n",
                 static_cast<long long>(ByteViewer.fileSize));
    return false;
  }
  if (ByteViewer.position.top != binaryBytes - 255) {
    std::fprintf(stderr, "bench_viewer_files: the keys did not end at the end of the bytes\n");
    return false;
  }
  WorstOf(f.bytePgUpMs, f.bytePgDnMs, f.byteEndMs, f.byteEndFromTopMs);
  f.plainByteFillMs = PlainByteFillMs(binary, binaryBytes);
  return true;
}

struct Spread {
  double median, low, high;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

int Measure(const std::string& text, const std::string& binary, int runs) {
  int64_t textBytes = 0, binaryBytes = 0;
  {
    std::ifstream t(text, std::ios::binary | std::ios::ate),
        b(binary, std::ios::binary | std::ios::ate);
    textBytes = t.tellg();
    binaryBytes = b.tellg();
  }
  if (textBytes <= 0 || binaryBytes <= 0) {
    std::fprintf(stderr, "bench_viewer_files: cannot read the files\n");
    return 2;
  }
  if (!ViewerBenchStart()) return 2;
  const double baselineMB = MemoryMB("VmRSS:");

  std::printf("text %.2f GB, binary %.2f GB, %d runs\n", textBytes / 1e9, binaryBytes / 1e9, runs);
  std::vector<RunFigures> all;
  for (int r = 0; r < runs; ++r) {
    RunFigures f;
    if (!Run(text, binary, textBytes, binaryBytes, f)) {
      HostStop();
      return 2;
    }
    if (r == 0) std::printf("text lines: %lld\n", static_cast<long long>(TextViewer.lineCount));
    std::printf(
        "run %d: open %.2f GB/s (wc -l %.2f GB/s); text End from top %.3f ms, at the end PgUp %.3f "
        "PgDn %.3f End %.3f ms (plain load %.0f ms); binary End from top %.3f, PgUp %.3f PgDn %.3f "
        "End %.3f ms (plain fill %.3f ms)\n",
        r + 1, f.openGBps, f.wcGBps, f.textEndFromTopMs, f.textPgUpMs, f.textPgDnMs, f.textEndMs,
        f.plainTextLoadMs, f.byteEndFromTopMs, f.bytePgUpMs, f.bytePgDnMs, f.byteEndMs,
        f.plainByteFillMs);
    std::fflush(stdout);
    all.push_back(f);
  }
  HostStop();
  const double peakMB = MemoryMB("VmHWM:");

  auto figure = [&](double RunFigures::*field) {
    std::vector<double> v;
    for (const RunFigures& f : all) v.push_back(f.*field);
    return SpreadOf(v);
  };
  bool missed = false;
  auto report = [&](const char* what, Spread s, const char* unit, bool ok, const std::string& goal,
                    const std::string& anchor) {
    std::printf("%-34s median %9.3f %-5s (%.3f to %.3f)  goal %s  anchor %s%s\n", what, s.median,
                unit, s.low, s.high, goal.c_str(), anchor.c_str(), ok ? "" : "  MISSED");
    missed |= !ok;
  };
  auto text2 = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return std::string(b);
  };
  const Spread open = figure(&RunFigures::openGBps), wc = figure(&RunFigures::wcGBps);
  std::vector<double> shares;
  for (const RunFigures& f : all) shares.push_back(f.openGBps / f.wcGBps);
  const Spread share = SpreadOf(shares);
  std::printf("summary over %d runs:\n", runs);
  report("open (line count)", open, "GB/s", open.median >= kOpenGoalGBps, ">= 2 GB/s",
         "wc -l " + text2(wc.median) + " GB/s");
  report("open as a share of wc -l", share, "", share.median >= kOpenGoalShareOfWc, ">= 0.25",
         "wc -l = 1");
  const std::string plainLoad =
      "plain cache load " + text2(figure(&RunFigures::plainTextLoadMs).median) + " ms";
  const std::string plainFill =
      "plain cache fill " + text2(figure(&RunFigures::plainByteFillMs).median) + " ms";
  struct Key {
    const char* what;
    double RunFigures::*field;
    const std::string* anchor;
  } keys[] = {
      {"text End from the top", &RunFigures::textEndFromTopMs, &plainLoad},
      {"text PgUp at the end (worst)", &RunFigures::textPgUpMs, &plainLoad},
      {"text PgDn at the end (worst)", &RunFigures::textPgDnMs, &plainLoad},
      {"text End at the end", &RunFigures::textEndMs, &plainLoad},
      {"binary End from the top", &RunFigures::byteEndFromTopMs, &plainFill},
      {"binary PgUp at the end (worst)", &RunFigures::bytePgUpMs, &plainFill},
      {"binary PgDn at the end (worst)", &RunFigures::bytePgDnMs, &plainFill},
      {"binary End at the end", &RunFigures::byteEndMs, &plainFill},
  };
  for (const Key& k : keys) {
    const Spread s = figure(k.field);
    report(k.what, s, "ms", s.median <= kKeyGoalMs, "<= 5 ms", *k.anchor);
  }
  report("peak resident memory", Spread{peakMB, peakMB, peakMB}, "MB", peakMB <= kMemoryGoalMB,
         "<= 16 MB", "before opening " + text2(baselineMB) + " MB");
  return missed ? 1 : 0;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  using namespace lirvax::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate-text" && argc == 4) return GenerateText(argv[2], std::atoll(argv[3]));
  if (mode == "generate-binary" && argc == 4) return GenerateBinary(argv[2], std::atoll(argv[3]));
  if (mode == "measure" && (argc == 4 || argc == 5))
    return Measure(argv[2], argv[3], argc == 5 ? std::max(1, std::atoi(argv[4])) : 5);
  std::fprintf(stderr,
               "usage: bench_viewer_files generate-text PATH BYTES\n"
               "       bench_viewer_files generate-binary PATH BYTES\n"
               "       bench_viewer_files measure TEXT BINARY [RUNS]\n");
  return 2;
}
