// The bring-up of the reception and binary-sending tests: the transfer
// fixture (its temporary folder is the current directory, where the
// receptions write),
// and a scenario that plays the operator and the machine: each step waits
// for its condition (the previous key read, a text on the screen, model
// time passed) and then types a key, hands the peer bytes to send, moves
// the clock or changes the modem lines.
//
// A scenario that stops moving fails at once with its own message: when no
// step has been taken for a minute of model time (the manual clock moves in
// every idle sleep, so an operation waiting for a key that never comes, a
// prompt asking again and again, moves it), the pump throws ScenarioStuck,
// naming the step it waited for and showing the screen.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/screen_dump.h"
#include "transfer/transfer_fixture.h"

namespace lirvax::test {

struct ScenarioStep {
  std::function<bool()> when;
  std::function<void()> act;
};

struct Scenario {
  std::vector<ScenarioStep> steps;
  size_t next = 0;
  uint64_t lastActNs = 0;
  // The screen as it stood when each key was typed.
  std::vector<std::string> screens;
  // Called on every pump, before the steps (observers).
  std::function<void()> watch;
};

// How long a scenario may go without taking a step, in model time.
inline constexpr uint64_t kScenarioStuckNs = 60'000'000'000ull;

struct ScenarioStuck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline Scenario& TheScenario() {
  static Scenario scenario;
  return scenario;
}

inline bool ScenarioPump() {
  Scenario& s = TheScenario();
  if (s.watch) s.watch();
  if (ClockNowNs() - s.lastActNs > kScenarioStuckNs) {
    const std::string what = s.next < s.steps.size()
                                 ? "the scenario waited a minute for step " +
                                       std::to_string(s.next + 1) + " of " +
                                       std::to_string(s.steps.size())
                                 : "the operation went on a minute after the last of " +
                                       std::to_string(s.steps.size()) + " steps";
    s.lastActNs = ClockNowNs();  // one throw, even if the operation polls again on its way out
    throw ScenarioStuck(what + "; the screen:\n" + ScreenDumpText());
  }
  if (s.next >= s.steps.size()) return false;
  if (!s.steps[s.next].when()) return false;
  const size_t index = s.next++;
  s.steps[index].act();
  s.lastActNs = ClockNowNs();
  return true;
}

// Installs the scenario as the key source; idle sleeps advance the manual
// clock by at most 5 ms, so conditions on time are met closely.
inline void ScenarioInstall(std::vector<ScenarioStep> steps) {
  Scenario& s = TheScenario();
  s = Scenario{};
  s.steps = std::move(steps);
  s.lastActNs = ClockNowNs();
  KeySourceInstall(KeySourceOps{ScenarioPump, [] { return -1; },
                                []() -> uint64_t { return ClockNowNs() + 5000000u; }});
}

inline bool ScenarioDone() {
  return TheScenario().next >= TheScenario().steps.size();
}

// The screen as text, built again only when its cells changed (the steps
// look at it on every catch-up, once per byte on a busy line).
inline const std::string& CurrentScreenText() {
  static uint8_t cells[kScreenBytes];
  static std::string text;
  static bool valid = false;
  if (!valid || std::memcmp(cells, ScreenMemory(), kScreenBytes) != 0) {
    std::memcpy(cells, ScreenMemory(), kScreenBytes);
    text = ScreenDumpText();
    valid = true;
  }
  return text;
}

inline bool ScreenHas(const std::string& text) {
  return CurrentScreenText().find(text) != std::string::npos;
}

// A key typed once the previous one was read and, when given, the screen
// shows text.
inline ScenarioStep Key(KeyStroke key, std::string text = "") {
  return ScenarioStep{[text] { return KeyBufferCount() == 0 && (text.empty() || ScreenHas(text)); },
                      [key] {
                        TheScenario().screens.push_back(ScreenDumpText());
                        KeyBufferPush(key);
                      }};
}
// A key typed ms after the previous step.
inline ScenarioStep KeyAfter(KeyStroke key, uint64_t ms) {
  return ScenarioStep{[ms] {
                        return KeyBufferCount() == 0 &&
                               ClockNowNs() >= TheScenario().lastActNs + ms * 1'000'000ull;
                      },
                      [key] {
                        TheScenario().screens.push_back(ScreenDumpText());
                        KeyBufferPush(key);
                      }};
}
// Each character of text as a key, then Enter.
inline void TypeLine(std::vector<ScenarioStep>& steps, const std::string& text,
                     const std::string& screen = "") {
  for (size_t i = 0; i < text.size(); ++i)
    steps.push_back(Key(Chr(static_cast<uint8_t>(text[i])), i == 0 ? screen : ""));
  steps.push_back(Key(Chr(kKeyEnter), text.empty() ? screen : ""));
}
inline ScenarioStep When(std::function<bool()> when, std::function<void()> act) {
  return ScenarioStep{std::move(when), std::move(act)};
}
// The machine sends once the port is open (what reaches a closed port is
// lost, as on a real line).
inline ScenarioStep SendWhenOpen(LinePeer& peer, std::string bytes) {
  return ScenarioStep{[] { return SerialEngine().ports[0].IsOpen(); },
                      [&peer, bytes] { peer.Send(bytes); }};
}
inline ScenarioStep OnScreen(const std::string& text, std::function<void()> act) {
  return ScenarioStep{[text] { return ScreenHas(text); }, std::move(act)};
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every byte value once, then the bytes that matter most twice more.
inline std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += std::string("\x00\x0A\x1A\xFF\x0D\x13\x25", 7);
  return bytes;
}

class ReceiveTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    Settings.ReceiveRate = kRate57600;
    Settings.ReceiveAsciiSpec = "*.LI*";
    Settings.ReceiveBinarySpec = "*.BIN";
    Settings.SendBinarySpec = "*.*";
    Settings.BinaryTimeout = 3;
  }
  void TearDown() override {
    KeySourceInstall(NoKeySource());
    TransferTest::TearDown();
  }

  std::string File(const std::string& name) { return ReadBytes(folder / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(folder / name); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The screens at the keys that hold text.
  static int ScreensWith(const std::string& text) {
    int n = 0;
    for (const std::string& s : TheScenario().screens)
      if (s.find(text) != std::string::npos) ++n;
    return n;
  }
};

}  // namespace lirvax::test
