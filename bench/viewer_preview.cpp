// The text viewer's toolpath preview in this process: the time from F2 to
// the preview drawn into the screen cells and the next key awaited, for
// each file given, with the screen's renderer left out (bench/preview.py
// measures the same key on the program in a terminal).
//
// For each file, each run: the file is opened in the text viewer, F2 is
// typed once the viewer waits, and a second F2 once the preview waits; the
// real time between the two is the figure. The run is checked: the
// preview read the file whole in its two passes (the reader's line count
// is the file's) and its drawing holds ink. One line a file a run:
//   RESULT file=NAME run=N ms=F2_MS lines=N inked=CELLS passes=N
// and at the end
//   MEMORY baseline=MB peak=MB
// (the resident memory before the first file and its peak). The goals are
// judged by bench/preview.py.
//
// Usage: bench_viewer_preview measure RUNS FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "viewer/preview.h"
#include "viewer/text_viewer.h"
#include "viewer/viewer.h"
#include "viewer_bench_support.h"

namespace lirvax::bench {
namespace {

// Cells with ink when the second F2 came (the first one's drawing).
int inkedCells = 0;

// Cells of the preview's drawing (rows 6 to 25) that show a half or a full
// block.
int InkedCells() {
  const uint8_t* screen = ScreenMemory();
  int inked = 0;
  for (int row = 5; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const uint8_t glyph = screen[(row * 80 + column) * 2];
      inked += glyph == 0xDB || glyph == 0xDC || glyph == 0xDF;
    }
  }
  return inked;
}

void BeforeKey(size_t index) {
  if (index == 1) inkedCells = InkedCells();
}

// The lines of a file as the reader counts them (a last line without a
// line end counts), up to its first Ctrl-D as the viewer reads it; -1 when
// it cannot be read.
int64_t FileLines(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::vector<char> block(1 << 20);
  int64_t lines = 0;
  char last = '\n';
  size_t got = 0;
  bool ended = false;
  while (!ended && (got = std::fread(block.data(), 1, block.size(), f)) > 0) {
    const char* end = block.data() + got;
    if (const void* d = std::memchr(block.data(), 0x04, got)) {
      end = static_cast<const char*>(d);
      ended = true;
    }
    for (const char* p = block.data(); p < end; ++p) lines += *p == '\n';
    if (end > block.data()) last = end[-1];
  }
  std::fclose(f);
  return lines + (last != '\n' ? 1 : 0);
}

int Measure(int runs, const std::vector<std::string>& files) {
  if (!ViewerBenchStart()) return 2;
  std::vector<int64_t> lines;
  for (const std::string& file : files) lines.push_back(FileLines(file));
  const double baselineMB = MemoryMB("VmRSS:");
  int status = 0;
  for (int run = 1; run <= runs && status == 0; ++run) {
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& file = files[i];
      TextViewerReset();
      PreviewReset();
      inkedCells = 0;
      InstallTimedKeys({Ext(kScanPreview), Ext(kScanPreview), Chr(kKeyEsc)}, BeforeKey);
      ShowAsciiFile(TextView(file));
      if (timed.typedNs.size() != 3) {
        std::fprintf(stderr, "bench_viewer_preview: %s: the keys were not all read\n",
                     file.c_str());
        status = 2;
        break;
      }
      const double ms = (timed.typedNs[1] - timed.typedNs[0]) / 1e6;
      const char* name = std::strrchr(file.c_str(), '/');
      name = name ? name + 1 : file.c_str();
      std::printf("RESULT file=%s run=%d ms=%.3f lines=%lld inked=%d passes=%lld\n", name, run, ms,
                  static_cast<long long>(Preview.summary.lines), inkedCells,
                  static_cast<long long>(Preview.passes));
      std::fflush(stdout);
      // The figure counts only if the preview read the whole text twice.
      if (Preview.passes != 2 || Preview.summary.lines != lines[i]) {
        std::fprintf(stderr,
                     "bench_viewer_preview: %s: %lld passes and %lld lines read (the file has "
                     "%lld)\n",
                     file.c_str(), static_cast<long long>(Preview.passes),
                     static_cast<long long>(Preview.summary.lines),
                     static_cast<long long>(lines[i]));
        status = 2;
        break;
      }
    }
  }
  HostStop();
  std::printf("MEMORY baseline=%.2f peak=%.2f\n", baselineMB, MemoryMB("VmHWM:"));
  return status;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "measure") == 0) {
    const std::vector<std::string> files(argv + 3, argv + argc);
    return lirvax::bench::Measure(std::max(1, std::atoi(argv[2])), files);
  }
  std::fprintf(stderr, "usage: bench_viewer_preview measure RUNS FILE...\n");
  return 2;
}
