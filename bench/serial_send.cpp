// Sending the way the send operations do: one WritePort per character
// through a 16-byte transmit ring (SerialWriteChar, SerialTxCount) at 57600
// baud 8N1, to a reader on the pty backend's other end. Prints the achieved
// rate against the line rate (goal: at least 0.99) and the CPU share of one
// core this process used meanwhile (goal: at most 10%).
//
// Usage: bench_serial_send [characters]
//   characters: default 28800 (five seconds)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "serial_bench_support.h"

namespace lirvax::bench {
namespace {

constexpr uint32_t kBaud = 57600;
constexpr double kFrameBits = 10.0;  // start, 8 data, stop

uint8_t Pattern(uint64_t i) {
  return static_cast<uint8_t>(i * 7 + (i >> 8));
}

struct ReaderReport {
  uint64_t received = 0;
  uint64_t wrong = 0;
  uint64_t firstNs = 0;
  uint64_t lastNs = 0;
};

void Reader(int fd, int report, uint64_t count) {
  uint8_t ready = 1;
  if (write(report, &ready, 1) != 1) return;
  ReaderReport r;
  uint8_t buffer[4096];
  while (r.received < count) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    uint64_t now = NowNs();
    if (r.received == 0) r.firstNs = now;
    r.lastNs = now;
    for (ssize_t i = 0; i < n; ++i, ++r.received)
      if (buffer[i] != Pattern(r.received)) r.wrong++;
  }
  if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
}

int Run(uint64_t count) {
  std::string folder;
  if (!OpenComOne("bench_serial_send", folder, kRate57600, 256, 16)) return 2;
  PtyPeer peer = StartPeer(folder + "/com1", Reader, count);
  uint8_t ready = 0;
  if (!ReadReport(peer, &ready, 1)) {
    std::fprintf(stderr, "bench_serial_send: the reader did not start\n");
    StopPeer(peer);
    RemoveComOne(folder);
    return 2;
  }

  uint64_t cpuStart = CpuNs();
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
  SerialClose(1, true, false);
  StopPeer(peer);
  RemoveComOne(folder);
  if (!reported) {
    std::fprintf(stderr, "bench_serial_send: the reader never got everything\n");
    return 2;
  }

  // Character k starts k frame times after the first: the ideal span from
  // the first write to the last character's arrival is (count - 1) frames.
  double frame = kFrameBits / kBaud;
  double span = static_cast<double>(r.lastNs - start) / 1e9;
  double ratio = span > 0 ? (static_cast<double>(count - 1) * frame) / span : 0;
  double cpuShare = 100.0 * static_cast<double>(cpu) / static_cast<double>(end - start);
  bool ok = ratio >= 0.99 && cpuShare <= 10.0 && r.wrong == 0 && r.received == count;
  std::printf(
      "send %llu chars at %u 8N1 through a 16-byte ring: %.1f chars/s, rate/line rate "
      "%.4f (goal >= 0.99), CPU %.1f%% of one core (goal <= 10%%), wrong bytes %llu -> %s\n",
      static_cast<unsigned long long>(count), kBaud, static_cast<double>(count) / span, ratio,
      cpuShare, static_cast<unsigned long long>(r.wrong), ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  uint64_t count = 28800;
  if (argc > 1) count = std::strtoull(argv[1], nullptr, 10);
  if (count < 2) count = 2;
  return lirvax::bench::Run(count);
}
