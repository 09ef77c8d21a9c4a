// F5 in the text viewer, through the shell's start-up: the restart box
// over the viewer, Esc, the one or two Enter keys, and the wire at COM1's
// peer against the text sending of the restart's stream.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/dos/dos.h"
#include "platform/host/clock.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "session/settings.h"
#include "shell_fixture.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"
#include "support/timed_keys.h"
#include "transfer/restart_file.h"
#include "transfer/send_ascii.h"
#include "viewer/text_viewer.h"
#include "viewer/viewer.h"

namespace lirvax {
namespace {

constexpr KeyStroke kDown = Ext(kScanDown), kF5 = Ext(kScanRestart), kEsc = Chr(kKeyEsc),
                    kEnter = Chr(kKeyEnter);

// A milling program: a tool change, the spindle, moves; line 9 is a feed.
constexpr const char* kMill =
    "%\n"
    "O1234\n"
    "G21 G90 G17\n"
    "T1 M6\n"
    "S1000 M3\n"
    "G0 X0 Y0 Z5\n"
    "G1 Z-1 F100\n"
    "X10\n"
    "X20 Y5\n"
    "M5\n"
    "M30\n"
    "%\n";

// Keys typed one at a time, each a set time after the previous one was
// read (the manual clock moves in the program's waits), the screen kept as
// it stood when each was typed. A program still waiting for a key 30 s of
// model time after the last one was read has not ended where the script
// ends: the test fails with KeysRanOut instead of waiting for ever.
struct KeysRanOut : std::runtime_error {
  KeysRanOut() : std::runtime_error("the program still waits for a key after the script's last") {}
};
constexpr uint64_t kRanOutNs = 30'000'000'000;
struct BoundedKeys {
  std::vector<test::TimedKey> keys;
  size_t next = 0;
  uint64_t lastReadNs = 0;
  bool waitingForRead = false;
  bool ranOut = false;  // thrown once; the tear-down's polls go on quietly
  std::vector<std::string> screens;
};
BoundedKeys& Keys() {
  static BoundedKeys keys;
  return keys;
}
uint64_t NextKeyNs() {
  const BoundedKeys& k = Keys();
  if (k.waitingForRead) return UINT64_MAX;
  if (k.next >= k.keys.size()) return k.ranOut ? UINT64_MAX : k.lastReadNs + kRanOutNs;
  return k.lastReadNs + k.keys[k.next].afterMs * 1'000'000ull;
}
bool BoundedKeyPump() {
  BoundedKeys& k = Keys();
  if (k.waitingForRead) {
    if (KeyBufferCount() > 0) return false;
    k.waitingForRead = false;
    k.lastReadNs = ClockNowNs();
  }
  if (ClockNowNs() < NextKeyNs()) return false;
  if (k.next >= k.keys.size()) {
    k.ranOut = true;
    throw KeysRanOut();
  }
  k.screens.push_back(ScreenDumpText());
  KeyBufferPush(k.keys[k.next++].key);
  k.waitingForRead = true;
  return true;
}
void InstallKeys(std::vector<test::TimedKey> keys) {
  Keys() = BoundedKeys{std::move(keys), 0, ClockNowNs(), false, false, {}};
  KeySourceInstall(KeySourceOps{BoundedKeyPump, [] { return -1; }, NextKeyNs});
}
bool KeysDone() {
  return Keys().next >= Keys().keys.size() && KeyBufferCount() == 0;
}

class ViewerRestartTest : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(files_.Made());
    ASSERT_TRUE(scratch_.Made());
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr) oldTmp_ = tmp;
    hadTmp_ = tmp != nullptr;
    // The private folders of the restart go where the test can see them.
    ASSERT_EQ(setenv("TMPDIR", scratch_.path().c_str(), 1), 0);
    ShellStartup();
    Settings.PortNumber = 1;
    Settings.SendRate = kRate57600;
    Settings.ControlSignals = 1;
    DosSetOpenMode(OpenMode::ReadOnly);
    TextViewerReset();
  }
  void TearDown() override {
    TextViewerReset();
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    DosSetOpenMode(OpenMode::ReadWrite);
    ShellFixture::TearDown();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = files_.File(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }

  // Shows the file, types keys (each 1 ms after the previous one was read,
  // the key after an Enter 5 s after it, once a sending is over) and Esc;
  // returns the screens as they stood when each key was typed.
  std::vector<std::string> View(const std::string& path, const std::vector<KeyStroke>& keys) {
    std::vector<test::TimedKey> timed;
    uint64_t after = 1;
    for (const KeyStroke& key : keys) {
      timed.push_back({key, after});
      after = key.code == kKeyEnter && key.scan == 0 ? 5000 : 1;
    }
    timed.push_back({kEsc, after});
    InstallKeys(std::move(timed));
    ShowAsciiFile(TextView(path));
    EXPECT_TRUE(KeysDone());
    return Keys().screens;
  }

  // What the text sending puts on the wire for the restart's stream of
  // path at line, written under the program's own name.
  std::string StreamWire(const std::string& path, int64_t line) {
    GcodeRestart restart;
    EXPECT_EQ(RestartOfFile(TextView(path), GcodeRestartPoint{false, line}, {}, restart), kDosOk);
    test::TempFolder folder("lirvax-wire-");
    EXPECT_TRUE(folder.Made());
    const std::string stream = folder.File(std::filesystem::path(path).filename().string());
    EXPECT_EQ(WriteRestartStream(TextView(path), restart, TextView(stream)), kDosOk);
    const size_t before = machine.Peer(1).sent.size();
    SendRunState run;
    EXPECT_TRUE(SendOneAsciiFile(TextView(stream), false, run));
    const auto& sent = machine.Peer(1).sent;
    return std::string(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end());
  }

  std::string Sent() {
    const auto& sent = machine.Peer(1).sent;
    return std::string(sent.begin(), sent.end());
  }

  // What is left in the folder the private folders are made in.
  std::vector<std::string> Scratch() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  static std::vector<KeyStroke> To(int line) { return std::vector<KeyStroke>(line - 1, kDown); }
  static std::vector<KeyStroke> Then(std::vector<KeyStroke> keys,
                                     const std::vector<KeyStroke>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  }

  test::TempFolder files_{"lv"};
  test::TempFolder scratch_{"lirvax-scratch-"};
  std::string oldTmp_;
  bool hadTmp_ = false;
};

// Row r of a screen as ScreenDumpText wrote it.
std::string Row(const std::string& dump, int row) {
  size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = dump.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  std::string text = dump.substr(start, dump.find('\n', start) - start);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool Shows(const std::string& dump, const std::string& text) {
  return dump.find(text) != std::string::npos;
}

// Wire bytes with the parity bit of 7E1 taken off.
std::string Seven(std::string wire) {
  for (char& c : wire) c = static_cast<char>(c & 0x7F);
  return wire;
}

// F5 on line 9 shows the preamble and the approach in the box; Esc sends
// nothing and gives the viewer's screen back as it was.
TEST_F(ViewerRestartTest, TheBoxShowsThePreambleAndEscSendsNothing) {
  const std::string path = Write("MILL.NC", kMill);
  const std::vector<std::string> screens = View(path, Then(To(9), {kF5, kEsc}));
  const size_t f5 = 8, box = 9, after = 10;
  ASSERT_EQ(screens.size(), 11u);
  const std::string& shown = screens[box];
  EXPECT_TRUE(Shows(Row(shown, 4), "Restart of MILL.NC from line 9")) << shown;
  for (const char* line : {"restart at line 9 of 12 lines", "(RESTART AT LINE 9)", "G21 G17",
                           "T1 M6", "S1000", "M3", "G90 G0 Z5.", "G0 X10. Y0.", "G1 Z-1. F100",
                           "X20 Y5", "-- nothing before this line that the restart cannot follow",
                           "Enter sends it, Esc cancels"})
    EXPECT_TRUE(Shows(shown, line)) << line << " not in\n" << shown;
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(screens[after], screens[f5]);
  EXPECT_TRUE(Scratch().empty());
}

// Enter sends exactly what the text sending sends of the restart's stream,
// the folder it was written in goes, and the viewer comes back at its line.
TEST_F(ViewerRestartTest, EnterSendsTheRestartsStream) {
  const std::string path = Write("MILL.NC", kMill);
  const std::vector<std::string> screens = View(path, Then(To(9), {kF5, kEnter}));
  ASSERT_EQ(screens.size(), 11u);
  const std::string wire = Sent();
  EXPECT_TRUE(Scratch().empty());
  EXPECT_EQ(screens[10], screens[8]);
  EXPECT_TRUE(Shows(Seven(wire), "(RESTART AT LINE 9)\nG21 G17\n")) << Seven(wire);
  EXPECT_EQ(wire, StreamWire(path, 9));
}

// What the restart cannot follow (a subprogram call, the program's end, a
// canned cycle) is named; one Enter asks for another, and Esc then sends
// nothing; two send the stream all the same.
TEST_F(ViewerRestartTest, ARefusedRestartNeedsASecondEnter) {
  const std::string path = Write("TEST.NGC", [] {
    std::ifstream in(std::string(LIRVAX_SOURCE_DIR) + "/tests/gcode/data/test.ngc",
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  {
    const std::vector<std::string> screens = View(path, Then(To(12), {kF5, kEnter, kEsc}));
    ASSERT_EQ(screens.size(), 15u);
    const std::string& first = screens[12];
    for (const char* line :
         {"-- the restart is refused: 3 reasons", "line 6: M98 (subprogram or flow control)",
          "canned cycle G81 still in force",
          "Refused: Enter twice sends it all the same, Esc cancels"})
      EXPECT_TRUE(Shows(first, line)) << line << " not in\n" << first;
    EXPECT_TRUE(Shows(screens[13], "Enter again sends it all the same, Esc cancels"))
        << screens[13];
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(screens[14], screens[11]);
  }
  TextViewerReset();
  const std::vector<std::string> screens = View(path, Then(To(12), {kF5, kEnter, kEnter}));
  ASSERT_EQ(screens.size(), 15u);
  const std::string wire = Sent();
  EXPECT_TRUE(Scratch().empty());
  EXPECT_TRUE(Shows(Seven(wire), "(RESTART AT LINE 12)\n")) << Seven(wire);
  EXPECT_EQ(wire, StreamWire(path, 12));
}

// A text taller than the box scrolls: End shows the last of twenty
// reasons, Home the start again.
TEST_F(ViewerRestartTest, ATallBoxScrolls) {
  std::string program = "%\nG21 G90 G17 F100\nG0 X0 Y0 Z5\n";
  for (int i = 1; i <= 20; ++i) program += "#" + std::to_string(i) + "=1\n";
  program += "G1 X5\nX6\nM30\n%\n";
  const std::string path = Write("MACRO.NC", program);
  const std::vector<KeyStroke> end = {Ext(kScanEnd)}, home = {Ext(kScanHome)};
  const std::vector<std::string> screens = View(path, Then(To(24), {kF5, end[0], home[0], kEsc}));
  ASSERT_EQ(screens.size(), 28u);
  const std::string &first = screens[24], &atEnd = screens[25], &atHome = screens[26];
  EXPECT_TRUE(Row(first, 5).starts_with("║ restart at line 24 of 27 lines ")) << first;
  EXPECT_TRUE(Shows(Row(first, 24), "(Up, Down: more)")) << first;
  EXPECT_FALSE(Shows(first, "line 23: #")) << first;
  EXPECT_TRUE(Row(atEnd, 23).starts_with("║ line 23: # (macro variable or expression) ")) << atEnd;
  EXPECT_EQ(atHome, first);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace lirvax
