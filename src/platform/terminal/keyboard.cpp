// The key buffer, the key-source seam with its script source, and the
// DOS-style keyboard reads.
#include "platform/terminal/keyboard.h"

#include <cstdint>

#include "platform/host/host.h"
#include "platform/terminal/screen.h"

namespace lirvax {
namespace {

bool NoPump() {
  return false;
}
int NoFd() {
  return -1;
}
uint64_t NoDeadline() {
  return UINT64_MAX;
}
const KeySourceOps kNoKeySource = {NoPump, NoFd, NoDeadline};

struct KeyboardModule {
  KeyStroke ring[kKeyBufferEntries] = {};
  size_t head = 0;
  size_t count = 0;
  bool scanPending = false;  // ReadKey returned the 0 of an extended key
  uint8_t pendingScan = 0;
  KeySourceOps source = kNoKeySource;
};
KeyboardModule keyboard;

struct ScriptSource {
  std::vector<KeyStroke> keys;
  size_t next = 0;
};
ScriptSource script;

bool KeyWaiting() {
  return keyboard.scanPending || keyboard.count > 0;
}

// Hands over the next scripted key once the previous one has been read in
// full (both halves of an extended key).
bool ScriptPump() {
  if (KeyWaiting() || script.next >= script.keys.size()) return false;
  KeyBufferPush(script.keys[script.next++]);
  return true;
}
const KeySourceOps kScriptSource = {ScriptPump, NoFd, NoDeadline};

}  // namespace

void KeySourceInstall(const KeySourceOps& ops) {
  keyboard.source = ops;
}
const KeySourceOps& NoKeySource() {
  return kNoKeySource;
}
bool KeySourcePump() {
  return keyboard.source.pump();
}
int KeySourceFd() {
  return keyboard.source.fd();
}
uint64_t KeySourceDeadlineNs() {
  return keyboard.source.deadlineNs();
}

void ScriptKeySourceInstall(const std::vector<KeyStroke>& keys) {
  script.keys = keys;
  script.next = 0;
  KeySourceInstall(kScriptSource);
}

void ScriptKeysAppend(const std::vector<KeyStroke>& keys) {
  script.keys.insert(script.keys.end(), keys.begin(), keys.end());
}

bool ScriptKeysDone() {
  return script.next >= script.keys.size() && !KeyWaiting();
}

std::vector<KeyStroke> KeysFromText(std::string_view text) {
  std::vector<KeyStroke> keys;
  keys.reserve(text.size());
  for (char c : text) keys.push_back(Chr(static_cast<uint8_t>(c)));
  return keys;
}

void KeyBufferPush(KeyStroke key) {
  if (keyboard.count == kKeyBufferEntries) {
    ScreenBell();  // the BIOS beeps when its buffer is full
    return;
  }
  keyboard.ring[(keyboard.head + keyboard.count) % kKeyBufferEntries] = key;
  ++keyboard.count;
  HostNoteActivity();
}

void KeyBufferClear() {
  keyboard.head = 0;
  keyboard.count = 0;
  keyboard.scanPending = false;
}

size_t KeyBufferCount() {
  return keyboard.count;
}

bool KeyPressed() {
  // With a key waiting the caller is about to read it: no reason to sleep.
  if (KeyWaiting()) {
    HostCatchUp();
    return true;
  }
  HostPoll();
  return KeyWaiting();
}

uint8_t ReadKey() {
  if (keyboard.scanPending) {
    keyboard.scanPending = false;
    HostCatchUp();
    return keyboard.pendingScan;
  }
  while (keyboard.count == 0) HostPoll();
  KeyStroke key = keyboard.ring[keyboard.head];
  keyboard.head = (keyboard.head + 1) % kKeyBufferEntries;
  --keyboard.count;
  HostNoteActivity();
  if (key.code == 0) {
    keyboard.scanPending = true;
    keyboard.pendingScan = key.scan;
    return 0;
  }
  return key.code;
}

}  // namespace lirvax
