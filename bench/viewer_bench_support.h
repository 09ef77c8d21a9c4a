// What the viewer benchmarks share (bench_viewer_files, bench_viewer_preview):
// the host brought up without a terminal on a manual clock, and keys typed
// one at a time, each once the viewer waits for one. The manual clock moves
// only in idle sleeps, so the real time between two keys typed is what the
// first one cost, its screen drawn.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bench_measure.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"

namespace lirvax::bench {

struct TimedKeys {
  std::vector<KeyStroke> keys;
  size_t next = 0;
  bool waitingForRead = false;
  uint64_t lastReadNs = 0;        // manual clock
  uint64_t startNs = 0;           // real time the keys were installed
  std::vector<uint64_t> typedNs;  // real time each key was typed
  // Called before key `index` is typed (the screen then shows what the
  // keys before it left); null: nothing.
  void (*beforeKey)(size_t index) = nullptr;
};
inline TimedKeys timed;

inline bool TimedPump() {
  if (timed.waitingForRead) {
    if (KeyBufferCount() > 0) return false;
    timed.waitingForRead = false;
    timed.lastReadNs = ClockNowNs();
  }
  if (timed.next >= timed.keys.size() || ClockNowNs() < timed.lastReadNs + 1'000'000) return false;
  timed.typedNs.push_back(NowNs());
  if (timed.beforeKey != nullptr) timed.beforeKey(timed.next);
  KeyBufferPush(timed.keys[timed.next++]);
  timed.waitingForRead = true;
  return true;
}
inline int TimedNoFd() {
  return -1;
}
inline uint64_t TimedDeadline() {
  if (timed.waitingForRead || timed.next >= timed.keys.size()) return UINT64_MAX;
  return timed.lastReadNs + 1'000'000;
}

// Makes keys the key source, typed from now on.
inline void InstallTimedKeys(std::vector<KeyStroke> keys, void (*beforeKey)(size_t) = nullptr) {
  timed = TimedKeys{};
  timed.keys = std::move(keys);
  timed.beforeKey = beforeKey;
  timed.lastReadNs = ClockNowNs();
  timed.startNs = NowNs();
  KeySourceInstall(KeySourceOps{TimedPump, TimedNoFd, TimedDeadline});
}

// The host with no renderer and a manual clock, the console, the toolkit
// and the built-in texts, files opened read-only as the viewers open them.
// False when the host does not start.
inline bool ViewerBenchStart() {
  RendererInstall(NullRenderer());
  DateTime start;
  start.year = 2026;
  start.month = 1;
  start.day = 5;
  start.dayOfWeek = 1;
  start.hour = 8;
  ManualClockInstall(start);
  if (!HostStart(HostConfig{.useTerminal = false})) return false;
  ConsoleReset();
  ToolkitStart();
  MessagesReset();
  DosSetOpenMode(OpenMode::ReadOnly);
  return true;
}

}  // namespace lirvax::bench
