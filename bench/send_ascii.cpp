// The text sending of menu entry 4 over a generated 200 MiB part program.
//
// Usage: bench_send_ascii count [runs]
//          the counting pass (the key checks and activity mark included)
//          against `wc -l` on the same file in the same run; goals: at
//          least 1 GB/s and at least a quarter of wc's throughput.
//        bench_send_ascii send [seconds]
//          the sending of the file at 57600 baud 7E1 with the modem signals
//          in use (the setting as built), to a reader on the pty backend's
//          other end, stopped by an Esc after the given time (default 30 s);
//        bench_send_ascii send-plain [seconds]
//          the same without the modem signals, of a file that lasts the
//          given time on the line (nothing but its end stops that sending);
//          both print the achieved
//          rate against the line rate (goal: at least 0.995), the CPU share
//          of one core while sending, from the first byte the reader gets
//          (goal: at most 3 %), and with the counting pass, and the peak
//          resident memory (goal: at most 16 MiB whatever the file size).
//          A run fails (exit 1, MISSED) when its memory, parity or result is
//          wrong; rate and CPU share are goals of the median of several runs,
//          which transfer.sh judges.
// The file goes to TMPDIR (default /tmp) and is removed at the end.
#include "transfer/send_ascii.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/toolkit.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial_bench_support.h"
#include "session/settings.h"
#include "transfer/transfer_support.h"

namespace lirvax::bench {
namespace {

constexpr uint64_t kFileBytes = 200ull * 1024 * 1024;
constexpr uint32_t kBaud = 57600;
constexpr double kFrameBits = 10.0;  // start, 7 data, parity, stop

// Writes a part program of about kFileBytes: numbered linear moves with a
// comment now and then. Returns its line count.
int64_t GeneratePartProgram(const std::string& path, uint64_t bytes = kFileBytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    perror(path.c_str());
    std::exit(2);
  }
  std::vector<char> buffer(1 << 20);
  size_t fill = 0;
  uint64_t written = 0;
  int64_t lines = 0;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  fill += std::snprintf(buffer.data(), buffer.size(), "%%\nO1000 (GENERATED)\n");
  lines += 2;
  while (written + fill < bytes) {
    if (fill + 128 > buffer.size()) {
      std::fwrite(buffer.data(), 1, fill, out);
      written += fill;
      fill = 0;
    }
    const uint32_t r = next();
    const int n =
        (r % 50 == 0)
            ? std::snprintf(buffer.data() + fill, 128, "N%lld (PASS %u)\n",
                            static_cast<long long>(lines), r % 97)
            : std::snprintf(buffer.data() + fill, 128, "N%lld G01 X%d.%03d Y-%d.%03d F%d\n",
                            static_cast<long long>(lines), (r >> 8) % 400, (r >> 4) % 1000,
                            (r >> 12) % 300, (r >> 2) % 1000, 600 + (r % 7) * 100);
    fill += static_cast<size_t>(n);
    ++lines;
  }
  fill += std::snprintf(buffer.data() + fill, 16, "M30\n%%\n");
  lines += 2;
  std::fwrite(buffer.data(), 1, fill, out);
  std::fclose(out);
  return lines;
}

// Runs `wc -l path`; returns the wall time in ns and wc's count.
uint64_t TimeWc(const std::string& path, long long& count) {
  int pipes[2];
  if (pipe(pipes) != 0) std::exit(2);
  const uint64_t start = NowNs();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes[1], 1);
    ::close(pipes[0]);
    ::close(pipes[1]);
    execlp("wc", "wc", "-l", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipes[1]);
  char text[256] = {};
  size_t got = 0;
  ssize_t n;
  while ((n = ::read(pipes[0], text + got, sizeof text - 1 - got)) > 0) got += n;
  ::close(pipes[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const uint64_t end = NowNs();
  count = std::atoll(text);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_send_ascii: wc -l failed\n");
    std::exit(2);
  }
  return end - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string TempPath(const char* name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid());
}

int Count(int runs) {
  const std::string path = TempPath("lirvax-bench-count-");
  const int64_t lines = GeneratePartProgram(path);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
  StartMachine();
  ConsoleReset();
  ToolkitStart();
  long long wcLines = 0;
  TimeWc(path, wcLines);  // brings the file into the page cache
  std::vector<double> ours, wc, share;
  bool countsAgree = true;
  for (int i = 0; i < runs; ++i) {
    const uint64_t wcNs = TimeWc(path, wcLines);
    ConsoleGotoXY(1, 7);
    const uint64_t start = NowNs();
    const LineCount count = CountLinesOfFile(TextView(path), size, 60);
    const uint64_t end = NowNs();
    if (count.lines != lines || wcLines != lines || count.interrupted) {
      countsAgree = false;
      std::printf("  counted %ld, wc -l %lld, generated %lld%s\n", static_cast<long>(count.lines),
                  wcLines, static_cast<long long>(lines), count.interrupted ? ", interrupted" : "");
    }
    const double mbs = static_cast<double>(size) / 1e6 / (static_cast<double>(end - start) / 1e9);
    const double wcMbs = static_cast<double>(size) / 1e6 / (static_cast<double>(wcNs) / 1e9);
    ours.push_back(mbs);
    wc.push_back(wcMbs);
    share.push_back(mbs / wcMbs);
    std::printf("  run %d: counting %.0f MB/s, wc -l %.0f MB/s, share %.2f\n", i + 1, mbs, wcMbs,
                mbs / wcMbs);
  }
  std::remove(path.c_str());
  const double m = Median(ours), w = Median(wc), s = Median(share);
  const bool ok = countsAgree && m >= 1000.0 && s >= 0.25;
  std::printf(
      "count %llu bytes, %lld lines, %d runs: median %.0f MB/s (goal >= 1000 MB/s; spread "
      "%.0f-%.0f), "
      "wc -l median %.0f MB/s (anchor), share %.2f (goal >= 0.25; spread %.2f-%.2f)%s -> %s\n",
      static_cast<unsigned long long>(size), static_cast<long long>(lines), runs, m,
      *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()), w,
      s, *std::min_element(share.begin(), share.end()),
      *std::max_element(share.begin(), share.end()), countsAgree ? "" : ", COUNTS DISAGREE",
      ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}

struct ReaderReport {
  uint64_t received = 0;
  uint64_t firstNs = 0;
  uint64_t lastNs = 0;
  uint64_t badParity = 0;
};

// Reads until the line has been quiet for 2 s after the first byte. With
// markFirst, a byte on the report pipe says that the first byte came (the
// counting pass is over and the sending has begun).
void Reader(int fd, int report, uint64_t markFirst) {
  uint8_t ready = 1;
  if (write(report, &ready, 1) != 1) return;
  ReaderReport r;
  uint8_t buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int quietMs = r.received == 0 ? 60000 : 2000;
    if (poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const uint64_t now = NowNs();
    if (r.received == 0 && markFirst != 0 && write(report, &ready, 1) != 1) return;
    if (r.received == 0) r.firstNs = now;
    r.lastNs = now;
    for (ssize_t i = 0; i < n; ++i) r.badParity += __builtin_popcount(buffer[i]) & 1;
    r.received += static_cast<uint64_t>(n);
  }
  if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
}

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Pushes Esc into the keyboard buffer once the deadline has passed, and
// takes the reader's ready byte and its first-byte mark as they come: the
// time and the CPU used when the sending began, after the counting pass.
struct EscAt {
  uint64_t atNs = 0;
  bool done = false;
  int markFd = -1;
  int marks = 0;
  bool markReady = false;
  uint64_t sendingNs = 0;
  uint64_t sendingCpuNs = 0;
};

// The anchor of the same run: the driver alone, one SerialWriteChar per
// character through the same 16-byte ring at the same rate and framing, for
// the given number of characters; returns rate / line rate (0 on failure).
double DriverAloneRatio(const std::string& link, uint64_t count) {
  SerialSetLine(1, kRate57600, 3, 7, 1, 0, 0);
  SerialOpen(1, Transfer.TransferRxBuffer, kTransferBufferBytes, Transfer.TransferTxBuffer,
             kSendRingBytes, 0, 0);
  if (DriverStatus != 0) return 0;
  PtyPeer peer = StartPeer(link, Reader, 0);
  uint8_t ready = 0;
  if (!ReadReport(peer, &ready, 1)) {
    StopPeer(peer);
    return 0;
  }
  for (uint64_t i = 0; i < count; ++i) SerialWriteChar(1, static_cast<uint8_t>('A' + i % 26));
  ReaderReport r;
  bool reported = false;
  const uint64_t deadline = NowNs() + 30000000000ull;
  while (!reported && NowNs() < deadline) {
    HostPoll();
    pollfd p{peer.fromChild, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) reported = ReadReport(peer, &r, sizeof r);
  }
  SerialClose(1, false, false);
  StopPeer(peer);
  if (!reported || r.received < 2) return 0;
  const double span = static_cast<double>(r.lastNs - r.firstNs) / 1e9;
  return static_cast<double>(r.received - 1) / span / (kBaud / kFrameBits);
}

int Send(int seconds, bool handshake) {
  const std::string path = TempPath("lirvax-bench-send-");
  // With the modem signals the sending of the large file is stopped by Esc;
  // without them nothing stops it, so the file is as long as the time.
  GeneratePartProgram(path,
                      handshake ? kFileBytes : static_cast<uint64_t>(seconds * kBaud / kFrameBits));
  const auto size = static_cast<unsigned long long>(std::filesystem::file_size(path));
  const std::string folder = PrepareComOne();
  StartMachine();
  ConsoleReset();
  ToolkitStart();
  TransferStart();
  Settings.PortNumber = 1;
  Settings.SendRate = kRate57600;
  Settings.ControlSignals = handshake ? 2 : 1;
  const double anchor = DriverAloneRatio(folder + "/com1", 5 * 5760);
  PtyPeer peer = StartPeer(folder + "/com1", Reader, 1);
  // The pty's other end is opened by the reader once the link exists, i.e.
  // once the port is open; its ready byte comes first, then the mark of the
  // first byte received.
  EscAt esc;
  esc.markFd = peer.fromChild;
  HostDevice device;
  device.context = &esc;
  device.service = [](void* context, uint64_t nowNs) {
    auto* e = static_cast<EscAt*>(context);
    if (e->markReady && e->marks < 2) {
      e->markReady = false;
      uint8_t mark = 0;
      if (read(e->markFd, &mark, 1) == 1 && ++e->marks == 2) {
        e->sendingNs = NowNs();
        e->sendingCpuNs = CpuNs();
      }
    }
    if (e->done || e->atNs == 0 || nowNs < e->atNs) return false;
    KeyBufferPush(Chr(kKeyEsc));
    e->done = true;
    return true;
  };
  device.nextDeadlineNs = [](void* context) {
    auto* e = static_cast<EscAt*>(context);
    return e->done || e->atNs == 0 ? UINT64_MAX : e->atNs;
  };
  device.pollFds = [](void* context, pollfd* out, int max) {
    auto* e = static_cast<EscAt*>(context);
    if (e->marks >= 2 || max < 1) return 0;
    out[0] = pollfd{e->markFd, POLLIN, 0};
    return 1;
  };
  device.fdsPolled = [](void* context, const pollfd* fds, int count) {
    auto* e = static_cast<EscAt*>(context);
    if (count > 0 && fds[0].revents != 0) e->markReady = true;
  };
  HostRegisterDevice(device);

  const long residentBefore = PeakResidentKiB();
  const uint64_t start = NowNs();
  const uint64_t cpuStart = CpuNs();
  if (handshake) esc.atNs = start + static_cast<uint64_t>(seconds) * 1000000000ull;
  SendRunState run;
  SendOneAsciiFile(TextView(path), false, run);
  const uint64_t end = NowNs();
  const uint64_t cpu = CpuNs() - cpuStart;
  const long resident = PeakResidentKiB();
  ReaderReport r;
  uint8_t marks[2] = {};
  const size_t marksLeft = static_cast<size_t>(2 - esc.marks);
  const bool reported = (marksLeft == 0 || ReadReport(peer, marks, marksLeft, 10000)) &&
                        ReadReport(peer, &r, sizeof r, 10000);
  StopPeer(peer);
  RemoveComOne(folder);
  std::remove(path.c_str());
  if (!reported || r.received < 2) {
    std::fprintf(stderr, "bench_send_ascii: the reader got nothing\n");
    return 2;
  }
  const double span = static_cast<double>(r.lastNs - r.firstNs) / 1e9;
  const double lineRate = kBaud / kFrameBits;
  const double rate = static_cast<double>(r.received - 1) / span;
  const double ratio = rate / lineRate;
  const double cpuShare = 100.0 * static_cast<double>(cpu) / static_cast<double>(end - start);
  // The sending alone, from the first byte on: the counting pass of the
  // 200 MiB file (a ten-hour sending) would otherwise weigh on 30 s.
  const bool sendingSeen = esc.marks == 2 && esc.sendingNs < end;
  const double sendingShare = sendingSeen
                                  ? 100.0 * static_cast<double>(cpuStart + cpu - esc.sendingCpuNs) /
                                        static_cast<double>(end - esc.sendingNs)
                                  : 100.0;
  // What every run must hold; the rate and the CPU share are judged on the
  // median of the runs (transfer.sh), this run's figures beside the goals.
  const bool sound = resident <= 16 * 1024 && r.badParity == 0 &&
                     run.lastResult == (handshake ? kSendAbandoned : kSendDone);
  const bool ok = sound && ratio >= 0.995 && sendingShare <= 3.0;
  std::printf(
      "send %.1f s of a %llu-byte file at %u 7E1, modem signals %s: %llu chars, %.1f chars/s, "
      "rate/line rate %.4f (goal >= 0.995; line rate %.0f chars/s; anchor: the driver alone "
      "%.4f in this run), CPU while sending %.1f%% of one core (goal <= 3%%; %.1f%% with the "
      "counting pass), peak resident %ld KiB (goal <= 16384 KiB; %ld KiB before sending), "
      "bad parity %llu -> %s\n",
      span, size, kBaud, handshake ? "in use" : "off", static_cast<unsigned long long>(r.received),
      rate, ratio, lineRate, anchor, sendingShare, cpuShare, resident, residentBefore,
      static_cast<unsigned long long>(r.badParity),
      ok ? "ok" : (sound ? "off its goal in this run" : "MISSED"));
  return sound ? 0 : 1;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "count") return lirvax::bench::Count(argc > 2 ? std::atoi(argv[2]) : 5);
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  if (mode == "send") return lirvax::bench::Send(seconds, true);
  if (mode == "send-plain") return lirvax::bench::Send(seconds, false);
  std::fprintf(stderr,
               "usage: bench_send_ascii count [runs] | send [seconds] | send-plain [seconds]\n");
  return 2;
}
