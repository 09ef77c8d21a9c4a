// The simulated machine tool (line_machine.h has its rules): a receiver
// that stores programs and binary transmissions, a punch that sends the
// files of its folder, and the modem lines of a machine that is always
// ready.
#include "platform/line/line_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "platform/host/clock.h"
#include "platform/line/line_common.h"

namespace lirvax {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kDc3 = 0x13;
constexpr size_t kPunchBlock = 4096;
// Characters made due while the model did not read (held at a flow-control
// stop, or while its buffer is full) that the machine keeps for it.
constexpr size_t kQueuedLimit = 256;
// Names tried for one file before the save counts as failed.
constexpr unsigned long kNameAttempts = 100000;

enum class Reception { None, Text, Binary };
enum class PunchPhase { Idle, Sending, Done };

struct SaveJob {
  std::string number;  // the program number, or "" for the counter
  std::string suffix;  // "-parity", "-incomplete"
  std::string extension;
  std::vector<uint8_t> data;
};

struct PunchFile {
  int fd = -1;
  bool text = false;
  std::string name;
  std::string previousCursor;  // where the cycle stood before this file
  uint8_t block[kPunchBlock] = {};
  size_t have = 0;
  size_t pos = 0;
  bool eof = false;
  std::string head;  // sent before the file ("%" LF)
  size_t headPos = 0;
  bool bodyDone = false;
  bool trailerDone = false;
};

struct MachineLine {
  std::string folder;
  std::string receivedDir;
  std::string punchDir;
  bool opened = false;
  LineFormat format;
  uint64_t frameNs = 0;
  bool dtr = false;
  bool rts = false;
  ModemTracker tracker;

  // What is being received.
  Reception reception = Reception::None;
  std::vector<uint8_t> data;
  bool parityError = false;
  bool afterNul = false;
  uint64_t lastByteNs = 0;

  // This opening of the port.
  bool listening = false;  // DTR and RTS have been high together
  uint64_t listenSinceNs = 0;
  uint64_t nextLookNs = 0;  // an empty punch folder is looked at again then

  // The punch.
  PunchPhase phase = PunchPhase::Idle;  // Done once the PC sent, or the file went
  PunchFile punch;
  uint64_t nextCharNs = 0;  // end of the frame of the next character
  std::deque<uint8_t> queued;
  std::string cursor;  // the name punched last

  // Files to store.
  std::deque<SaveJob> pending;
  size_t pendingBytes = 0;
  uint64_t retryNs = 0;
  unsigned long textCounter = 1;
  unsigned long binaryCounter = 1;
};

uint64_t FrameNsOf(const LineFormat& f) {
  uint64_t bits = 1u + f.dataBits + (f.parity == 'N' ? 0u : 1u) + f.stopBits;
  uint64_t baud = f.baud == 0 ? 1 : f.baud;
  return bits * 1'000'000'000ull / baud;
}

bool Flowing(const MachineLine& line) {
  return line.dtr && line.rts;
}

uint8_t Lines(const MachineLine& line) {
  if (!line.opened) return 0;
  return static_cast<uint8_t>(kLineCts | (line.dtr ? kLineDsr | kLineDcd : 0));
}

// Bit 7 of a host byte of a 7-bit frame: the parity bit as the UART makes
// it, or the stop bit (1) without parity.
uint8_t ExpectedBit7(const LineFormat& f, uint8_t c) {
  bool odd = (__builtin_popcount(c) & 1) != 0;
  switch (f.wireParity) {
    case 'E':
      return odd ? 1 : 0;
    case 'O':
      return odd ? 0 : 1;
    case 'M':
      return 1;
    case 'S':
      return 0;
    default:
      return 1;
  }
}

// --- files ---

bool MakeFolder(const std::string& path, std::string& reason) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  int error = errno;
  struct stat st {};
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  reason = LineErrorText(path, error == EEXIST ? ENOTDIR : error);
  return false;
}

bool MakeFolders(const MachineLine& line, std::string& reason) {
  return MakeFolder(line.folder, reason) && MakeFolder(line.receivedDir, reason) &&
         MakeFolder(line.punchDir, reason);
}

// Creates path, which must not exist, with data; returns 0 or the errno.
// A file that could not be written whole is removed again.
int WriteNewFile(const std::string& path, const std::vector<uint8_t>& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  size_t done = 0;
  int error = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) (void)::unlink(path.c_str());
  return error;
}

// Stores job under the first free name; false when the folder cannot take it.
bool StoreJob(MachineLine& line, const SaveJob& job) {
  std::string reason;
  if (!MakeFolder(line.folder, reason) || !MakeFolder(line.receivedDir, reason)) return false;
  bool counted = job.number.empty();
  unsigned long& counter = job.extension == ".BIN" ? line.binaryCounter : line.textCounter;
  unsigned long n = counted ? counter : 0;
  for (unsigned long attempt = 0; attempt < kNameAttempts; ++attempt, ++n) {
    std::string name = counted ? std::to_string(n) + job.suffix
                               : job.number + job.suffix + (n ? "-" + std::to_string(n) : "");
    int error = WriteNewFile(line.receivedDir + "/" + name + job.extension, job.data);
    if (error == 0) {
      if (counted) counter = n + 1;
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

void FlushPending(MachineLine& line, uint64_t nowNs) {
  while (!line.pending.empty()) {
    if (!StoreJob(line, line.pending.front())) {
      line.retryNs = nowNs + kMachineRetryNs;
      return;
    }
    line.pendingBytes -= line.pending.front().data.size();
    line.pending.pop_front();
  }
}

void Store(MachineLine& line, SaveJob job) {
  if (line.pendingBytes + job.data.size() > kMachinePendingLimit) return;
  line.pendingBytes += job.data.size();
  line.pending.push_back(std::move(job));
  FlushPending(line, ClockNowNs());
}

// --- receiving ---

void EndProgram(MachineLine& line, bool ended) {
  SaveJob job;
  job.data.swap(line.data);
  job.number = MachineProgramNumber(
      std::string_view(reinterpret_cast<const char*>(job.data.data()), job.data.size()));
  job.suffix = std::string(line.parityError ? "-parity" : "") + (ended ? "" : "-incomplete");
  job.extension = ".NC";
  line.reception = Reception::None;
  line.parityError = false;
  line.afterNul = false;
  Store(line, std::move(job));
}

void EndBinary(MachineLine& line) {
  SaveJob job;
  job.data.swap(line.data);
  job.extension = ".BIN";
  line.reception = Reception::None;
  Store(line, std::move(job));
}

// Ends what is being received because the line turned to the other kind of
// data, the port closed or the machine goes away. A text program that ended
// in NULs is a member of a batch and complete.
void EndReception(MachineLine& line) {
  if (line.reception == Reception::Text) EndProgram(line, line.afterNul);
  if (line.reception == Reception::Binary) EndBinary(line);
}

bool StartsProgram(uint8_t c) {
  return c == '%' || (c > ' ' && c < 0x7F);
}

void ReceiveText(MachineLine& line, uint8_t host) {
  if (line.reception == Reception::Binary) EndBinary(line);
  uint8_t c = host & 0x7F;
  bool bad = (host >> 7) != ExpectedBit7(line.format, c);
  if (line.reception == Reception::Text && c == '%' && line.afterNul) EndProgram(line, true);
  if (line.reception == Reception::None) {
    if (!StartsProgram(c)) return;
    line.reception = Reception::Text;
    line.data.clear();
    line.parityError = false;
    line.afterNul = false;
  }
  if (bad) line.parityError = true;
  if (c == kNul) {
    line.afterNul = true;
    return;
  }
  line.afterNul = false;
  line.data.push_back(c);
  if (c == kDc3) EndProgram(line, true);
}

void ReceiveBinary(MachineLine& line, uint8_t host, uint64_t nowNs) {
  if (line.reception == Reception::Text) EndProgram(line, line.afterNul);
  if (line.reception == Reception::None) {
    line.reception = Reception::Binary;
    line.data.clear();
  }
  line.data.push_back(host);
  line.lastByteNs = nowNs;
}

// --- punching ---

void ClosePunchFile(MachineLine& line) {
  if (line.punch.fd >= 0) (void)::close(line.punch.fd);
  line.punch.fd = -1;
}

bool FillBlock(PunchFile& p) {
  if (p.pos < p.have) return true;
  if (p.eof || p.fd < 0) return false;
  for (;;) {
    ssize_t n = ::read(p.fd, p.block, sizeof p.block);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the file where it is, as its end would.
    if (n <= 0) {
      p.eof = true;
      return false;
    }
    p.have = static_cast<size_t>(n);
    p.pos = 0;
    return true;
  }
}

// The next character the punch sends, or -1 at the end of the file.
int NextPunchChar(MachineLine& line) {
  PunchFile& p = line.punch;
  if (p.headPos < p.head.size()) return MachineTextByte(static_cast<uint8_t>(p.head[p.headPos++]));
  if (!p.bodyDone) {
    if (FillBlock(p)) {
      uint8_t b = p.block[p.pos++];
      if (!p.text) return b;
      if ((b & 0x7F) != kDc3) return MachineTextByte(b);
    }
    p.bodyDone = true;
  }
  if (p.text && !p.trailerDone) {
    p.trailerDone = true;
    return MachineTextByte(kDc3);
  }
  return -1;
}

// True once the punch has nothing more to send (it may read the next block
// to know).
bool PunchFinished(MachineLine& line) {
  PunchFile& p = line.punch;
  if (p.headPos < p.head.size()) return false;
  if (!p.bodyDone && FillBlock(p)) return false;
  return !p.text || p.trailerDone;
}

// The names the punch may send, in byte order.
std::vector<std::string> PunchNames(const MachineLine& line) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(line.punchDir.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string name = entry->d_name;
    struct stat st {};
    if (::stat((line.punchDir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_size > 0) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void StartPunch(MachineLine& line, uint64_t nowNs) {
  std::vector<std::string> names = PunchNames(line);
  auto next = std::upper_bound(names.begin(), names.end(), line.cursor);
  for (size_t i = 0; i < names.size(); ++i) {
    if (next == names.end()) next = names.begin();
    const std::string& name = *next++;
    int fd = ::open((line.punchDir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    line.punch = PunchFile{};
    line.punch.fd = fd;
    line.punch.name = name;
    line.punch.text = MachineIsTextName(name);
    line.punch.previousCursor = line.cursor;
    if (line.punch.text && (!FillBlock(line.punch) || line.punch.block[0] != '%'))
      line.punch.head = "%\n";
    line.cursor = name;
    line.phase = PunchPhase::Sending;
    line.nextCharNs = nowNs + line.frameNs;
    return;
  }
  line.nextLookNs = nowNs + kMachineRetryNs;
}

void EndPunch(MachineLine& line) {
  ClosePunchFile(line);
  line.phase = PunchPhase::Done;
}

// The PC sent while the punch ran: it is no reception, and the file comes
// again at the next one.
void AbortPunch(MachineLine& line) {
  ClosePunchFile(line);
  line.cursor = line.punch.previousCursor;
  line.queued.clear();
  line.phase = PunchPhase::Done;
}

// Moves the characters whose frames have ended by nowNs to out (at most max)
// or, with out null, to the queue the next read takes first.
int ProduceDue(MachineLine& line, uint64_t nowNs, LineInput* out, int max) {
  if (line.phase != PunchPhase::Sending) return 0;
  if (line.nextCharNs + kMachineCatchUpNs < nowNs) line.nextCharNs = nowNs - kMachineCatchUpNs;
  int n = 0;
  while (line.nextCharNs <= nowNs) {
    if (out != nullptr ? n >= max : line.queued.size() >= kQueuedLimit) break;
    int c = NextPunchChar(line);
    if (c < 0) {
      EndPunch(line);
      break;
    }
    if (out != nullptr)
      out[n++] = LineInput{static_cast<uint8_t>(c), 0};
    else
      line.queued.push_back(static_cast<uint8_t>(c));
    line.nextCharNs += line.frameNs;
    // Done with the last character, so that a PC that sends afterwards does
    // not take back a file it received whole.
    if (PunchFinished(line)) {
      EndPunch(line);
      break;
    }
  }
  return n;
}

bool PunchMayStart(const MachineLine& line) {
  return line.opened && line.phase == PunchPhase::Idle && line.listening && Flowing(line) &&
         line.format.wireDataBits == 8 && line.format.wireParity == 'N';
}

uint64_t PunchStartNs(const MachineLine& line) {
  return std::max(line.listenSinceNs + kMachinePunchDelayNs, line.nextLookNs);
}

// Acts on what the machine's timers have made due by nowNs.
void Tick(MachineLine& line, uint64_t nowNs) {
  if (line.reception == Reception::Binary && nowNs >= line.lastByteNs + kMachineSilenceNs)
    EndBinary(line);
  if (PunchMayStart(line) && nowNs >= PunchStartNs(line)) StartPunch(line, nowNs);
  if (!line.pending.empty() && nowNs >= line.retryNs) FlushPending(line, nowNs);
}

void ResetSession(MachineLine& line) {
  line.listening = false;
  line.nextLookNs = 0;
  line.phase = PunchPhase::Idle;
  line.queued.clear();
}

// --- the backend record ---

bool MachineOpen(void* context, std::string& reason) {
  auto& line = *static_cast<MachineLine*>(context);
  reason.clear();
  if (line.opened) return true;
  if (!MakeFolders(line, reason)) return false;
  line.opened = true;
  ResetSession(line);
  line.tracker.Reset(Lines(line));
  return true;
}

void MachineClose(void* context) {
  auto& line = *static_cast<MachineLine*>(context);
  if (!line.opened) return;
  // A batch goes on at the next opening; anything else ends here.
  if (!(line.reception == Reception::Text && line.afterNul)) EndReception(line);
  ClosePunchFile(line);
  line.opened = false;
  line.dtr = false;
  line.rts = false;
  ResetSession(line);
  line.tracker.Reset(0);
}

void MachineDestroy(void* context) {
  auto* line = static_cast<MachineLine*>(context);
  MachineClose(line);
  EndReception(*line);
  FlushPending(*line, ClockNowNs());
  delete line;
}

bool MachineSetFormat(void* context, const LineFormat& format) {
  auto& line = *static_cast<MachineLine*>(context);
  line.format = format;
  line.frameNs = FrameNsOf(format);
  return true;
}

int MachineWrite(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<MachineLine*>(context);
  if (!line.opened || count <= 0) return 0;
  uint64_t now = ClockNowNs();
  Tick(line, now);
  // A PC that sends is no reception: no punch on this opening.
  if (line.phase == PunchPhase::Sending) AbortPunch(line);
  line.phase = PunchPhase::Done;
  bool text = line.format.wireDataBits == 7;
  for (int i = 0; i < count; ++i) {
    if (text)
      ReceiveText(line, data[i]);
    else
      ReceiveBinary(line, data[i], now);
  }
  return count;
}

int MachineRead(void* context, LineInput* out, int max) {
  auto& line = *static_cast<MachineLine*>(context);
  if (!line.opened || max <= 0) return 0;
  uint64_t now = ClockNowNs();
  Tick(line, now);
  int n = 0;
  while (n < max && !line.queued.empty()) {
    out[n++] = LineInput{line.queued.front(), 0};
    line.queued.pop_front();
  }
  if (Flowing(line)) n += ProduceDue(line, now, out + n, max - n);
  return n;
}

void MachineSetModemControl(void* context, bool dtr, bool rts) {
  auto& line = *static_cast<MachineLine*>(context);
  uint64_t now = ClockNowNs();
  bool wasFlowing = Flowing(line);
  // What was due before a stop is on its way already.
  if (wasFlowing && !(dtr && rts)) ProduceDue(line, now, nullptr, 0);
  line.dtr = dtr;
  line.rts = rts;
  if (!line.opened) return;
  line.tracker.Set(Lines(line));
  if (Flowing(line) && !line.listening) {
    line.listening = true;
    line.listenSinceNs = now;
  }
  if (!wasFlowing && Flowing(line) && line.phase == PunchPhase::Sending)
    line.nextCharNs = std::max(line.nextCharNs, now + line.frameNs);
}

void MachineSetBreak(void*, bool) {}

LineModemState MachineModemState(void* context) {
  auto& line = *static_cast<MachineLine*>(context);
  if (line.opened) Tick(line, ClockNowNs());
  return line.tracker.Take();
}

int MachineOutputQueued(void*) {
  return 0;
}

int MachinePollFds(void*, pollfd*, int) {
  return 0;
}

uint64_t MachineNextDeadline(void* context) {
  auto& line = *static_cast<MachineLine*>(context);
  if (!line.opened) return UINT64_MAX;
  uint64_t now = ClockNowNs();
  Tick(line, now);
  uint64_t deadline = UINT64_MAX;
  if (line.reception == Reception::Binary) deadline = line.lastByteNs + kMachineSilenceNs;
  if (PunchMayStart(line)) deadline = std::min(deadline, PunchStartNs(line));
  if (!line.pending.empty()) deadline = std::min(deadline, line.retryNs);
  if (line.phase == PunchPhase::Sending && Flowing(line)) {
    // Characters due now wait in the queue for the next read; while the
    // queue is full the model is not reading, and waking it would not help.
    ProduceDue(line, now, nullptr, 0);
    if (line.phase == PunchPhase::Sending && line.queued.size() < kQueuedLimit)
      deadline = std::min(deadline, line.nextCharNs);
  }
  return deadline;
}

std::string AbsoluteFolder(const std::string& folder) {
  if (!folder.empty() && folder.front() == '/') return folder;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return folder;
  return std::string(cwd) + "/" + folder;
}

}  // namespace

std::string MachineProgramNumber(std::string_view program) {
  size_t i = 0;
  size_t size = program.size();
  auto blanks = [&] {
    while (i < size && (program[i] == ' ' || program[i] == '\t')) ++i;
  };
  auto letter = [&] {
    if (i < size && (program[i] == 'O' || program[i] == 'o' || program[i] == ':')) {
      ++i;
      return true;
    }
    return false;
  };
  if (size == 0 || program[0] != '%') return "";
  i = 1;
  blanks();
  if (i >= size || program[i] == '\r' || program[i] == kLf) {
    if (i < size && program[i] == '\r') ++i;
    if (i < size && program[i] == kLf) ++i;
    blanks();
    if (!letter()) return "";
  } else {
    letter();
  }
  size_t start = i;
  while (i < size && program[i] >= '0' && program[i] <= '9') ++i;
  size_t digits = i - start;
  if (digits == 0 || digits > 9) return "";
  if (i < size) {
    char next = program[i];
    bool alnum = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
    if (alnum) return "";
  }
  return std::string(program.substr(start, digits));
}

bool MachineIsTextName(std::string_view name) {
  auto endsWith = [&](std::string_view ext) {
    if (name.size() <= ext.size()) return false;
    std::string_view tail = name.substr(name.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i) {
      char c = tail[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != ext[i]) return false;
    }
    return true;
  };
  return endsWith(".NC") || endsWith(".LIS");
}

LineBackend* CreateMachineBackend(const std::string& folder) {
  auto* line = new MachineLine;
  line->folder = AbsoluteFolder(folder);
  line->receivedDir = line->folder + "/received";
  line->punchDir = line->folder + "/punch";
  line->frameNs = FrameNsOf(line->format);
  auto* backend = new LineBackend;
  backend->context = line;
  backend->open = MachineOpen;
  backend->close = MachineClose;
  backend->destroy = MachineDestroy;
  backend->setFormat = MachineSetFormat;
  backend->write = MachineWrite;
  backend->read = MachineRead;
  backend->setModemControl = MachineSetModemControl;
  backend->setBreak = MachineSetBreak;
  backend->modemState = MachineModemState;
  backend->outputQueued = MachineOutputQueued;
  backend->pollFds = MachinePollFds;
  backend->nextDeadlineNs = MachineNextDeadline;
  return backend;
}

}  // namespace lirvax
