// A host for in-process tests of the shell: no terminal, the null renderer,
// a manual clock and a timed key source, started in order and stopped in
// reverse. Header-only so that the console and app test binaries share it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/screen_dump.h"
#include "console/toolkit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace lirvax::test {

// A key typed some time after the previous key was read. The keys of a
// plain script are all "typed" at once; these arrive only once the
// program has waited (the manual clock moves only in idle sleeps), so a
// test can tell keys typed during an operation from keys typed later.
struct TimedKey {
  KeyStroke key;
  uint64_t afterMs = 0;
};

struct TimedKeySource {
  std::vector<TimedKey> keys;
  size_t next = 0;
  uint64_t lastReadNs = 0;
  bool waitingForRead = false;
  // The screen as it stood when each key was typed.
  std::vector<std::string> screens;
};

inline TimedKeySource& TimedKeys() {
  static TimedKeySource source;
  return source;
}

inline bool TimedKeyPump() {
  TimedKeySource& s = TimedKeys();
  if (s.waitingForRead) {
    // The previous key counts as read once the buffer is empty again.
    if (KeyBufferCount() > 0) return false;
    s.waitingForRead = false;
    s.lastReadNs = ClockNowNs();
  }
  if (s.next >= s.keys.size()) return false;
  if (ClockNowNs() < s.lastReadNs + s.keys[s.next].afterMs * 1'000'000ull) return false;
  s.screens.push_back(ScreenDumpText());
  KeyBufferPush(s.keys[s.next++].key);
  s.waitingForRead = true;
  return true;
}
inline int TimedKeyFd() {
  return -1;
}
inline uint64_t TimedKeyDeadline() {
  TimedKeySource& s = TimedKeys();
  if (s.waitingForRead || s.next >= s.keys.size()) return UINT64_MAX;
  return s.lastReadNs + s.keys[s.next].afterMs * 1'000'000ull;
}

inline void TimedKeySourceInstall(std::vector<TimedKey> keys) {
  TimedKeys() = TimedKeySource{std::move(keys), 0, ClockNowNs(), false, {}};
  KeySourceInstall(KeySourceOps{TimedKeyPump, TimedKeyFd, TimedKeyDeadline});
}
inline bool TimedKeysDone() {
  const TimedKeySource& s = TimedKeys();
  return s.next >= s.keys.size() && KeyBufferCount() == 0;
}

// A Monday, 6 March 1995, 14:05:30.20.
inline DateTime SampleTime() {
  DateTime t;
  t.year = 1995;
  t.month = 3;
  t.day = 6;
  t.dayOfWeek = 1;
  t.hour = 14;
  t.minute = 5;
  t.second = 30;
  t.hundredths = 20;
  return t;
}

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RendererInstall(NullRenderer());
    ManualClockInstall(SampleTime());
    ScriptKeySourceInstall({});
    ASSERT_TRUE(HostStart(HostConfig{.useTerminal = false}));
    KeyBufferClear();
    ConsoleReset();
    ConsoleClearScreen();
    BiosSetCursorShape(kCursorNormal);
    ToolkitStart();
  }
  void TearDown() override { HostStop(); }
};

}  // namespace lirvax::test
