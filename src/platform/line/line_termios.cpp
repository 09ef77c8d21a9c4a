/*
 * Drives a tty through a table of plain functions that share one state object, reached as the
 * backend's context. Opening locks the device, applies the raw format, restores the modem outputs
 * and takes a baseline of the driver's counters. Reads then pass raw bytes and counter differences
 * to a decoder, while modem polling turns levels and counters into transitions. When an operation
 * finds the device gone, the descriptor and lock are released but the wanted settings stay, and
 * later read calls reopen the path and apply them again.
 */
#include "platform/line/line_termios.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/line/line_common.h"
#include "platform/line/line_lock.h"
#include "platform/line/line_parmrk.h"

namespace lirvax {

namespace {

// Termios speeds are codes, not rates, on Linux (B9600 is not 9600), so the rate has to be looked
// up.
struct SpeedEntry {
  uint32_t baud;
  speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// How a tty refuses a modem-line ioctl it does not have (a pty): ENOTTY, or
// EINVAL on older kernels. That means "no modem lines", not a failure.
bool NoModemLines(int error) {
  return error == ENOTTY || error == EINVAL;
}

// A tty that has hung up (unplugged, its pty master closed) answers EIO.
bool Vanished(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// The wanted settings (format, dtr, rts, breakOn) outlive the descriptor, so that a reopening can
// restore them. While the device has vanished, opened stays true with fd at -1; code that uses fd
// must therefore check vanish as well as opened.
struct TermiosLine {
  std::string path;
  int fd = -1;
  UucpLock lock;
  bool opened = false;  // between a successful open and close
  LineFormat format;
  bool dtr = false;
  bool rts = false;
  bool breakOn = false;
  VanishState vanish;
  ParmrkDecoder decoder;
  ParmrkCounts errorCounts;
  bool modemLines = true;
  bool haveCounts = false;
  serial_icounter_struct counts{};
  ModemTracker tracker;
  bool writeHeld = false;
  // Decoded input the caller had no room for.
  LineInput carry[2];
  int carryCount = 0;
};

// Sets the raised lines and clears the others in two calls, leaving other modem bits alone. With
// dtr true and rts false, on holds TIOCM_DTR and off holds TIOCM_RTS. Once a call shows that the
// tty has no modem lines, modemLines stays false until the next open.
void ApplyModemControl(TermiosLine& line) {
  if (!line.modemLines || line.fd < 0) return;
  int on = (line.dtr ? TIOCM_DTR : 0) | (line.rts ? TIOCM_RTS : 0);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  if (on && ioctl(line.fd, TIOCMBIS, &on) != 0 && NoModemLines(errno)) line.modemLines = false;
  if (off && line.modemLines && ioctl(line.fd, TIOCMBIC, &off) != 0 && NoModemLines(errno))
    line.modemLines = false;
}

// Sets ok to false just when the errno means the device is gone. Another failure gives 0 with ok
// true, which reads as all inputs low.
uint8_t ReadModemLines(TermiosLine& line, bool& ok) {
  ok = true;
  int bits = 0;
  if (ioctl(line.fd, TIOCMGET, &bits) != 0) {
    if (NoModemLines(errno)) {
      line.modemLines = false;
      return kLinePresentLines;
    }
    ok = !Vanished(errno);
    return 0;
  }
  return static_cast<uint8_t>(
      ((bits & TIOCM_CTS) ? kLineCts : 0) | ((bits & TIOCM_DSR) ? kLineDsr : 0) |
      ((bits & TIOCM_RNG) ? kLineRi : 0) | ((bits & TIOCM_CAR) ? kLineDcd : 0));
}

void ReleaseDevice(TermiosLine& line) {
  if (line.fd >= 0) {
    // The break is ended on the device, but breakOn is kept, so OpenDevice starts it again.
    if (line.breakOn) ioctl(line.fd, TIOCCBRK);
    (void)::close(line.fd);  // drops the flock too
    line.fd = -1;
  }
  // The lock goes after the descriptor is closed, so another program that obtains it doesn't find
  // the device still held here.
  UucpLockRelease(line.lock);
  line.writeHeld = false;
}

bool OpenDevice(TermiosLine& line, std::string& reason) {
  char resolved[PATH_MAX];
  // Resolved again on each attempt: a symbolic link may point to a different device node after a
  // replug, and the lock is taken for the real node.
  if (!realpath(line.path.c_str(), resolved)) {
    reason = LineErrorText(line.path, errno);
    return false;
  }
  if (!UucpLockTake(resolved, line.path, line.lock, reason)) return false;
  int fd = ::open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = LineErrorText(line.path, errno);
    UucpLockRelease(line.lock);
    return false;
  }
  // Stored before the remaining checks, so that ReleaseDevice can undo both the open and the lock
  // on failure.
  line.fd = fd;
  // Only a conflicting lock stops the open; a flock that fails for another reason is ignored.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    reason = line.path + " is in use by another program";
    ReleaseDevice(line);
    return false;
  }
  termios probe{};
  if (tcgetattr(fd, &probe) != 0) {
    reason = LineErrorText(line.path, errno);
    ReleaseDevice(line);
    return false;
  }
  // A partly accepted format does not fail the open, so exact is not looked at afterwards.
  bool exact = true;
  int error = LineApplyRawFormat(fd, line.format, exact);
  if (error != 0) {
    reason = LineErrorText(line.path, error);
    ReleaseDevice(line);
    return false;
  }
  line.decoder.Reset();
  line.decoder.frameHasParity = line.format.parity != 'N';
  line.errorCounts = ParmrkCounts{};
  line.carryCount = 0;
  // Assumed anew on each open, because the path may now lead to a device with different abilities.
  line.modemLines = true;
  ApplyModemControl(line);
  if (line.breakOn) ioctl(fd, TIOCSBRK);
  // Baseline for later differences: errors and transitions counted before this point are not
  // reported.
  line.haveCounts = ioctl(fd, TIOCGICOUNT, &line.counts) == 0;
  bool ok = true;
  uint8_t lines = ReadModemLines(line, ok);
  line.tracker.Set(lines);
  return true;
}

void Vanish(TermiosLine& line) {
  ReleaseDevice(line);
  line.tracker.Set(0);
  line.vanish.Vanish();
}

// Error counts since the last look, for the marked bytes about to be decoded.
void TakeErrorCounts(TermiosLine& line) {
  // Updates only the error fields of the shared baseline. Copying the whole structure would
  // swallow modem transitions that TakeModemCounts has yet to see. If breaks go from 3 to 5,
  // errorCounts gains 2; overruns set one flag, however many occurred.
  if (!line.haveCounts) return;
  serial_icounter_struct now{};
  if (ioctl(line.fd, TIOCGICOUNT, &now) != 0) return;
  line.errorCounts.breaks += static_cast<uint32_t>(now.brk - line.counts.brk);
  line.errorCounts.framing += static_cast<uint32_t>(now.frame - line.counts.frame);
  line.errorCounts.parity += static_cast<uint32_t>(now.parity - line.counts.parity);
  if (now.overrun != line.counts.overrun || now.buf_overrun != line.counts.buf_overrun)
    line.decoder.pendingErrors |= kLineOverrun;
  line.counts.brk = now.brk;
  line.counts.frame = now.frame;
  line.counts.parity = now.parity;
  line.counts.overrun = now.overrun;
  line.counts.buf_overrun = now.buf_overrun;
}

// Modem-line transitions the counters saw: a line that moved while its level
// is back where it was, or that moved twice, was a pulse.
void TakeModemCounts(TermiosLine& line, uint8_t lines) {
  // Must run before tracker.Set, since it compares the new levels with the tracker's old ones. A
  // CTS count going from 4 to 5 with a changed level is an ordinary transition, left to Set; 4 to
  // 5 with the same level, or 4 to 6, adds a pulse. The first case matters for RI, where Linux
  // counts just one edge.
  if (!line.haveCounts) return;
  serial_icounter_struct now{};
  if (ioctl(line.fd, TIOCGICOUNT, &now) != 0) return;
  struct {
    int before, after;
    uint8_t mask;
  } const moves[] = {{line.counts.cts, now.cts, kLineCts},
                     {line.counts.dsr, now.dsr, kLineDsr},
                     {line.counts.rng, now.rng, kLineRi},
                     {line.counts.dcd, now.dcd, kLineDcd}};
  for (const auto& m : moves) {
    unsigned delta = static_cast<unsigned>(m.after - m.before);
    bool same = ((line.tracker.lines ^ lines) & m.mask) == 0;
    if (delta >= 2 || (delta >= 1 && same)) line.tracker.AddPulse(m.mask);
  }
  line.counts.cts = now.cts;
  line.counts.dsr = now.dsr;
  line.counts.rng = now.rng;
  line.counts.dcd = now.dcd;
}

bool TermiosOpen(void* context, std::string& reason) {
  auto& line = *static_cast<TermiosLine*>(context);
  // Also true while the device is vanished: the line still counts as open, and reads carry on the
  // reopening.
  if (line.opened) return true;
  reason.clear();
  line.vanish.Clear();
  line.tracker.Reset(0);
  if (!OpenDevice(line, reason)) return false;
  line.opened = true;
  return true;
}

void TermiosClose(void* context) {
  auto& line = *static_cast<TermiosLine*>(context);
  ReleaseDevice(line);
  line.opened = false;
  line.vanish.Clear();
  line.tracker.Reset(0);
}

void TermiosDestroy(void* context) {
  TermiosClose(context);
  // Frees the context only; the LineBackend that points to it is not deleted here.
  delete static_cast<TermiosLine*>(context);
}

bool TermiosSetFormat(void* context, const LineFormat& format) {
  auto& line = *static_cast<TermiosLine*>(context);
  // Remembered even when closed or vanished, where the answer is true because nothing has been
  // tried yet. On a live tty, false can also mean that the format was applied only in part.
  line.format = format;
  line.decoder.frameHasParity = format.parity != 'N';
  if (!line.opened || line.vanish.vanished) return true;
  bool exact = true;
  int error = LineApplyRawFormat(line.fd, format, exact);
  if (error != 0 && Vanished(error)) Vanish(line);
  return error == 0 && exact;
}

int TermiosWrite(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<TermiosLine*>(context);
  if (!line.opened) return 0;
  if (line.vanish.vanished) return -1;
  if (count <= 0) return 0;
  ssize_t n = ::write(line.fd, data, static_cast<size_t>(count));
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      line.writeHeld = true;
      return 0;
    }
    Vanish(line);
    return -1;
  }
  // A short write keeps POLLOUT requested: 60 bytes taken of 100 returns 60 and sets the flag, and
  // a later write accepted whole clears it.
  line.writeHeld = n < count;
  return static_cast<int>(n);
}

int TermiosRead(void* context, LineInput* out, int max) {
  auto& line = *static_cast<TermiosLine*>(context);
  if (!line.opened || max <= 0) return 0;
  if (line.vanish.vanished) {
    // A loss found by a write or a modem poll is reported here once as -1, before the first
    // reopening attempt.
    if (line.vanish.TakeReport()) return -1;
    if (!line.vanish.AttemptDue()) return 0;
    std::string reason;
    if (!OpenDevice(line, reason)) return 0;
    line.vanish.Clear();
  }
  int produced = 0;
  // Carried input goes out first to keep the order. Reading goes on only when the carry is empty,
  // so the code below can refill it from index 0.
  while (produced < max && line.carryCount > 0) {
    out[produced++] = line.carry[0];
    line.carry[0] = line.carry[1];
    line.carryCount--;
  }
  if (produced == max) return produced;

  uint8_t raw[512];
  int room = max - produced;
  // Asks for no more raw bytes than there are free places: room for 10 reads at most 10, room for
  // 2000 reads 512. The carry then needs to hold only the small excess when the decoder finishes a
  // sequence begun in an earlier read.
  size_t want = static_cast<size_t>(room < static_cast<int>(sizeof raw) ? room : sizeof raw);
  ssize_t n = ::read(line.fd, raw, want);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return produced;
    Vanish(line);
    // This call returns -1 itself, so the report is used up to avoid a second one on the next
    // read.
    line.vanish.TakeReport();
    return -1;
  }
  if (n == 0) {
    // VMIN is 1, so a read of nothing is a hangup, never "no data yet".
    Vanish(line);
    line.vanish.TakeReport();
    return -1;
  }
  // Taken after the read and before decoding, so the counts cover the errors behind the marks in
  // these bytes.
  TakeErrorCounts(line);
  LineInput decoded[sizeof raw + 1];
  int got = line.decoder.Decode(raw, static_cast<int>(n), decoded, line.errorCounts);
  int i = 0;
  for (; i < got && produced < max; ++i) out[produced++] = decoded[i];
  for (; i < got; ++i) line.carry[line.carryCount++] = decoded[i];
  return produced;
}

void TermiosSetModemControl(void* context, bool dtr, bool rts) {
  auto& line = *static_cast<TermiosLine*>(context);
  line.dtr = dtr;
  line.rts = rts;
  if (line.opened && !line.vanish.vanished) ApplyModemControl(line);
}

void TermiosSetBreak(void* context, bool on) {
  auto& line = *static_cast<TermiosLine*>(context);
  if (line.breakOn == on) return;
  line.breakOn = on;
  if (line.opened && !line.vanish.vanished) ioctl(line.fd, on ? TIOCSBRK : TIOCCBRK);
}

LineModemState TermiosModemState(void* context) {
  auto& line = *static_cast<TermiosLine*>(context);
  if (line.opened && !line.vanish.vanished) {
    uint8_t lines = kLinePresentLines;
    if (line.modemLines) {
      bool ok = true;
      lines = ReadModemLines(line, ok);
      if (!ok) {
        Vanish(line);
        return line.tracker.Take();
      }
      // Checked again because ReadModemLines may just have found that the tty has no modem lines.
      if (line.modemLines) TakeModemCounts(line, lines);
    }
    line.tracker.Set(lines);
  }
  return line.tracker.Take();
}

int TermiosOutputQueued(void* context) {
  auto& line = *static_cast<TermiosLine*>(context);
  if (!line.opened || line.vanish.vanished) return 0;
  int queued = 0;
  if (ioctl(line.fd, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

int TermiosPollFds(void* context, pollfd* out, int max) {
  auto& line = *static_cast<TermiosLine*>(context);
  // A vanished line offers no descriptor, so the caller must keep calling read without a poll
  // event for the reopening to proceed.
  if (!line.opened || line.vanish.vanished || max < 1) return 0;
  out[0] = pollfd{line.fd, static_cast<short>(POLLIN | (line.writeHeld ? POLLOUT : 0)), 0};
  return 1;
}

}  // namespace

// 0 is unambiguous as "no constant": B0 is not in the table. A rate of 28800 gives 0 and takes the
// custom path.
unsigned LineStandardSpeed(uint32_t baud) {
  for (const auto& entry : kSpeeds)
    if (entry.baud == baud) return entry.speed;
  return 0;
}

// The value of exact counts only when 0 is returned; an early error return leaves it true.
int LineApplyRawFormat(int fd, const LineFormat& format, bool& exact) {
  exact = true;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return errno;
  cfmakeraw(&t);
  t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY);
  // Set after cfmakeraw, which clears PARMRK. A byte with a framing or parity error then arrives
  // as FF 00 and the byte, a break as FF 00 00, and a genuine FF as FF FF, so the decoder can tell
  // them apart.
  t.c_iflag |= PARMRK | INPCK;
  // CIBAUD cleared: the input rate follows the output rate. A custom rate
  // set earlier through termios2 leaves BOTHER there, and the receiver
  // would otherwise stay at that rate when a standard one is chosen.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CIBAUD);
  t.c_cflag |= CREAD | CLOCAL;
  switch (format.dataBits) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
      break;
  }
  switch (format.parity) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':
      // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), its absence 0 (space).
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (format.stopBits >= 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only on hangup
  t.c_cc[VTIME] = 0;
  speed_t speed = LineStandardSpeed(format.baud);
  // For a rate without a constant, B38400 only fills the field until LineSetCustomBaud replaces
  // it.
  cfsetispeed(&t, speed ? speed : B38400);
  cfsetospeed(&t, speed ? speed : B38400);
  // Captured before the 8-bit fallback alters the flags, so the read-back is compared with what
  // was asked.
  tcflag_t wantFrame = t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  bool partial = false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (errno != EINVAL) return errno;
    // A pty refuses frames other than 8 bits without parity; the line still
    // moves bytes, so take the rest of the settings on an 8-bit frame.
    partial = true;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
    t.c_cflag |= CS8;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
  }
  if (!speed) {
    // Has to follow tcsetattr, which would put B38400 back over the custom rate. On EINVAL the
    // line stays usable at the placeholder rate and is reported as inexact.
    int error = LineSetCustomBaud(fd, format.baud);
    if (error == EINVAL)
      partial = true;
    else if (error != 0)
      return error;
  }
  termios back{};
  uint32_t baud = 0;
  // tcsetattr succeeds if it could apply any of the changes, so only reading back shows what was
  // kept. The rate is compared without tolerance: a driver reporting 28846 for 28800 makes the
  // result inexact.
  if (tcgetattr(fd, &back) != 0) return errno;
  if ((back.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) != wantFrame) partial = true;
  if (LineReadBaud(fd, baud) == 0 && baud != format.baud) partial = true;
  exact = !partial;
  return 0;
}

// Touches no device; the path is first used by open. The caller receives the backend and must run
// destroy to free the line behind it.
LineBackend* CreateTermiosBackend(const std::string& path) {
  auto* line = new TermiosLine;
  line->path = path;
  auto* backend = new LineBackend;
  backend->context = line;
  backend->open = TermiosOpen;
  backend->close = TermiosClose;
  backend->destroy = TermiosDestroy;
  backend->setFormat = TermiosSetFormat;
  backend->write = TermiosWrite;
  backend->read = TermiosRead;
  backend->setModemControl = TermiosSetModemControl;
  backend->setBreak = TermiosSetBreak;
  backend->modemState = TermiosModemState;
  backend->outputQueued = TermiosOutputQueued;
  backend->pollFds = TermiosPollFds;
  return backend;
}

}  // namespace lirvax
