// The terminal: the ncursesw renderer of screen memory and the key source
// that decodes stdin.
//
// Rendering: every CP437 byte is drawn as its Unicode glyph when the
// terminal speaks UTF-8; otherwise box drawing, blocks and arrows use the
// terminal's line-drawing set and letters with accents their bare letter.
// Attributes map to colour pairs in the PC colour order; the intensity bit is
// a bright foreground on terminals with 16 colours and bold elsewhere; blink
// is not shown (a blinking field would only distract). Only cells that
// differ from the last frame are drawn. A terminal smaller than 80 x 25
// shows a notice instead of the screen (the size needed, the size now, and
// that the program carries on), the keys typed meanwhile are dropped (they
// would act on a screen nobody sees), and the screen comes back once it is
// large enough; a larger terminal shows it at its top-left. At start, a
// terminal too small is asked once to grow (the xterm window-size request,
// which many terminal programs honour).
//
// The terminal is written to only while the program is in its foreground
// process group: a program in the background (stopped, then continued with
// bg) leaves it to whoever has it, and takes it again when brought back.
// After a stop (SIGTSTP, SIGTTIN, SIGTTOU, which give the terminal back
// before stopping, or SIGSTOP, which cannot be caught) SIGCONT takes the
// terminal again whatever state the shell left it in: program modes, the
// full-screen mode, the cursor, and the whole screen redrawn.
//
// Keys: stdin is read without the terminal library's key decoding (its
// escape delay and keypad tables are not ours), by poll() and read(), never
// by changing the descriptor's flags, which the shell and any child share.
#include "platform/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// After curses.h; it defines the capability names (lines, columns, ...) as
// macros, so those are not used as names here.
#include <term.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/host/host_internal.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace lirvax {
namespace {

struct TerminalModule {
  bool active = false;     // the renderer holds the terminal
  bool suspended = false;  // handed to a child program
  SCREEN* screen = nullptr;
  termios savedTermios{};
  bool haveTermios = false;
  bool utf8 = false;
  bool colour = false;
  bool colour16 = false;  // bright colours instead of bold
  uint8_t shadow[kScreenBytes] = {};
  bool shadowValid = false;
  int shownColumn = -1;
  int shownRow = -1;
  int shownVisibility = -1;
  bool tooSmall = false;
  int noticeColumns = -1;
  int noticeRows = -1;
  // Frames: while the terminal library draws one, its output goes into
  // framePipe (fd 1 is pointed there); the frame then reaches the terminal
  // in one write. -1: no pipe, the library writes to the terminal itself.
  int framePipe[2] = {-1, -1};
  std::vector<uint8_t> frame;
  TerminalFrameWrites frameWrites;
  // Key source: a descriptor of the terminal's own, opened non-blocking, so
  // that a read needs no poll() first and the flags of stdin, which the
  // shell and any child share, stay as they are. -1: stdin, looked at with
  // poll() before each read.
  int inputFd = -1;
  bool moreInput = false;  // the last read filled its buffer: read again soon
  TerminalDecoder decoder;
  bool keysSuspended = false;
  bool inputClosed = false;
};
TerminalModule term;

// The terminal as the signal handlers write to it: a copy of stdout's
// descriptor, since stdout itself points at the frame pipe while a frame is
// drawn.
volatile sig_atomic_t ttyOutFd = STDOUT_FILENO;

// Read by the signal handlers. terminalHeld: the program's modes and screen
// are on the terminal; terminalAbandoned: given back for good (a crash or a
// second termination request), never taken again; continuePending: a
// SIGCONT came, take the terminal again at the next present.
volatile sig_atomic_t terminalHeld = 0;
volatile sig_atomic_t terminalAbandoned = 0;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t continuePending = 0;
// The terminal's own strings for "normal attributes, visible cursor, leave
// the full-screen mode", captured at start so that a signal handler can
// write them with write(2).
char restoreSequence[256] = {};
size_t restoreLength = 0;

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the terminal's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pairs: one per foreground and background, numbered so that light
// grey on black, the normal attribute, is pair 0, the terminal's default
// pair that needs no colour change (assume_default_colors makes it exact).
int ForegroundCount() {
  return term.colour16 ? 16 : 8;
}
short PairIndex(int fg, int bg) {
  int n = ForegroundCount();
  return static_cast<short>((bg * n + fg + 8 * n - 7) % (8 * n));
}

void SetUpColours() {
  term.colour = has_colors();
  if (!term.colour) return;
  start_color();
  term.colour16 = COLORS >= 16 && COLOR_PAIRS >= 128;
  int n = ForegroundCount();
  if (COLOR_PAIRS < 8 * n) {
    term.colour = false;
    return;
  }
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < n; ++fg) {
      short pair = PairIndex(fg, bg);
      if (pair == 0) continue;
      short fgColour = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(pair, fgColour, kCursesColour[bg]);
    }
  }
}

void AttributeToCurses(uint8_t attr, attr_t& attrs, short& pair) {
  int fg = attr & 0x07;
  bool bright = (attr & 0x08) != 0;
  int bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  if (term.colour) {
    if (term.colour16)
      fg += bright ? 8 : 0;
    else if (bright)
      attrs |= A_BOLD;
    pair = PairIndex(fg, bg);
  } else {
    // Monochrome: a light background is inverse, intensity is bold.
    if (bg != 0 && fg == 0) attrs |= A_REVERSE;
    if (bright) attrs |= A_BOLD;
  }
}

// ASCII stand-ins for the upper half of the code page on terminals without
// UTF-8, where the line-drawing set has nothing better.
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--24!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFTOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

chtype FallbackGlyph(uint8_t b) {
  switch (b) {
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8:
      return ACS_URCORNER;
    case 0xDA:
    case 0xC9:
    case 0xD6:
    case 0xD5:
      return ACS_ULCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE:
      return ACS_LRCORNER;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
      return ACS_RTEE;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
      return ACS_LTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE:
      return ACS_BLOCK;
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0xF2:
      return ACS_GEQUAL;
    case 0xF3:
      return ACS_LEQUAL;
    case 0xE3:
      return ACS_PI;
    case 0x9C:
      return ACS_STERLING;
    case 0x04:
      return ACS_DIAMOND;
    case 0x10:
    case 0x1A:
      return ACS_RARROW;
    case 0x11:
    case 0x1B:
      return ACS_LARROW;
    case 0x18:
    case 0x1E:
      return ACS_UARROW;
    case 0x19:
    case 0x1F:
      return ACS_DARROW;
    default:
      break;
  }
  if (b >= 0x20 && b < 0x7F) return b;
  if (b >= 0x80) return static_cast<unsigned char>(kAsciiHigh[b - 0x80]);
  return b == 0 ? ' ' : '?';
}

void DrawCell(int row, int column, uint8_t c, uint8_t attr) {
  attr_t attrs;
  short pair;
  AttributeToCurses(attr, attrs, pair);
  if (term.utf8) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(c)), 0};
    cchar_t cell;
    setcchar(&cell, text, attrs, pair, nullptr);
    mvadd_wch(row, column, &cell);
  } else {
    mvaddch(row, column, FallbackGlyph(c) | attrs | COLOR_PAIR(pair));
  }
}

// What the frame pipe must hold: the largest frame the library can write in
// one refresh (a full redraw of a large terminal with a colour change at
// every cell stays far below it). The library's writes to the pipe would
// otherwise wait for its reader, which is this very thread.
constexpr int kFramePipeBytes = 1 << 20;

// Points the library's frames into a pipe of their own; on any failure it
// keeps writing to the terminal itself (more writes, the same bytes).
void OpenFramePipe() {
  if (term.framePipe[0] >= 0) return;
  int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    (void)close(copy);
    return;
  }
  if (fcntl(fds[1], F_SETPIPE_SZ, kFramePipeBytes) < kFramePipeBytes ||
      fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
    (void)close(fds[0]);
    (void)close(fds[1]);
    (void)close(copy);
    return;
  }
  term.framePipe[0] = fds[0];
  term.framePipe[1] = fds[1];
  ttyOutFd = copy;
}

void CloseFramePipe() {
  if (term.framePipe[0] < 0) return;
  int copy = ttyOutFd;
  ttyOutFd = STDOUT_FILENO;
  (void)close(copy);
  (void)close(term.framePipe[0]);
  (void)close(term.framePipe[1]);
  term.framePipe[0] = term.framePipe[1] = -1;
}

// Writes all of data to the terminal (a terminal that takes part of it, or
// that another program left non-blocking, gets the rest when it can);
// returns the bytes it took.
size_t WriteToTerminal(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    ++term.frameWrites.writes;
    if (n > 0) {
      term.frameWrites.bytes += static_cast<uint64_t>(n);
      sent += static_cast<size_t>(n);
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd pfd{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&pfd, 1, 1000) <= 0) return sent;
    } else if (!(n < 0 && errno == EINTR)) {
      return sent;
    }
  }
  return sent;
}

// Runs draw (the library's refresh, which writes at every cursor move) with
// stdout pointed at the frame pipe, then hands the terminal the whole frame
// in one write. Returns the bytes the terminal took (0 when the library
// wrote to it directly, uncounted).
template <typename Draw>
size_t DrawFrame(Draw draw) {
  if (term.framePipe[1] < 0 || dup2(term.framePipe[1], STDOUT_FILENO) < 0) {
    draw();
    return 0;
  }
  draw();
  (void)fflush(stdout);
  (void)dup2(ttyOutFd, STDOUT_FILENO);  // both are open: it cannot fail
  term.frame.resize(kFramePipeBytes);
  size_t got = 0;
  for (;;) {
    size_t room = term.frame.size() - got;
    ssize_t n = read(term.framePipe[0], term.frame.data() + got, room);
    if (n > 0) {
      got += static_cast<size_t>(n);
      // A pipe's read gives all it holds up to what was asked, and nothing
      // writes to it now: a short read took the whole frame.
      if (static_cast<size_t>(n) < room) break;
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return WriteToTerminal(term.frame.data(), got);
}

// Opens the terminal's own non-blocking descriptor for keys (see
// TerminalModule::inputFd); stdin with a poll() before each read when the
// terminal cannot be opened by name.
void OpenInput() {
  if (term.inputFd >= 0) return;
  const char* name = ttyname(STDIN_FILENO);
  if (name != nullptr) term.inputFd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

void CloseInput() {
  if (term.inputFd >= 0) (void)close(term.inputFd);
  term.inputFd = -1;
  term.moreInput = false;
}

// 0 hidden, 1 normal, 2 block, from the BIOS start/end scan lines.
int CursorVisibility(uint16_t shape) {
  if (shape & 0x2000) return 0;
  int start = (shape >> 8) & 0x1F;
  return start < 4 ? 2 : 1;
}

void ShowCursor(int visibility) {
  if (visibility == term.shownVisibility) return;
  if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
  term.shownVisibility = visibility;
}

bool LocaleSaysUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// The character type of the user's locale. When that locale is not UTF-8
// (often because it is not installed) but the environment says the terminal
// speaks UTF-8, the always present C.UTF-8 is used. Only LC_CTYPE changes:
// the other categories would change how numbers are written.
void ChooseLocale() {
  setlocale(LC_CTYPE, "");
  if (LocaleSaysUtf8()) return;
  const char* claim = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) {
      claim = value;
      break;
    }
  }
  if (claim && (strcasestr(claim, "UTF-8") || strcasestr(claim, "UTF8")))
    setlocale(LC_CTYPE, "C.UTF-8");
}

void AppendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  size_t n = strlen(value);
  if (restoreLength + n >= sizeof(restoreSequence)) return;
  // The restore sequence is written by its length, never read as a C string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  memcpy(restoreSequence + restoreLength, value, n);
  restoreLength += n;
}

// Writes a terminal capability string, if the terminal has it.
void PutCapability(const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) putp(value);
}

void CaptureRestoreSequence() {
  restoreLength = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
}

void CheckSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
}

// Async-signal-safe: whether this process is in the terminal's foreground
// process group (a terminal that cannot say counts as ours).
bool InForeground() {
  pid_t group = tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == getpgrp();
}

// The notice on a terminal smaller than the screen, from its top-left
// corner: each sentence on a row of its own, word-wrapped to the width.
size_t ShowTooSmallNotice() {
  if (term.tooSmall && term.noticeColumns == COLS && term.noticeRows == LINES) return 0;
  erase();
  char needed[64];
  char now[64];
  snprintf(needed, sizeof(needed), "lirvax needs at least %d x %d.", kScreenColumns, kScreenRows);
  snprintf(now, sizeof(now), "This terminal is %d x %d.", COLS, LINES);
  const char* sentences[] = {needed, now,
                             "lirvax carries on once it is large enough; until then it takes no "
                             "keys."};
  attrset(A_NORMAL);
  int row = 0;
  for (const char* p : sentences) {
    while (row < LINES && *p) {
      while (*p == ' ') ++p;
      size_t n = strlen(p);
      if (n > static_cast<size_t>(COLS)) {
        // Break at the last blank that fits; a word longer than the row is cut.
        size_t cut = static_cast<size_t>(COLS);
        while (cut > 0 && p[cut] != ' ') --cut;
        n = cut > 0 ? cut : static_cast<size_t>(COLS);
      }
      mvaddnstr(row++, 0, p, static_cast<int>(n));
      p += n;
    }
  }
  size_t bytes = DrawFrame([] {
    ShowCursor(0);
    refresh();
  });
  term.tooSmall = true;
  term.noticeColumns = COLS;
  term.noticeRows = LINES;
  term.shadowValid = false;
  return bytes;
}

bool TooSmall(int rowCount, int columnCount) {
  return rowCount < kScreenRows || columnCount < kScreenColumns;
}

// Asks a terminal smaller than the screen to grow to at least 80 x 25 (the
// xterm window-size request, CSI 8 ; rows ; columns t, which terminals that
// do not know it ignore) and gives it a moment to do so.
void AskToGrow() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (!TooSmall(ws.ws_row, ws.ws_col)) return;
  char request[32];
  int n = snprintf(request, sizeof(request), "\033[8;%d;%dt", std::max<int>(ws.ws_row, kScreenRows),
                   std::max<int>(ws.ws_col, kScreenColumns));
  if (write(STDOUT_FILENO, request, static_cast<size_t>(n)) != n) return;
  for (int i = 0; i < 20; ++i) {
    usleep(25'000);
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && !TooSmall(ws.ws_row, ws.ws_col)) break;
  }
}

bool RendererStart() {
  if (term.active) return true;
  std::string reason;
  if (!TerminalUsable(reason)) return false;
  term.haveTermios = tcgetattr(STDIN_FILENO, &term.savedTermios) == 0;
  ChooseLocale();
  term.utf8 = LocaleSaysUtf8();
  term.screen = newterm(nullptr, stdout, stdin);
  if (term.screen == nullptr) return false;
  set_term(term.screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  set_escdelay(0);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // The library would look at stdin for typed keys during a refresh, and
  // leave the frame half drawn when it found one.
  typeahead(-1);
  SetUpColours();
  CaptureRestoreSequence();
  OpenFramePipe();
  // Until it has been through an endwin() and a refresh, the library hands
  // its output over at every cursor move (a frame of a scrolling echo area
  // was some 25 writes into the frame pipe); once through them, a frame is
  // one write there too. Done into the frame pipe, so that the terminal's
  // modes stay as they are and what it writes reaches the terminal at once.
  DrawFrame([] {
    endwin();
    refresh();
  });
  term.active = true;
  term.suspended = false;
  term.shadowValid = false;
  term.tooSmall = false;
  term.shownVisibility = -1;
  term.shownColumn = term.shownRow = -1;
  term.inputClosed = false;
  term.keysSuspended = false;
  term.decoder = TerminalDecoder();
  OpenInput();
  resizePending = 0;
  continuePending = 0;
  terminalAbandoned = 0;
  terminalHeld = 1;
  AskToGrow();
  CheckSize();
  return true;
}

// After SIGCONT: the terminal as the program keeps it, whatever the shell
// or the stop left on it. The terminal library is told to leave and come
// back, which sends the full-screen mode, the cursor state and the program
// modes again; the next present redraws everything. In the background the
// terminal is not ours: the program stops until it is brought back.
void TakeBackAfterContinue() {
  continuePending = 0;
  if (!InForeground()) {
    terminalHeld = 0;
    kill(getpid(), SIGTTOU);
    return;
  }
  endwin();
  reset_prog_mode();
  CheckSize();
  term.shadowValid = false;
  term.tooSmall = false;
  term.shownVisibility = -1;
  term.decoder = TerminalDecoder();  // half a key from before the stop is not ours
  terminalHeld = 1;
}

size_t RendererPresent(const ScreenState& s, bool force) {
  if (!term.active || term.suspended || terminalAbandoned) return 0;
  if (continuePending) {
    TakeBackAfterContinue();
    force = true;
  }
  // Not after an emergency restore either: the exit hooks that a crash runs
  // may wait through the host, and the terminal is the operator's again.
  if (!terminalHeld) return 0;
  if (resizePending) {
    resizePending = 0;
    CheckSize();
    force = true;
    term.tooSmall = false;  // redraw the notice with the new size, or the screen
  }
  if (TooSmall(LINES, COLS)) return ShowTooSmallNotice();
  if (term.tooSmall) {
    term.tooSmall = false;
    force = true;
  }
  if (force) {
    // Everything, including the part of a larger terminal outside the
    // screen, which must be blank.
    erase();
    clearok(curscr, TRUE);
    term.shadowValid = false;
  }
  bool changed = false;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      size_t i = static_cast<size_t>(row * kScreenColumns + column) * 2;
      if (term.shadowValid && term.shadow[i] == s.cells[i] && term.shadow[i + 1] == s.cells[i + 1])
        continue;
      DrawCell(row, column, s.cells[i], s.cells[i + 1]);
      changed = true;
    }
  }
  memcpy(term.shadow, s.cells, kScreenBytes);
  term.shadowValid = true;
  int column = s.cursorColumn < 0
                   ? 0
                   : (s.cursorColumn >= kScreenColumns ? kScreenColumns - 1 : s.cursorColumn);
  int row = s.cursorRow < 0 ? 0 : (s.cursorRow >= kScreenRows ? kScreenRows - 1 : s.cursorRow);
  int visibility = CursorVisibility(s.cursorShape);
  if (!changed && column == term.shownColumn && row == term.shownRow &&
      visibility == term.shownVisibility)
    return 0;
  move(row, column);
  size_t bytes = DrawFrame([visibility] {
    ShowCursor(visibility);
    refresh();
  });
  term.shownColumn = column;
  term.shownRow = row;
  return bytes;
}

void RendererStop() {
  if (!term.active) return;
  // In the background (a stopped program ended by a signal) the terminal
  // belongs to the shell or another program: nothing is written to it.
  if (!terminalAbandoned && InForeground()) {
    if (!term.suspended) {
      curs_set(1);
      endwin();
    }
    // The program leaves a cleared screen with the cursor visible at its top.
    PutCapability("clear");
    PutCapability("cnorm");
    (void)fflush(stdout);
    if (term.haveTermios) (void)tcsetattr(STDIN_FILENO, TCSADRAIN, &term.savedTermios);
  }
  terminalHeld = 0;
  CloseFramePipe();
  CloseInput();
  delscreen(term.screen);
  term.screen = nullptr;
  term.active = false;
  term.suspended = false;
}

void RendererBell() {
  if (term.active && !term.suspended && terminalHeld) beep();
}

void RendererSuspend() {
  if (!term.active || term.suspended) return;
  terminalHeld = 0;
  curs_set(1);
  endwin();
  (void)fflush(stdout);
  term.suspended = true;
}

void RendererResume() {
  if (!term.active || !term.suspended) return;
  term.suspended = false;
  reset_prog_mode();
  CheckSize();
  term.shadowValid = false;
  term.shownVisibility = -1;
  term.tooSmall = false;
  continuePending = 0;  // a stop while the child had the terminal: this is the take-back
  terminalHeld = 1;
  // The next present (forced by the screen module) redraws everything.
}

const RendererOps kTerminalRenderer = {RendererStart, RendererPresent, RendererStop,
                                       RendererBell,  RendererSuspend, RendererResume};

// One read of what the terminal holds now: the bytes read, 0 when nothing
// is there, -1 when the terminal is gone.
ssize_t ReadInput(uint8_t* buffer, size_t size) {
  int fd = term.inputFd >= 0 ? term.inputFd : STDIN_FILENO;
  if (term.inputFd < 0) {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&pfd, 1, 0);
    if (ready <= 0) return 0;
    if (pfd.revents & (POLLERR | POLLNVAL)) return -1;
  }
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    return -1;  // end of file, or an error: the terminal is gone
  }
}

// The host pumps the keys when it found the terminal readable, when the
// last read filled its buffer, or when a lone ESC's delay has passed: reads
// what the terminal holds (on the non-blocking descriptor one read, which
// finds nothing in the last case) and decodes it. A read that fills the
// buffer leaves the rest for the next pump, so that a flood of input does
// not keep the program from serving its devices.
bool KeysPump() {
  if (!term.active || term.keysSuspended) return false;
  std::vector<KeyStroke> keys;
  uint64_t now = ClockNowNs();
  if (!term.inputClosed) {
    uint8_t buffer[4096];
    ssize_t n = ReadInput(buffer, sizeof buffer);
    term.moreInput = n == static_cast<ssize_t>(sizeof buffer);
    if (n > 0) {
      term.decoder.Feed(buffer, static_cast<size_t>(n), now, keys);
    } else if (n < 0) {
      // The terminal is gone (a hang-up follows as a signal); stop
      // watching it so the idle sleep does not spin on it.
      term.inputClosed = true;
    }
  }
  term.decoder.Tick(now, keys);
  // While the notice hides the screen, keys would act on what nobody sees.
  if (term.tooSmall) keys.clear();
  for (const KeyStroke& key : keys) KeyBufferPush(key);
  return !keys.empty();
}

int KeysFd() {
  if (!term.active || term.keysSuspended || term.inputClosed) return -1;
  return term.inputFd >= 0 ? term.inputFd : STDIN_FILENO;
}

uint64_t KeysDeadlineNs() {
  if (!term.active || term.keysSuspended) return UINT64_MAX;
  return term.moreInput ? 0 : term.decoder.DeadlineNs();
}

const KeySourceOps kTerminalKeySource = {KeysPump, KeysFd, KeysDeadlineNs};

}  // namespace

const RendererOps& TerminalRenderer() {
  return kTerminalRenderer;
}
const KeySourceOps& TerminalKeySource() {
  return kTerminalKeySource;
}

TerminalFrameWrites TerminalFrameWriteCount() {
  return term.frameWrites;
}

void TerminalKeySourceSuspend(bool suspended) {
  term.keysSuspended = suspended;
  if (!suspended) term.decoder = TerminalDecoder();  // what the child left half-typed is not ours
}

bool TerminalUsable(std::string& reason) {
  if (!isatty(STDIN_FILENO)) {
    reason =
        "standard input is not a terminal: run lirvax in a terminal, not with its input from a "
        "file or a pipe";
    return false;
  }
  if (!isatty(STDOUT_FILENO)) {
    reason =
        "standard output is not a terminal: run lirvax in a terminal, not with its output to "
        "a file or a pipe";
    return false;
  }
  const char* name = getenv("TERM");
  if (name == nullptr || *name == '\0') {
    reason =
        "TERM is not set: set it to the type of this terminal (for example "
        "TERM=xterm-256color)";
    return false;
  }
  const std::string shown = "TERM=" + std::string(name);
  int error = 0;
  if (setupterm(name, STDOUT_FILENO, &error) != OK) {
    if (error == 1)
      reason = shown + " is a hardcopy terminal: lirvax needs a screen";
    else if (error == -1)
      reason = "no terminfo database was found to look up " + shown;
    else
      reason = shown +
               " is not known to terminfo: set TERM to the type of this terminal (for "
               "example TERM=xterm-256color), or install its description";
    return false;
  }
  char* cup = tigetstr("cup");
  bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    reason = shown + " cannot move the cursor (its terminfo description has no cup): lirvax " +
             "needs a terminal that can address the cursor";
    return false;
  }
  return true;
}

namespace {

// Async-signal-safe: writes the captured restore sequence and puts the saved
// line settings back (when is TCSANOW or TCSADRAIN), once, and only while
// the program is in the terminal's foreground.
void GiveTerminalBack(int when) {
  if (!terminalHeld) return;
  terminalHeld = 0;
  if (!InForeground()) return;
  if (restoreLength > 0) {
    ssize_t ignored = write(ttyOutFd, restoreSequence, restoreLength);
    (void)ignored;
  }
  if (term.haveTermios) (void)tcsetattr(STDIN_FILENO, when, &term.savedTermios);
}

}  // namespace

void TerminalEmergencyRestore() {
  terminalAbandoned = 1;
  GiveTerminalBack(TCSANOW);
}

void TerminalReleaseForStop() {
  GiveTerminalBack(TCSADRAIN);
}

void TerminalNoteContinue() {
  if (!terminalAbandoned) continuePending = 1;
  ScreenRequestFrame();
}

void TerminalNoteResize() {
  resizePending = 1;
  ScreenRequestFrame();
}

}  // namespace lirvax
