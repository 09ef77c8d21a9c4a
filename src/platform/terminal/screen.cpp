// Screen memory, the BIOS cursor and equipment services, the presentation
// pacing and the null renderer.
#include "platform/terminal/screen.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/host/clock.h"

namespace lirvax {
namespace {

bool NullStart() {
  return true;
}
size_t NullPresent(const ScreenState&, bool) {
  return 0;
}
void NullStop() {}
void NullBell() {}
void NullSuspend() {}
void NullResume() {}
const RendererOps kNullRenderer = {NullStart, NullPresent, NullStop,
                                   NullBell,  NullSuspend, NullResume};

struct ScreenModule {
  ScreenState state;
  RendererOps renderer = kNullRenderer;
  bool presentedOnce = false;  // the next present is a full one when false
  uint64_t lastPresentNs = 0;
  uint64_t frameGapNs = kMinFrameGapNs;  // after the last frame, by its bytes
  bool keySincePresent = false;          // a key arrived since the last frame
  // What the last frame showed, to tell whether a frame is pending.
  uint32_t presentedGeneration = 0;
  uint8_t presentedCells[kScreenBytes] = {};
  int presentedColumn = -1;
  int presentedRow = -1;
  uint16_t presentedShape = 0;
  uint32_t bells = 0;
};
ScreenModule screen;
// Set from signal handlers (a resize, a continue after a stop): the next
// frame is due whatever changed.
volatile std::sig_atomic_t redrawRequested = 0;

void BlankCells(ScreenState& s) {
  for (size_t i = 0; i < kScreenBytes; i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 0x07;
  }
}

struct InitialBlank {
  InitialBlank() { BlankCells(screen.state); }
};
InitialBlank initialBlank;

}  // namespace

ScreenState& Screen() {
  return screen.state;
}
uint8_t* ScreenMemory() {
  return screen.state.cells;
}
void ScreenTouched() {
  ++screen.state.generation;
}

void BiosSetCursorShape(uint16_t startEnd) {
  if (screen.state.cursorShape != startEnd) {
    screen.state.cursorShape = startEnd;
    ++screen.state.generation;
  }
}

uint16_t BiosEquipmentList() {
  // Bits 4-5 = 10b: initial video mode 80 x 25 colour. Bit 0 (a floppy
  // drive) and one printer port are left out; nothing reads them.
  return 0x0020;
}

void RendererInstall(const RendererOps& ops) {
  screen.renderer = ops;
  screen.presentedOnce = false;
  screen.frameGapNs = kMinFrameGapNs;
}

const RendererOps& NullRenderer() {
  return kNullRenderer;
}

// At most about 60 frames a second while only the program's own output
// changes the screen (counters, echo areas, the clock): a person reads no
// more, and over a remote terminal every frame crosses the network; a large
// frame (a scrolling echo area redraws most rows) spaces the next one by its
// bytes. A key has the next frame drawn as soon as the program waits again,
// so typing and moving through menus show at once.
uint64_t FrameGapNs(size_t bytes) {
  uint64_t gap = static_cast<uint64_t>(bytes) * 1'000'000'000u / kFrameBytesPerSecond;
  return std::clamp(gap, kMinFrameGapNs, kMaxFrameGapNs);
}

namespace {

bool Recent(uint64_t now) {
  // A caller's now may be a moment older than the last present.
  return now < screen.lastPresentNs || now - screen.lastPresentNs < screen.frameGapNs;
}

// Whether the screen differs from what the last frame showed (compared only
// when something was written since: every writer bumps the change counter).
bool FramePending() {
  if (!screen.presentedOnce || redrawRequested) return true;
  const ScreenState& s = screen.state;
  if (s.generation == screen.presentedGeneration) return false;
  bool pending = s.cursorColumn != screen.presentedColumn || s.cursorRow != screen.presentedRow ||
                 s.cursorShape != screen.presentedShape ||
                 std::memcmp(s.cells, screen.presentedCells, kScreenBytes) != 0;
  // Written back as it was: the same as the last frame until the next write.
  if (!pending) screen.presentedGeneration = s.generation;
  return pending;
}

void Present(bool force, uint64_t now) {
  if (!force && screen.presentedOnce && Recent(now)) return;
  // Nothing to show is no frame: the next change is shown at once.
  if (!force && !FramePending()) return;
  bool full = !screen.presentedOnce;
  redrawRequested = 0;
  screen.frameGapNs = FrameGapNs(screen.renderer.present(screen.state, full));
  screen.presentedOnce = true;
  screen.lastPresentNs = now;
  screen.keySincePresent = false;
  const ScreenState& s = screen.state;
  std::memcpy(screen.presentedCells, s.cells, kScreenBytes);
  screen.presentedGeneration = s.generation;
  screen.presentedColumn = s.cursorColumn;
  screen.presentedRow = s.cursorRow;
  screen.presentedShape = s.cursorShape;
}

}  // namespace

void ScreenPresent(bool force) {
  Present(force, ClockNowNs());
}

void ScreenPresentIfDue(uint64_t nowNs) {
  Present(false, nowNs);
}

uint64_t ScreenPresentBeforeSleep(uint64_t nowNs) {
  if (!FramePending()) return UINT64_MAX;
  if (screen.keySincePresent || !screen.presentedOnce || !Recent(nowNs)) {
    Present(true, nowNs);
    return UINT64_MAX;
  }
  return screen.lastPresentNs + screen.frameGapNs;
}

void ScreenRequestFrame() {
  redrawRequested = 1;
}

void ScreenNoteKey() {
  screen.keySincePresent = true;
}

uint32_t ScreenBellCount() {
  return screen.bells;
}

void ScreenBell() {
  ++screen.bells;
  screen.renderer.bell();
}

void ScreenSuspend() {
  ScreenPresent(true);
  screen.renderer.suspend();
}

void ScreenResume() {
  screen.renderer.resume();
  screen.presentedOnce = false;
  ScreenPresent(true);
}

void ScreenReset() {
  BlankCells(screen.state);
  screen.state.cursorColumn = 0;
  screen.state.cursorRow = 0;
  screen.state.cursorShape = kCursorNormal;
  ++screen.state.generation;
  screen.bells = 0;
  screen.presentedOnce = false;
  screen.frameGapNs = kMinFrameGapNs;
}

}  // namespace lirvax
