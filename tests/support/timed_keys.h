// Keys with timing, for tests of code that waits for keys: a key source that
// types each key some time after the previous one was read, and records the
// screen as it stood when each key was typed.
//
// The keys of a plain script (ScriptKeySourceInstall) are all "typed" at
// once; these arrive only once the program has waited (the manual clock
// moves only in idle sleeps), so a test can tell keys typed during an
// operation from keys typed later. Install them once the host is up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace lirvax::test {

// A key typed afterMs after the previous key was read (or after the source
// was installed, for the first).
struct TimedKey {
  KeyStroke key;
  uint64_t afterMs = 0;
};

struct TimedKeySource {
  std::vector<TimedKey> keys;
  size_t next = 0;
  uint64_t lastReadNs = 0;
  bool waitingForRead = false;
  // The screen as it stood when each key was typed (ScreenDumpText).
  std::vector<std::string> screens;
  // Called just before key index is typed, after its screen was recorded
  // (optional): a test changes the world between two keys.
  void (*beforeKey)(size_t index) = nullptr;
};

// The source's state (one per process).
TimedKeySource& TimedKeys();
// Installs the timed key source with these keys, the first timed from now.
void TimedKeySourceInstall(std::vector<TimedKey> keys);
// Every key was typed and read.
bool TimedKeysDone();

}  // namespace lirvax::test
