// Sending the way the send operations do: one WritePort per character
// through a 16-byte transmit ring (SerialWriteChar, SerialTxCount) at 57600
// or 115200 baud 8N1, to a reader on the pty backend's other end. Prints the
// achieved rate against the line rate (goal: at least 0.995), the CPU share
// of one core this process used meanwhile (goal: at most 3% at 57600, 5% at
// 115200) and its wake-ups a second (voluntary context switches), beside
// the same figures of the reader on the other end (the anchor), and a
// RESULT line for bench/timing.py.
//
// Usage: bench_serial_send [characters] [baud]
//   characters: default five seconds of the line; baud: 57600 (default) or
//   115200
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "serial_bench_support.h"

namespace lirvax::bench {
namespace {

constexpr double kFrameBits = 10.0;  // start, 8 data, stop
constexpr double kRatioGoal = 0.995;

uint8_t Pattern(uint64_t i) {
  return static_cast<uint8_t>(i * 7 + (i >> 8));
}

struct ReaderReport {
  uint64_t received = 0;
  uint64_t wrong = 0;
  uint64_t firstNs = 0;
  uint64_t lastNs = 0;
  PeerCost cost;  // the reader's own, from its first byte to its last
};

void Reader(int fd, int report, uint64_t count) {
  uint8_t ready = 1;
  if (write(report, &ready, 1) != 1) return;
  ReaderReport r;
  PeerCost start;
  uint8_t buffer[4096];
  while (r.received < count) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    uint64_t now = NowNs();
    if (r.received == 0) {
      r.firstNs = now;
      start = OwnCost();
    }
    r.lastNs = now;
    for (ssize_t i = 0; i < n; ++i, ++r.received)
      if (buffer[i] != Pattern(r.received)) r.wrong++;
  }
  PeerCost end = OwnCost();
  r.cost = PeerCost{end.cpuNs - start.cpuNs, end.wakeUps - start.wakeUps};
  if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
}

int Run(uint64_t count, uint32_t baud) {
  uint8_t rateIndex = 0;
  double cpuGoal = 0;
  if (baud == 57600) {
    rateIndex = kRate57600;
    cpuGoal = 3.0;
  } else if (baud == 115200) {
    rateIndex = kRate115200;
    cpuGoal = 5.0;
  } else {
    std::fprintf(stderr, "bench_serial_send: rate %u not measured (57600 or 115200)\n", baud);
    return 2;
  }
  std::string folder;
  if (!OpenComOne("bench_serial_send", folder, rateIndex, 256, 16)) return 2;
  PtyPeer peer = StartPeer(folder + "/com1", Reader, count);
  uint8_t ready = 0;
  if (!ReadReport(peer, &ready, 1)) {
    std::fprintf(stderr, "bench_serial_send: the reader did not start\n");
    StopPeer(peer);
    RemoveComOne(folder);
    return 2;
  }

  uint64_t cpuStart = CpuNs();
  uint64_t wakesStart = WakeUps();
  uint64_t start = NowNs();
  for (uint64_t i = 0; i < count; ++i) SerialWriteChar(1, Pattern(i));
  // The last characters are still in the UART; keep the host turning until
  // the reader has them all.
  ReaderReport r;
  bool reported = false;
  uint64_t deadline = NowNs() + 30000000000ull;
  while (!reported && NowNs() < deadline) {
    HostPoll();
    pollfd p{peer.fromChild, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) reported = ReadReport(peer, &r, sizeof r);
  }
  uint64_t end = NowNs();
  uint64_t cpu = CpuNs() - cpuStart;
  uint64_t wakes = WakeUps() - wakesStart;
  SerialClose(1, true, false);
  StopPeer(peer);
  RemoveComOne(folder);
  if (!reported) {
    std::fprintf(stderr, "bench_serial_send: the reader never got everything\n");
    return 2;
  }

  // Character k starts k frame times after the first: the ideal span from
  // the first write to the last character's arrival is (count - 1) frames.
  double frame = kFrameBits / baud;
  double span = static_cast<double>(r.lastNs - start) / 1e9;
  double seconds = static_cast<double>(end - start) / 1e9;
  double ratio = span > 0 ? (static_cast<double>(count - 1) * frame) / span : 0;
  double cpuShare = 100.0 * static_cast<double>(cpu) / static_cast<double>(end - start);
  double wakesPerSecond = static_cast<double>(wakes) / seconds;
  double readerSpan = static_cast<double>(r.lastNs - r.firstNs) / 1e9;
  double readerCpu =
      readerSpan > 0 ? 100.0 * static_cast<double>(r.cost.cpuNs) / 1e9 / readerSpan : 0;
  double readerWakes = readerSpan > 0 ? static_cast<double>(r.cost.wakeUps) / readerSpan : 0;
  bool ok = ratio >= kRatioGoal && cpuShare <= cpuGoal && r.wrong == 0 && r.received == count;
  std::printf(
      "send %llu chars at %u 8N1 through a 16-byte ring: rate/line rate %.4f (goal >= %.3f), "
      "CPU %.2f%% of one core (goal <= %.0f%%), %.0f wake-ups/s, wrong bytes %llu; "
      "anchor, the reader on the pty: CPU %.2f%%, %.0f wake-ups/s -> %s\n",
      static_cast<unsigned long long>(count), baud, ratio, kRatioGoal, cpuShare, cpuGoal,
      wakesPerSecond, static_cast<unsigned long long>(r.wrong), readerCpu, readerWakes,
      ok ? "ok" : "MISSED");
  std::printf(
      "RESULT send %u ratio=%.4f cpu=%.3f wakes=%.1f lost=%llu anchor_cpu=%.3f "
      "anchor_wakes=%.1f ok=%d\n",
      baud, ratio, cpuShare, wakesPerSecond,
      static_cast<unsigned long long>(count - std::min(count, r.received)) + r.wrong, readerCpu,
      readerWakes, ok ? 1 : 0);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  uint32_t baud = 57600;
  if (argc > 2) baud = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  uint64_t count = baud / 2;  // five seconds
  if (argc > 1) count = std::strtoull(argv[1], nullptr, 10);
  if (count < 2) count = 2;
  return lirvax::bench::Run(count, baud);
}
