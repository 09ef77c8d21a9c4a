// Screen memory, the BIOS cursor and equipment services, the presentation
// pacing and the null renderer.
#include "platform/screen.h"

#include <cstring>

#include "platform/clock.h"

namespace lirvax {
namespace {

// About 60 frames a second: a busy loop redrawing the same cells costs one
// comparison per frame, and the operator never sees a frame older than this.
constexpr uint64_t kPresentIntervalNs = 16'000'000;

bool NullStart() {
  return true;
}
void NullPresent(const ScreenState&, bool) {}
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
  uint32_t bells = 0;
};
ScreenModule screen;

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
}

const RendererOps& NullRenderer() {
  return kNullRenderer;
}

namespace {

void Present(bool force, uint64_t now) {
  // A caller's now may be a moment older than the last present.
  bool recent = now < screen.lastPresentNs || now - screen.lastPresentNs < kPresentIntervalNs;
  if (!force && screen.presentedOnce && recent) return;
  bool full = !screen.presentedOnce;
  screen.renderer.present(screen.state, full);
  screen.presentedOnce = true;
  screen.lastPresentNs = now;
}

}  // namespace

void ScreenPresent(bool force) {
  Present(force, ClockNowNs());
}

void ScreenPresentIfDue(uint64_t nowNs) {
  Present(false, nowNs);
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
}

}  // namespace lirvax
