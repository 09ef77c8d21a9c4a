// Screen memory and the renderer seam.
//
// The text screen is a 4000-byte array of 80 x 25 (character, attribute)
// cells, row by row, as on a PC's colour text adapter. Console output and
// boxes write it; the renderer maps it to the terminal. Both segments 0xB000
// and 0xB800 name this one array (the equipment list reports a colour
// adapter).
//
// Attribute byte: bits 0-2 foreground, bit 3 intensity, bits 4-6 background,
// bit 7 blink. Colours in the PC order (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lirvax {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr size_t kScreenBytes = kScreenColumns * kScreenRows * 2;

// Cursor shapes as start/end scan lines (BIOS video service 0x10, function 1).
inline constexpr uint16_t kCursorNormal = 0x0607;
inline constexpr uint16_t kCursorBlock = 0x0007;
inline constexpr uint16_t kCursorHidden = 0x2607;  // bit 5 of the start value hides it

struct ScreenState {
  uint8_t cells[kScreenBytes] = {};  // character, attribute, character, ...
  int cursorColumn = 0;              // 0-based screen position
  int cursorRow = 0;
  uint16_t cursorShape = kCursorNormal;
  uint32_t generation = 0;  // bumped by every change, so the host can tell activity
};

ScreenState& Screen();

// Start of the 4000 bytes of screen memory (what `ScreenAddress` points at).
uint8_t* ScreenMemory();

// Call after writing ScreenMemory() directly (block copies).
void ScreenTouched();

// BIOS video service 0x10 function 1: set the cursor shape (start/end value).
void BiosSetCursorShape(uint16_t startEnd);
// BIOS equipment list (interrupt 0x11); bits 4-5 = 10b: 80 x 25 colour.
uint16_t BiosEquipmentList();

// The renderer seam: the terminal renderer (ncursesw) or none (tests).
struct RendererOps {
  // Takes over the terminal; false when there is no terminal to take.
  bool (*start)();
  // Draws what changed in screen since the last present (all of it when
  // force), including cursor position and shape; returns the bytes the
  // frame sent to the terminal (0 when it sent none).
  size_t (*present)(const ScreenState& screen, bool force);
  // Gives the terminal back as it was: normal cursor, cleared, echo on.
  void (*stop)();
  // Sounds the bell.
  void (*bell)();
  // Hands the terminal to a child program (stop without clearing) and
  // takes it back (start and force a full redraw).
  void (*suspend)();
  void (*resume)();
};

void RendererInstall(const RendererOps& ops);

inline constexpr uint64_t kFrameBytesPerSecond = 15'000;
inline constexpr uint64_t kMinFrameGapNs = 16'666'667;
inline constexpr uint64_t kMaxFrameGapNs = 100'000'000;
// The time the next frame not caused by a key waits after one of bytes.
uint64_t FrameGapNs(size_t bytes);
const RendererOps& NullRenderer();

// Frames: the screen reaches the terminal at most about 60 times a second
// while only the program's output changes it, and in the first wait after a
// key at once; whatever the program shows last is presented within one
// frame's time (the host's sleep wakes for it).
//
// Draws changed cells if the last present was at least a frame's time ago,
// or now when force.
void ScreenPresent(bool force = false);
// The same without force, for a caller that has just read the clock: nowNs
// is ClockNowNs() of a moment ago.
void ScreenPresentIfDue(uint64_t nowNs);
// Before the host sleeps: presents now when the screen differs from the last
// frame and a frame is due (or a key arrived since the last one); returns
// the time by which a frame still pending must be presented, UINT64_MAX when
// none is.
uint64_t ScreenPresentBeforeSleep(uint64_t nowNs);
// A key arrived: the next frame before a sleep is drawn at once.
void ScreenNoteKey();
// Async-signal-safe: the terminal needs a frame whatever the screen holds
// (it was resized, or given back after a stop); the renderer decides what
// to redraw.
void ScreenRequestFrame();

// Counts bells rung since start (tests read it).
uint32_t ScreenBellCount();
void ScreenBell();

// Hands the terminal to a child program and takes it back (the renderer's
// suspend and resume; the screen is drawn in full after the resume).
void ScreenSuspend();
void ScreenResume();

// Blank screen (blanks in attribute 0x07), cursor at 0,0 in the normal shape,
// bell count 0 (start-up and tests).
void ScreenReset();

}  // namespace lirvax
