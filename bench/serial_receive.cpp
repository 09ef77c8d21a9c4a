// Receiving at the line rate: a writer on the pty backend's other end sends
// a known pattern paced at the line rate, and this process takes it the way
// the receptions do (SerialRxCount, then SerialReadChar for each character,
// an 8192-byte receive ring). Prints the bytes lost (goal: 0), the bytes
// that arrived wrong, the line errors the driver recorded, the CPU share of
// one core (goal at 115200: at most 5%) and the wake-ups a second, beside
// the writer's own figures (the anchor), and a RESULT line for
// bench/timing.py.
//
// Usage: bench_serial_receive [bytes] [baud]
//   bytes: default 1048576; baud: default 115200 (57600 and below take
//   proportionally longer).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "serial_bench_support.h"

namespace lirvax::bench {
namespace {

uint8_t Pattern(uint64_t i) {
  return static_cast<uint8_t>(i * 13 + (i >> 9));
}

struct WriterArgs {
  uint64_t count;
  uint32_t baud;
};
WriterArgs gWriter;

// Writes the pattern so that byte k leaves no earlier than k frame times
// after the start: the pace of a device on a wire.
void Writer(int fd, int report, uint64_t) {
  uint8_t ready = 1;
  if (write(report, &ready, 1) != 1) return;
  double perSecond = gWriter.baud / 10.0;
  PeerCost before = OwnCost();
  uint64_t start = NowNs();
  uint64_t sent = 0;
  uint8_t chunk[4096];
  while (sent < gWriter.count) {
    uint64_t due =
        static_cast<uint64_t>(static_cast<double>(NowNs() - start) / 1e9 * perSecond) + 1;
    if (due > gWriter.count) due = gWriter.count;
    while (sent < due) {
      size_t n = 0;
      while (n < sizeof chunk && sent + n < due) {
        chunk[n] = Pattern(sent + n);
        ++n;
      }
      ssize_t w = write(fd, chunk, n);
      if (w <= 0) return;
      sent += static_cast<uint64_t>(w);
    }
    usleep(1000);
  }
  PeerCost after = OwnCost();
  double seconds = static_cast<double>(NowNs() - start) / 1e9;
  double cost[2] = {100.0 * static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 / seconds,
                    static_cast<double>(after.wakeUps - before.wakeUps) / seconds};
  if (write(report, cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) return;
  // Stay until the reader is done, so the pty is not hung up under it.
  pause();
}

int Run(uint64_t count, uint32_t baud) {
  // The driver's rates from 9600 up.
  const int rate = RateIndexForBaud(baud);
  if (rate < 0 || baud < 9600) {
    std::fprintf(stderr, "bench_serial_receive: rate %u not offered (9600 to 115200)\n", baud);
    return 2;
  }
  const uint8_t rateIndex = static_cast<uint8_t>(rate);
  std::string folder;
  if (!OpenComOne("bench_serial_receive", folder, rateIndex, 8192, 16)) return 2;
  gWriter = WriterArgs{count, baud};
  PtyPeer peer = StartPeer(folder + "/com1", Writer, 0);
  uint8_t ready = 0;
  if (!ReadReport(peer, &ready, 1)) {
    std::fprintf(stderr, "bench_serial_receive: the writer did not start\n");
    StopPeer(peer);
    RemoveComOne(folder);
    return 2;
  }

  uint64_t cpuStart = CpuNs();
  uint64_t wakesStart = WakeUps();
  uint64_t start = NowNs();
  uint64_t received = 0;
  uint64_t wrong = 0;
  uint64_t lastProgress = NowNs();
  // Ends when everything came, or after two seconds without a character.
  while (received < count && NowNs() - lastProgress < 2000000000ull) {
    uint16_t waiting = SerialRxCount(1);
    if (waiting == 0) {
      HostPoll();
      continue;
    }
    for (uint16_t i = 0; i < waiting; ++i) {
      uint8_t c = 0;
      SerialReadChar(1, c);
      if (c != Pattern(received)) wrong++;
      received++;
    }
    lastProgress = NowNs();
  }
  // Up to the last character: the two seconds of waiting for more that end
  // a run with a loss are not part of the figures.
  uint64_t end = received == count ? NowNs() : lastProgress;
  uint64_t cpu = CpuNs() - cpuStart;
  uint64_t wakes = WakeUps() - wakesStart;
  double anchor[2] = {0, 0};
  bool haveAnchor = ReadReport(peer, anchor, sizeof anchor, 5000);
  bool dtr = false, rts = false, loop = false;
  uint16_t lineStatus = 0, modemStatus = 0;
  SerialGetStatus(1, dtr, rts, loop, lineStatus, modemStatus);
  SerialClose(1, false, false);
  StopPeer(peer);
  RemoveComOne(folder);

  uint64_t lost = count - received;
  double span = static_cast<double>(end - start) / 1e9;
  double cpuShare = 100.0 * static_cast<double>(cpu) / static_cast<double>(end - start);
  double wakesPerSecond = static_cast<double>(wakes) / span;
  double cpuGoal = baud == 115200 ? 5.0 : 100.0;
  bool ok = lost == 0 && wrong == 0 && (lineStatus & 0xFF) == 0 && cpuShare <= cpuGoal;
  std::printf(
      "receive %llu bytes at %u 8N1 into an 8192-byte ring: lost %llu (goal 0), wrong %llu, "
      "line errors 0x%02X, %.1f s (line time %.1f s), CPU %.2f%% of one core (goal %s), "
      "%.0f wake-ups/s; anchor, the writer on the pty: CPU %.2f%%, %.0f wake-ups/s%s -> %s\n",
      static_cast<unsigned long long>(count), baud, static_cast<unsigned long long>(lost),
      static_cast<unsigned long long>(wrong), lineStatus & 0xFF, span,
      static_cast<double>(count) * 10.0 / baud, cpuShare, baud == 115200 ? "<= 5%" : "none",
      wakesPerSecond, anchor[0], anchor[1], haveAnchor ? "" : " (not reported)",
      ok ? "ok" : "MISSED");
  double lineTime = static_cast<double>(count) * 10.0 / baud;
  std::printf(
      "RESULT receive %u ratio=%.4f cpu=%.3f wakes=%.1f lost=%llu anchor_cpu=%.3f "
      "anchor_wakes=%.1f ok=%d\n",
      baud, span > 0 ? lineTime / span : 0, cpuShare, wakesPerSecond,
      static_cast<unsigned long long>(lost + wrong), anchor[0], anchor[1], ok ? 1 : 0);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  uint64_t count = 1048576;
  uint32_t baud = 115200;
  if (argc > 1) count = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) baud = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (count == 0) count = 1;
  return lirvax::bench::Run(count, baud);
}
