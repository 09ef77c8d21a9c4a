// The receptions of menu entries 2 (text) and 3 (binary), run whole: the
// operation itself, driven by a key script the way an operator would (Esc
// once the program is saved; for the binary file a name typed at the
// prompt), with a peer that plays the machine.
//
// Usage: bench_receive line text|binary [seconds]
//          the peer is another process on the pty backend's other end
//          (COM1 at 57600 8N1), writing at the line rate for the given time
//          (default 30 s): a part program from '%1234' to DC3, or every
//          byte value in turn. Prints the bytes sent and saved, the bytes
//          lost (the saved file against what was sent; goal 0), the CPU
//          share of one core from the first byte sent to the last (goal at
//          most 5 %, the host-timing goal for receiving) and the peak
//          resident memory (goal at most 16 MiB, the sending's), beside
//          the anchors of the same run: the writer's own CPU share and the
//          resident memory before the operation.
//        bench_receive held text|binary [bytes] [disk]
//          the peer sends faster than the disk takes the file: an
//          in-process peer on COM1 (a pty has no modem lines) that sends
//          at the line rate while DTR and RTS are both high and stops
//          while either is low, as a machine that honours them does; the
//          reception's file writes are slowed to disk × the line rate
//          (default 0.75) by a wrapper of write() for regular files (this
//          program is linked with --wrap=write), each write taking as long
//          as its bytes need at that rate. Sends the given bytes (default
//          65536) and prints the bytes sent and saved, the bytes lost
//          (goal 0), how often DTR and RTS dropped (goal: at least once,
//          or the hold was never needed), beside the anchor of the same
//          run: the disk's achieved rate against the line rate.
// The files go to a folder under TMPDIR (default /tmp), removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/toolkit.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/uart/line_peer.h"
#include "serial_bench_support.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/transfer_support.h"

// The slow disk: while gDiskBytesPerSecond is set, every write to a regular
// file waits until the disk, at that rate, has taken all bytes written so
// far (the wait is spread over the write as a real slow device's would be).
extern "C" ssize_t __real_write(int fd, const void* data, size_t size);

namespace {
double gDiskBytesPerSecond = 0;
uint64_t gDiskStartNs = 0;
uint64_t gDiskBytes = 0;
uint64_t gDiskBusyNs = 0;
}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size) {
  struct stat st {};
  if (gDiskBytesPerSecond <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return __real_write(fd, data, size);
  const uint64_t begin = lirvax::bench::NowNs();
  if (gDiskStartNs == 0) gDiskStartNs = begin;
  // The disk is free again no earlier than now: idle time gives no credit.
  const uint64_t freeAt = gDiskStartNs + static_cast<uint64_t>(static_cast<double>(gDiskBytes) *
                                                               1e9 / gDiskBytesPerSecond);
  if (freeAt < begin) gDiskStartNs += begin - freeAt;
  gDiskBytes += size;
  const uint64_t doneAt = gDiskStartNs + static_cast<uint64_t>(static_cast<double>(gDiskBytes) *
                                                               1e9 / gDiskBytesPerSecond);
  for (uint64_t now = lirvax::bench::NowNs(); now < doneAt; now = lirvax::bench::NowNs()) {
    const uint64_t left = doneAt - now;
    timespec ts{static_cast<time_t>(left / 1000000000ull), static_cast<long>(left % 1000000000ull)};
    nanosleep(&ts, nullptr);
  }
  const ssize_t n = __real_write(fd, data, size);
  gDiskBusyNs += lirvax::bench::NowNs() - begin;
  return n;
}

namespace lirvax::bench {
namespace {

constexpr uint32_t kBaud = 57600;
constexpr double kLineRate = kBaud / 10.0;  // characters a second at 8N1
constexpr uint8_t kDc3 = 0x13;
constexpr double kCpuGoal = 5.0;
constexpr long kResidentGoalKiB = 16 * 1024;

// What the machine sends: a part program of about size bytes from '%1234'
// to DC3 (seven-bit characters, none that the reception translates), or
// every byte value in turn.
std::string Payload(bool text, uint64_t size) {
  std::string out;
  out.reserve(size + 64);
  if (!text) {
    for (uint64_t i = 0; i < size; ++i) out.push_back(static_cast<char>(i * 13 + (i >> 9)));
    return out;
  }
  out = "%1234\nO1234 (RECEPTION BENCH)\n";
  uint32_t seed = 4711;
  char line[96];
  for (long n = 10; out.size() + 40 < size; n += 10) {
    seed = seed * 1103515245u + 12345u;
    const int len = std::snprintf(line, sizeof line, "N%ld G01 X%u.%03u Y-%u.%03u F%u\n", n,
                                  (seed >> 8) % 400, (seed >> 4) % 1000, (seed >> 12) % 300,
                                  (seed >> 2) % 1000, 600 + (seed % 7) * 100);
    out.append(line, static_cast<size_t>(len));
  }
  out += "M30\n";
  out.push_back(static_cast<char>(kDc3));
  return out;
}

// What the reception saves for it: a text program gets CR LF after its
// DC3; a binary file is kept as it came.
std::string Expected(bool text, const std::string& sent) {
  return text ? sent + "\r\n" : sent;
}

const char* SavedName(bool text) {
  return text ? "1234.LIS" : "BENCH.BIN";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes of expected not in the saved file at their place: all from the
// first difference on (a loss shifts everything after it).
uint64_t LostBytes(const std::string& expected, const std::string& saved) {
  const auto [e, s] = std::mismatch(expected.begin(), expected.end(), saved.begin(), saved.end());
  (void)s;
  return static_cast<uint64_t>(expected.end() - e);
}

long ResidentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return -1;
}

bool ScreenHas(const char* text) {
  const uint8_t* cells = ScreenMemory();
  const size_t n = std::strlen(text);
  for (size_t at = 0; at + 2 * n <= kScreenBytes; at += 2) {
    size_t i = 0;
    while (i < n && cells[at + 2 * i] == static_cast<uint8_t>(text[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// The operator, looked at every 20 ms: the name typed at the prompt of the
// binary reception, Esc once the saved file is there and the operation
// waits again; Esc every second after the deadline (a run that went
// wrong: a box, a prompt). Logs the process's CPU time at each look.
struct Operator {
  bool text = true;
  bool named = false;
  bool done = false;
  uint64_t nextNs = 0;
  uint64_t deadlineNs = 0;
  std::vector<std::pair<uint64_t, uint64_t>> cpuLog;  // (time, CPU time)
};
Operator gOperator;

bool OperatorService(void*, uint64_t nowNs) {
  Operator& op = gOperator;
  if (op.done || nowNs < op.nextNs) return false;
  op.nextNs = nowNs + 20000000ull;
  op.cpuLog.emplace_back(nowNs, CpuNs());
  if (KeyBufferCount() != 0) return false;
  if (nowNs > op.deadlineNs) {
    KeyBufferPush(Chr(kKeyEsc));
    op.nextNs = nowNs + 1000000000ull;
    return true;
  }
  if (!op.text && !op.named && ScreenHas("#37|")) {
    for (char c : std::string("BENCH")) KeyBufferPush(Chr(static_cast<uint8_t>(c)));
    KeyBufferPush(Chr(kKeyEnter));
    op.named = true;
    return true;
  }
  if (ScreenHas(op.text ? "#34|" : "#38|") && std::filesystem::exists(SavedName(op.text))) {
    KeyBufferPush(Chr(kKeyEsc));
    op.done = true;
    return true;
  }
  return false;
}

uint64_t OperatorDeadline(void*) {
  return gOperator.done ? UINT64_MAX : gOperator.nextNs;
}

int NoFds(void*, pollfd*, int) {
  return 0;
}

// The machine, a settings record, the session and the message table as the
// program has them, a folder of its own as the current directory.
std::string Prepare(bool text) {
  StartMachine();
  ConsoleReset();
  ToolkitStart();
  SettingsReset();
  Settings.PortNumber = 1;
  Settings.ReceiveRate = kRate57600;
  Settings.ReceiveAsciiSpec = "*.LI*";
  Settings.ReceiveBinarySpec = "*.BIN";
  Settings.BinaryTimeout = 1;
  // The message table as the script reads it: message k is "#k|".
  for (int k = 1; k <= kMessageCount; ++k) Message(k) = TextView("#" + std::to_string(k) + "|");
  SessionReset();
  Session.MenuChoice = text ? kReceiveAsciiEntry : kReceiveBinaryEntry;
  TransferStart();
  SerialSetEventHandler(FarCodeRegister(SerialEventHandler), &Transfer);
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/lirvax-recv-XXXXXX";
  if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) {
    perror("bench_receive: folder");
    std::exit(2);
  }
  return folder;
}

void RunOperation(bool text, uint64_t deadlineNs) {
  gOperator = Operator{};
  gOperator.text = text;
  gOperator.deadlineNs = deadlineNs;
  HostDevice device;
  device.service = OperatorService;
  device.nextDeadlineNs = OperatorDeadline;
  device.pollFds = NoFds;
  const int handle = HostRegisterDevice(device);
  if (text) {
    ReceiveAsciiFile();
  } else {
    ReceiveBinaryFile();
  }
  HostUnregisterDevice(handle);
}

void Leave(const std::string& folder) {
  if (chdir("/") != 0) perror("chdir");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// --- receiving at the line rate over a pty ---

std::string gPayload;

struct WriterReport {
  uint64_t sent = 0;
  uint64_t firstNs = 0;
  uint64_t lastNs = 0;
  double cpuShare = 0;
};

// Writes the payload so that byte k leaves no earlier than k frame times
// after the start, then stays until stopped (the pty is not hung up under
// the reception).
void Writer(int fd, int report, uint64_t) {
  WriterReport r;
  const PeerCost before = OwnCost();
  r.firstNs = NowNs();
  while (r.sent < gPayload.size()) {
    uint64_t due =
        static_cast<uint64_t>(static_cast<double>(NowNs() - r.firstNs) / 1e9 * kLineRate) + 1;
    due = std::min<uint64_t>(due, gPayload.size());
    while (r.sent < due) {
      const ssize_t w = write(fd, gPayload.data() + r.sent, due - r.sent);
      if (w <= 0) {
        if (w < 0 && errno == EINTR) continue;
        break;
      }
      r.sent += static_cast<uint64_t>(w);
    }
    if (r.sent < due) break;
    usleep(1000);
  }
  r.lastNs = NowNs();
  r.cpuShare = 100.0 * static_cast<double>(OwnCost().cpuNs - before.cpuNs) /
               static_cast<double>(r.lastNs - r.firstNs);
  if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
  pause();
}

// The CPU share between two moments from the operator's log.
double CpuShareBetween(uint64_t fromNs, uint64_t toNs) {
  const auto& log = gOperator.cpuLog;
  const std::pair<uint64_t, uint64_t>* a = nullptr;
  const std::pair<uint64_t, uint64_t>* b = nullptr;
  for (const auto& sample : log) {
    if (a == nullptr && sample.first >= fromNs) a = &sample;
    if (sample.first <= toNs) b = &sample;
  }
  if (a == nullptr || b == nullptr || b->first <= a->first) return -1;
  return 100.0 * static_cast<double>(b->second - a->second) /
         static_cast<double>(b->first - a->first);
}

int Line(bool text, int seconds) {
  gPayload = Payload(text, static_cast<uint64_t>(seconds * kLineRate));
  const std::string expected = Expected(text, gPayload);
  const std::string comFolder = PrepareComOne();
  const std::string folder = Prepare(text);
  const long residentBefore = ResidentKiB("VmRSS:");
  PtyPeer peer = StartPeer(comFolder + "/com1", Writer, 0);
  RunOperation(text, NowNs() + static_cast<uint64_t>(seconds + 60) * 1000000000ull);
  const long resident = ResidentKiB("VmHWM:");
  WriterReport w;
  const bool reported = ReadReport(peer, &w, sizeof w, 10000);
  StopPeer(peer);
  const std::string saved = ReadAll(SavedName(text));
  Leave(folder);
  RemoveComOne(comFolder);
  if (!reported) {
    std::fprintf(stderr, "bench_receive: the writer did not report\n");
    return 2;
  }
  const uint64_t lost = LostBytes(expected, saved);
  const double cpu = CpuShareBetween(w.firstNs, w.lastNs);
  const bool ok = lost == 0 && saved.size() == expected.size() && w.sent == gPayload.size() &&
                  cpu >= 0 && cpu <= kCpuGoal && resident <= kResidentGoalKiB;
  std::printf(
      "receive %s %.1f s at %u 8N1 over a pty through menu entry %d: sent %llu, saved %zu of %zu "
      "expected, lost %llu (goal 0), CPU %.2f%% of one core (goal <= %.0f%%, the host-timing "
      "goal for receiving; anchor: the writer on the pty %.2f%%), peak resident %ld KiB (goal "
      "<= %ld KiB; anchor: %ld KiB before the operation) -> %s\n",
      text ? "text" : "binary", static_cast<double>(w.lastNs - w.firstNs) / 1e9, kBaud,
      text ? 2 : 3, static_cast<unsigned long long>(w.sent), saved.size(), expected.size(),
      static_cast<unsigned long long>(lost), cpu, kCpuGoal, w.cpuShare, resident, kResidentGoalKiB,
      residentBefore, ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}

// --- the peer faster than the disk ---

struct HeldPeer {
  LinePeer line;
  LineBackend* backend = nullptr;
  void (*setModem)(void*, bool, bool) = nullptr;
  const std::string* payload = nullptr;
  uint64_t sent = 0;
  uint64_t creditFromNs = 0;
  bool wasOn = false;
  int dtrDrops = 0;
  int rtsDrops = 0;
};
HeldPeer gHeld;

// Counts each fall of DTR and of RTS as the UART drives them while the
// peer is in the middle of its data (not the falls at the end of a
// recording and at the close).
void CountingSetModem(void* context, bool dtr, bool rts) {
  HeldPeer& p = gHeld;
  if (p.sent > 0 && p.sent < p.payload->size()) {
    if (p.line.dtr && !dtr) ++p.dtrDrops;
    if (p.line.rts && !rts) ++p.rtsDrops;
  }
  p.setModem(context, dtr, rts);
}

// Sends what the line rate allows since the last look, only while DTR and
// RTS are both high; time spent held gives no credit.
bool HeldService(void*, uint64_t nowNs) {
  HeldPeer& p = gHeld;
  const bool on = p.line.isOpen && p.line.dtr && p.line.rts;
  if (!on) {
    p.wasOn = false;
    return false;
  }
  if (!p.wasOn) {
    p.wasOn = true;
    p.creditFromNs = nowNs;
    return false;
  }
  const uint64_t frameNs = static_cast<uint64_t>(1e9 / kLineRate);
  uint64_t due = (nowNs - p.creditFromNs) / frameNs;
  due = std::min<uint64_t>(due, p.payload->size() - p.sent);
  if (due == 0) return false;
  p.creditFromNs += due * frameNs;
  for (uint64_t i = 0; i < due; ++i) p.line.Send(static_cast<uint8_t>((*p.payload)[p.sent + i]));
  p.sent += due;
  return true;
}

uint64_t HeldDeadline(void*) {
  const HeldPeer& p = gHeld;
  if (!p.wasOn || p.sent >= p.payload->size()) return UINT64_MAX;
  return p.creditFromNs + static_cast<uint64_t>(1e9 / kLineRate);
}

int Held(bool text, uint64_t bytes, double disk) {
  const std::string payload = Payload(text, bytes);
  const std::string expected = Expected(text, payload);
  const std::string folder = Prepare(text);
  gHeld.payload = &payload;
  gHeld.backend = CreatePeerBackend(&gHeld.line);
  gHeld.setModem = gHeld.backend->setModemControl;
  gHeld.backend->setModemControl = CountingSetModem;
  UartSetBackend(1, gHeld.backend);
  HostDevice device;
  device.service = HeldService;
  device.nextDeadlineNs = HeldDeadline;
  device.pollFds = NoFds;
  const int handle = HostRegisterDevice(device);

  gDiskBytesPerSecond = disk * kLineRate;
  const uint64_t start = NowNs();
  const double lineSeconds = static_cast<double>(payload.size()) / kLineRate;
  RunOperation(text, start + static_cast<uint64_t>((lineSeconds / disk + 60) * 1e9));
  const uint64_t end = NowNs();
  gDiskBytesPerSecond = 0;
  HostUnregisterDevice(handle);
  UartSetBackend(1, nullptr);
  const std::string saved = ReadAll(SavedName(text));
  Leave(folder);

  const uint64_t lost = LostBytes(expected, saved);
  const double diskRate =
      gDiskBusyNs > 0 ? static_cast<double>(gDiskBytes) * 1e9 / static_cast<double>(gDiskBusyNs)
                      : 0;
  // The text reception holds the machine with both lines, the binary one
  // with RTS alone (DTR stays on).
  const int drops = text ? std::min(gHeld.dtrDrops, gHeld.rtsDrops) : gHeld.rtsDrops;
  const bool ok = lost == 0 && saved.size() == expected.size() && gHeld.sent == payload.size() &&
                  drops >= 1 && (text || gHeld.dtrDrops == 0);
  std::printf(
      "receive %s, the peer faster than the disk (in-process peer honouring DTR and RTS, disk "
      "at %.2f of the line rate), %.1f s: sent %llu, saved %zu of %zu expected, lost %llu "
      "(goal 0), DTR dropped %d times, RTS %d times while the peer had data (goal: %s); "
      "anchor: the disk took %.0f bytes/s in this run, the line %.0f (line/disk %.2f) -> %s\n",
      text ? "text" : "binary", disk, static_cast<double>(end - start) / 1e9,
      static_cast<unsigned long long>(gHeld.sent), saved.size(), expected.size(),
      static_cast<unsigned long long>(lost), gHeld.dtrDrops, gHeld.rtsDrops,
      text ? "both >= 1" : "RTS >= 1, DTR 0", diskRate, kLineRate,
      diskRate > 0 ? kLineRate / diskRate : 0, ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace lirvax::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string kind = argc > 2 ? argv[2] : "";
  if ((mode == "line" || mode == "held") && (kind == "text" || kind == "binary")) {
    const bool text = kind == "text";
    if (mode == "line") return lirvax::bench::Line(text, argc > 3 ? std::atoi(argv[3]) : 30);
    const uint64_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 65536;
    const double disk = argc > 4 ? std::atof(argv[4]) : 0.75;
    if (bytes == 0 || disk <= 0) return 2;
    return lirvax::bench::Held(text, bytes, disk);
  }
  std::fprintf(stderr,
               "usage: bench_receive line text|binary [seconds] | held text|binary [bytes] "
               "[disk]\n");
  return 2;
}
