// The viewer tests' host: the settings, the session and the default texts,
// the file picker at its start, files in a folder of their own that is the
// current directory, and a key source that types each key only once the
// viewer waits for one (after the previous key was read and the screen
// drawn) and keeps the screen cells as they stood when each key was typed.
// The menu entries run the real picker, driven by timed keys.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"
#include "support/timed_keys.h"
#include "viewer/byte_viewer.h"
#include "viewer/text_viewer.h"
#include "viewer/viewer.h"

namespace lirvax::test {

// The 4000 bytes of the screen (character, attribute, ...).
inline std::string ScreenCells() {
  return std::string(reinterpret_cast<const char*>(Screen().cells), kScreenBytes);
}

// Keys typed one at a time, each once the viewer waits: the manual clock
// moves only while the program sleeps idle, so a key due 1 ms after the
// previous one was read arrives when the viewer has drawn and waits, never
// while it discards the keys typed ahead.
struct WaitingKeySource {
  std::vector<KeyStroke> keys;
  size_t next = 0;
  uint64_t lastReadNs = 0;
  bool waitingForRead = false;
  std::vector<std::string> screens;  // the cells when each key was typed
  std::function<void()> onKey;       // called when each key is typed
};
inline WaitingKeySource& WaitingKeys() {
  static WaitingKeySource source;
  return source;
}
inline constexpr uint64_t kKeyGapNs = 1'000'000;
// A viewer that still waits for a key this long after the script's last
// one was read has not ended where the script ends: the test fails with
// this exception instead of waiting for ever.
inline constexpr uint64_t kKeysRanOutNs = 5'000'000'000;
struct ViewerKeysRanOut : std::runtime_error {
  ViewerKeysRanOut()
      : std::runtime_error("the viewer still waits for a key after the script's last one") {}
};
inline bool WaitingKeyPump() {
  WaitingKeySource& s = WaitingKeys();
  if (s.waitingForRead) {
    if (KeyBufferCount() > 0) return false;
    s.waitingForRead = false;
    s.lastReadNs = ClockNowNs();
  }
  if (s.next >= s.keys.size()) {
    if (ClockNowNs() >= s.lastReadNs + kKeysRanOutNs) throw ViewerKeysRanOut();
    return false;
  }
  if (ClockNowNs() < s.lastReadNs + kKeyGapNs) return false;
  s.screens.push_back(ScreenCells());
  if (s.onKey) s.onKey();
  KeyBufferPush(s.keys[s.next++]);
  s.waitingForRead = true;
  return true;
}
inline int WaitingKeyFd() {
  return -1;
}
inline uint64_t WaitingKeyDeadline() {
  const WaitingKeySource& s = WaitingKeys();
  if (s.waitingForRead) return UINT64_MAX;
  if (s.next >= s.keys.size()) return s.lastReadNs + kKeysRanOutNs;
  return s.lastReadNs + kKeyGapNs;
}
inline void WaitingKeysInstall(std::vector<KeyStroke> keys, std::function<void()> onKey = {}) {
  WaitingKeys() = WaitingKeySource{std::move(keys), 0, ClockNowNs(), false, {}, std::move(onKey)};
  KeySourceInstall(KeySourceOps{WaitingKeyPump, WaitingKeyFd, WaitingKeyDeadline});
}
inline bool WaitingKeysDone() {
  const WaitingKeySource& s = WaitingKeys();
  return s.next >= s.keys.size() && KeyBufferCount() == 0;
}

// Key names for scripts.
inline constexpr KeyStroke kHome = Ext(kScanHome), kUp = Ext(kScanUp), kPgUp = Ext(kScanPgUp),
                           kLeft = Ext(kScanLeft), kRight = Ext(kScanRight), kEnd = Ext(kScanEnd),
                           kDown = Ext(kScanDown), kPgDn = Ext(kScanPgDn), kEsc = Chr(kKeyEsc),
                           kEnter = Chr(kKeyEnter);
inline constexpr KeyStroke FunctionKey(int n) {
  return Ext(static_cast<uint8_t>(kScanF1 + n - 1));
}

inline std::vector<KeyStroke> Repeat(KeyStroke key, size_t n) {
  return std::vector<KeyStroke>(n, key);
}
// The characters of text, typed one by one.
inline std::vector<KeyStroke> Typed(const std::string& text) {
  std::vector<KeyStroke> keys;
  for (char c : text) keys.push_back(Chr(static_cast<uint8_t>(c)));
  return keys;
}
// In the picker: F4, a new specification and Enter.
inline std::vector<KeyStroke> NewSpec(const std::string& spec) {
  std::vector<KeyStroke> keys = Typed(spec);
  keys.insert(keys.begin(), FunctionKey(4));
  keys.push_back(kEnter);
  return keys;
}
inline std::vector<KeyStroke> Join(std::initializer_list<std::vector<KeyStroke>> parts) {
  std::vector<KeyStroke> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Row r of a screen of cells as UTF-8 (trailing blanks removed) and as
// attribute bytes.
inline std::string CellsRowText(const std::string& cells, int row) {
  std::string out;
  char glyph[4];
  for (int c = 0; c < kScreenColumns; ++c) {
    char* end = AppendGlyphUtf8(glyph, static_cast<uint8_t>(cells[((row - 1) * 80 + c) * 2]));
    out.append(glyph, end);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}
// A key script built step by step: Add returns the index of the step's
// first key, which is also that of the screen as it stood when it was typed.
struct KeyScript {
  std::vector<KeyStroke> keys;
  size_t Add(const std::vector<KeyStroke>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys.size() - more.size();
  }
};

// Row r of a screen as ScreenDumpText wrote it (the timed keys' screens).
inline std::string DumpRowText(const std::string& dump, int row) {
  size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = dump.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return dump.substr(start, dump.find('\n', start) - start);
}
// The specification a picker screen lists, as the top row of its frame
// names it after the label (", " and the extra specification follow it when
// there is one).
inline std::string ListedSpec(const std::string& dump) {
  const std::string top = DumpRowText(dump, 9);
  const std::string label = "╔" + std::string(Toolkit.ToolkitTexts[FilesLabelText].Str());
  size_t from = top.find(label);
  if (from == std::string::npos) return "(no picker frame)";
  from += label.size();
  return top.substr(from, top.find(" ═", from) - from);
}
// The header a screen of cells shows on row 2, and message k's text as it
// shows there (UTF-8, without trailing blanks).
inline std::string CellsHeader(const std::string& cells) {
  return CellsRowText(cells, 2);
}
inline std::string HeaderText(int k) {
  std::string text;
  char glyph[4];
  for (uint8_t c : Message(k).View().AsStringView()) text.append(glyph, AppendGlyphUtf8(glyph, c));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
inline uint8_t CellsAttr(const std::string& cells, int column, int row) {
  return static_cast<uint8_t>(cells[((row - 1) * 80 + (column - 1)) * 2 + 1]);
}

class ViewerFixture : public MachineTest<kHostPart | kToolkitPart | kMessagesPart> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    TextViewerReset();
    ByteViewerReset();
    PickerReset();
    ASSERT_TRUE(tempFolder_.Made());
    ASSERT_TRUE(tempFolder_.Enter());
  }
  void TearDown() override {
    TextViewerReset();
    ByteViewerReset();
    tempFolder_.Leave();
    MachineTest::TearDown();
  }

  // Writes bytes into a file of the test's folder; returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }

  // Shows a file with the text or the binary viewer, typing keys and then
  // Esc; returns the screens as they stood when each key was typed (the
  // last one is the screen after the last key of keys).
  std::vector<std::string> ShowText(const std::string& path, std::vector<KeyStroke> keys,
                                    std::function<void()> onKey = {}) {
    keys.push_back(kEsc);
    WaitingKeysInstall(std::move(keys), std::move(onKey));
    ShowAsciiFile(TextView(path));
    EXPECT_TRUE(WaitingKeysDone());
    return WaitingKeys().screens;
  }
  std::vector<std::string> ShowBytes(const std::string& path, std::vector<KeyStroke> keys,
                                     std::function<void()> onKey = {}) {
    keys.push_back(kEsc);
    WaitingKeysInstall(std::move(keys), std::move(onKey));
    ShowBinaryFile(TextView(path));
    EXPECT_TRUE(WaitingKeysDone());
    return WaitingKeys().screens;
  }

  // Runs a menu entry, the picker and the viewer reading these keys, each
  // typed 1 ms after the previous one was read; returns the screens as they
  // stood when each key was typed (ScreenDumpText).
  static std::vector<std::string> RunMenuEntry(void (*entry)(),
                                               const std::vector<KeyStroke>& keys) {
    std::vector<TimedKey> timed;
    for (const KeyStroke& key : keys) timed.push_back({key, 1});
    TimedKeySourceInstall(std::move(timed));
    entry();
    EXPECT_TRUE(TimedKeysDone());
    return TimedKeys().screens;
  }

  // A short folder name: the status row shows the whole path.
  TempFolder tempFolder_{"lv"};
  std::filesystem::path folder_ = tempFolder_.path();
};

}  // namespace lirvax::test
