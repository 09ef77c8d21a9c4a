// The pty backend: a new pseudo-terminal for another program on this
// computer, whose slave side is linked at the path the operator chose.
//
// Whether the other program has the slave open is read from the master: once
// the slave has been opened and closed, poll on the master reports POLLHUP
// until someone opens it again. A fresh pty does not report that, so the
// backend opens and closes the slave once itself at creation (setting it raw
// on the way); it never keeps a slave descriptor, which would hide the
// other program's closing.
//
// Writes while no program has the slave open are held (write takes nothing),
// so the UART keeps the byte and the sender waits, and nothing is lost in a
// tty queue no one reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/line/line_common.h"

namespace lirvax {

namespace {

struct PtyLine {
  std::string link;
  std::string slaveName;
  int master = -1;
  bool opened = false;
  bool peerOpen = false;
  bool closeToReport = false;  // the peer closed; read returns -1 once
  bool writeHeld = false;
  ModemTracker tracker;
};

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return "";
  return std::string(target, static_cast<size_t>(n));
}

// Links link to target. An existing file is replaced only when it is a link
// into /dev/pts that leads nowhere (left by an earlier run) or already leads
// to target; anything else belongs to someone and stays.
bool PlaceLink(const std::string& link, const std::string& target, std::string& reason) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    std::string old = S_ISLNK(st.st_mode) ? ReadLink(link) : "";
    struct stat there {};
    bool dangling = stat(link.c_str(), &there) != 0 && errno == ENOENT;
    bool replaceable = old.rfind("/dev/pts/", 0) == 0 && (dangling || old == target);
    if (!replaceable) {
      reason = link + " already exists; remove it or choose another link";
      return false;
    }
    std::string temp = link + ".new" + std::to_string(getpid());
    (void)::unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
      reason = LineErrorText(link, errno);
      (void)::unlink(temp.c_str());
      return false;
    }
    return true;
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    reason = LineErrorText(link, errno);
    return false;
  }
  return true;
}

// Raw mode on the slave, so the other program gets the bytes unchanged even
// if it never sets the tty up itself; then closing it arms the master's
// hang-up report.
bool PrepareSlave(const std::string& name, std::string& reason) {
  int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    reason = LineErrorText(name, errno);
    return false;
  }
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    (void)tcsetattr(slave, TCSANOW, &t);  // best effort: a peer that sets its tty up needs none
  }
  (void)::close(slave);
  return true;
}

// Looks whether the other program has the slave open; a change from open to
// closed is kept for read to report.
void CheckPeer(PtyLine& line) {
  pollfd p{line.master, POLLIN, 0};
  bool open = poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR));
  if (line.peerOpen && !open) line.closeToReport = true;
  if (open != line.peerOpen) line.writeHeld = false;
  line.peerOpen = open;
  line.tracker.Set(open ? kLinePresentLines : 0);
}

void ReleasePty(PtyLine& line) {
  if (line.master >= 0) {
    if (!line.slaveName.empty() && ReadLink(line.link) == line.slaveName)
      (void)::unlink(line.link.c_str());
    (void)::close(line.master);
    line.master = -1;
  }
  line.opened = false;
  line.peerOpen = false;
  line.closeToReport = false;
  line.writeHeld = false;
  line.tracker.Reset(0);
}

bool PtyOpen(void* context, std::string& reason) {
  auto& line = *static_cast<PtyLine*>(context);
  if (line.opened) return true;
  reason.clear();
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    reason = LineErrorText("/dev/ptmx", errno);
    return false;
  }
  char name[PATH_MAX];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    reason = LineErrorText("/dev/ptmx", errno);
    (void)::close(master);
    return false;
  }
  if (!PrepareSlave(name, reason) || !PlaceLink(line.link, name, reason)) {
    (void)::close(master);
    return false;
  }
  line.master = master;
  line.slaveName = name;
  line.opened = true;
  line.peerOpen = false;
  line.closeToReport = false;
  line.tracker.Reset(0);
  CheckPeer(line);
  return true;
}

void PtyClose(void* context) {
  ReleasePty(*static_cast<PtyLine*>(context));
}

void PtyDestroy(void* context) {
  ReleasePty(*static_cast<PtyLine*>(context));
  delete static_cast<PtyLine*>(context);
}

bool PtySetFormat(void*, const LineFormat&) {
  return true;
}

int PtyWrite(void* context, const uint8_t* data, int count) {
  auto& line = *static_cast<PtyLine*>(context);
  if (!line.opened || count <= 0) return 0;
  // While the other program is there the master is among the fds the host
  // watches, and its closing (POLLHUP) has the line read, which looks
  // again; a write does not ask (a poll() per byte sent). A failed write
  // looks at once.
  if (!line.peerOpen) CheckPeer(line);
  if (!line.peerOpen) return 0;
  ssize_t n = ::write(line.master, data, static_cast<size_t>(count));
  if (n < 0) {
    if (errno == EIO) CheckPeer(line);
    line.writeHeld = line.peerOpen;
    return 0;
  }
  line.writeHeld = n < count;
  return static_cast<int>(n);
}

int PtyRead(void* context, LineInput* out, int max) {
  auto& line = *static_cast<PtyLine*>(context);
  if (!line.opened || max <= 0) return 0;
  uint8_t raw[512];
  size_t want = static_cast<size_t>(max < static_cast<int>(sizeof raw) ? max : sizeof raw);
  ssize_t n = ::read(line.master, raw, want);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) out[i] = LineInput{raw[i], 0};
    return static_cast<int>(n);
  }
  CheckPeer(line);
  if (line.closeToReport) {
    line.closeToReport = false;
    return -1;
  }
  return 0;
}

void PtySetModemControl(void*, bool, bool) {}
void PtySetBreak(void*, bool) {}

LineModemState PtyModemState(void* context) {
  auto& line = *static_cast<PtyLine*>(context);
  if (line.opened) CheckPeer(line);
  return line.tracker.Take();
}

int PtyOutputQueued(void*) {
  return 0;
}

int PtyPollFds(void* context, pollfd* out, int max) {
  auto& line = *static_cast<PtyLine*>(context);
  // While no one has the slave open the master reports POLLHUP at once; it
  // is left out then, or the idle sleep would never sleep.
  if (!line.opened || !line.peerOpen || max < 1) return 0;
  out[0] = pollfd{line.master, static_cast<short>(POLLIN | (line.writeHeld ? POLLOUT : 0)), 0};
  return 1;
}

}  // namespace

LineBackend* CreatePtyBackend(const std::string& link) {
  auto* line = new PtyLine;
  line->link = link;
  auto* backend = new LineBackend;
  backend->context = line;
  backend->open = PtyOpen;
  backend->close = PtyClose;
  backend->destroy = PtyDestroy;
  backend->setFormat = PtySetFormat;
  backend->write = PtyWrite;
  backend->read = PtyRead;
  backend->setModemControl = PtySetModemControl;
  backend->setBreak = PtySetBreak;
  backend->modemState = PtyModemState;
  backend->outputQueued = PtyOutputQueued;
  backend->pollFds = PtyPollFds;
  return backend;
}

}  // namespace lirvax
