/*
 * Types scripted keys one at a time, each only once the key buffer has emptied and the key's delay
 * has run. The pump does the typing and the deadline tells when the next key falls due, both from
 * the one state in TimedKeys.
 */
#include "support/timed_keys.h"

#include <utility>

#include "platform/host/clock.h"
#include "support/screen_dump.h"

namespace lirvax::test {

namespace {

bool TimedKeyPump() {
  TimedKeySource& s = TimedKeys();
  if (s.waitingForRead) {
    // The previous key counts as read once the buffer is empty again.
    if (KeyBufferCount() > 0) return false;
    s.waitingForRead = false;
    // The delay runs from the pump call that notices the empty buffer, not from the read itself.
    s.lastReadNs = ClockNowNs();
  }
  if (s.next >= s.keys.size()) return false;
  if (ClockNowNs() < s.lastReadNs + s.keys[s.next].afterMs * 1'000'000ull) return false;
  s.screens.push_back(ScreenDumpText());
  if (s.beforeKey != nullptr) s.beforeKey(s.next);
  KeyBufferPush(s.keys[s.next++].key);
  s.waitingForRead = true;
  return true;
}

int TimedKeyFd() {
  return -1;
}

uint64_t TimedKeyDeadline() {
  TimedKeySource& s = TimedKeys();
  // While a key is unread the next one has no due time, as its delay has not begun.
  if (s.waitingForRead || s.next >= s.keys.size()) return UINT64_MAX;
  return s.lastReadNs + s.keys[s.next].afterMs * 1'000'000ull;
}

}  // namespace

TimedKeySource& TimedKeys() {
  static TimedKeySource source;
  return source;
}

void TimedKeySourceInstall(std::vector<TimedKey> keys) {
  TimedKeys() = TimedKeySource{std::move(keys), 0, ClockNowNs(), false, {}, nullptr};
  KeySourceInstall(KeySourceOps{TimedKeyPump, TimedKeyFd, TimedKeyDeadline});
}

bool TimedKeysDone() {
  const TimedKeySource& s = TimedKeys();
  return s.next >= s.keys.size() && KeyBufferCount() == 0;
}

}  // namespace lirvax::test
