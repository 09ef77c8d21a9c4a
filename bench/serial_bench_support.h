// Shared set-up of the serial benchmarks: the processor, the 8259, the four
// UARTs with COM1 on a new pty (LIRVAX_COM1=pty:LINK), the driver on
// interrupt 0x14, and a child process on the pty's other end. Header-only:
// each bench/*.cpp is a program of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_measure.h"
#include "platform/cpu/cpu.h"
#include "platform/cpu/pic.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/uart/uart8250.h"
#include "serial/driver_service.h"

namespace lirvax::bench {

struct PtyPeer {
  pid_t pid = -1;
  int fromChild = -1;  // the child's reports
};

inline uint64_t CpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ull +
           static_cast<uint64_t>(t.tv_usec) * 1000ull;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Voluntary context switches of this process so far (voluntary_ctxt_switches
// of /proc/self/status): how often it went to sleep, i.e. its wake-ups.
inline uint64_t WakeUps() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  unsigned long long n = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &n) == 1) break;
  std::fclose(f);
  return n;
}

// What the process on the pty's other end used, as the anchor of a run: the
// same line at the same rate, served by a plain blocking loop.
struct PeerCost {
  uint64_t cpuNs = 0;
  uint64_t wakeUps = 0;
};
inline PeerCost OwnCost() {
  return PeerCost{CpuNs(), WakeUps()};
}

inline std::string PrepareComOne() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lirvax-bench-XXXXXX";
  std::string folder(pattern);
  if (!mkdtemp(folder.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  setenv("LIRVAX_COM1", ("pty:" + folder + "/com1").c_str(), 1);
  return folder;
}

inline void RemoveComOne(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// Starts the host pieces and the driver on the real clock.
inline void StartMachine() {
  HostReset();
  CpuReset();
  PicReset();
  UartInstallAll();
  SerialDriverStart();
}

// Starts the machine with COM1 on a new pty in folder and opens it the way
// the transfers do (8N1 at rateIndex, rings of rxSize and txSize bytes).
// On failure says why under the program's name and removes the folder.
inline bool OpenComOne(const char* program, std::string& folder, uint8_t rateIndex, uint16_t rxSize,
                       uint16_t txSize) {
  folder = PrepareComOne();
  StartMachine();
  FarPtr rx = RealMemoryAlloc(rxSize);
  FarPtr tx = RealMemoryAlloc(txSize);
  SerialSetLine(1, rateIndex, 0, 8, 1, 0, 0);
  SerialOpen(1, rx, rxSize, tx, txSize, 0, 0);
  if (DriverStatus == 0) {
    SerialSetFlowControlled(1, false);
    return true;
  }
  std::fprintf(stderr, "%s: cannot open COM1 (status %u) %s\n", program, DriverStatus,
               SerialLastOpenError().c_str());
  RemoveComOne(folder);
  return false;
}

inline PtyPeer StartPeer(const std::string& link, void (*body)(int fd, int report, uint64_t arg),
                         uint64_t arg) {
  int pipes[2];
  if (pipe(pipes) != 0) {
    perror("pipe");
    std::exit(2);
  }
  pid_t pid = fork();
  if (pid == 0) {
    ::close(pipes[0]);
    struct stat st {};
    uint64_t deadline = NowNs() + 30000000000ull;
    while (stat(link.c_str(), &st) != 0) {
      if (NowNs() > deadline) _exit(3);
      usleep(1000);
    }
    int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(4);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    body(fd, pipes[1], arg);
    _exit(0);
  }
  ::close(pipes[1]);
  return PtyPeer{pid, pipes[0]};
}

inline bool ReadReport(const PtyPeer& peer, void* data, size_t size, int timeoutMs = 60000) {
  auto* at = static_cast<uint8_t*>(data);
  uint64_t deadline = NowNs() + static_cast<uint64_t>(timeoutMs) * 1000000ull;
  while (size > 0) {
    pollfd p{peer.fromChild, POLLIN, 0};
    uint64_t now = NowNs();
    if (now >= deadline) return false;
    if (poll(&p, 1, static_cast<int>((deadline - now) / 1000000ull) + 1) <= 0) continue;
    ssize_t n = ::read(peer.fromChild, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline void StopPeer(PtyPeer& peer) {
  if (peer.pid > 0) {
    kill(peer.pid, SIGTERM);
    waitpid(peer.pid, nullptr, 0);
  }
  if (peer.fromChild >= 0) ::close(peer.fromChild);
  peer = PtyPeer{};
}

}  // namespace lirvax::bench
