// The message files shipped in messages/: each one in the form the loader
// takes (UTF-8, LF line ends, 84 lines, 70 characters a line, characters
// code page 437 has), and, once loaded, every text fitting the field its
// screen gives it. The built-in French texts go through the same checks,
// as the measure the fields were drawn for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "console/toolkit.h"
#include "platform/terminal/keyboard.h"
#include "session/messages.h"
#include "shell_fixture.h"
#include "support/screen_dump.h"
#include "support/timed_keys.h"

namespace lirvax {
namespace {

// The shell's machine, whose toolkit the loaded texts go to.
using MessageFileFit = test::ShellFixture;

// The languages: the built-in texts ("") and every shipped file.
std::vector<std::string> Languages() {
  std::vector<std::string> files = {""};
  for (const auto& e : std::filesystem::directory_iterator(LIRVAX_SOURCE_DIR "/messages")) {
    if (e.path().extension() == ".MSG") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Message k as it stands, without its trailing blanks: the cells it inks.
std::string Shown(int k) {
  std::string s = Message(k).Str();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int Width(int k) {
  return static_cast<int>(Shown(k).size());
}

// Puts the catalogue as a language gives it: the defaults, then the file.
void LoadLanguage(const std::string& file) {
  MessagesReset();
  if (!file.empty()) {
    ASSERT_TRUE(ReadMessageFile(file)) << file;
  }
  FinishMessages();
}

// Code points of a UTF-8 line; -1 when it is not well-formed.
int CodePoints(const std::string& line) {
  int n = 0;
  for (size_t i = 0; i < line.size(); ++n) {
    const auto b = static_cast<unsigned char>(line[i]);
    const size_t len = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    if (len == 0 || i + len > line.size()) return -1;
    for (size_t j = 1; j < len; ++j) {
      if ((static_cast<unsigned char>(line[i + j]) & 0xC0) != 0x80) return -1;
    }
    i += len;
  }
  return n;
}

TEST(MessageFiles, TheFormTheLoaderTakes) {
  ASSERT_GE(Languages().size(), 3u) << "messages/ should hold English and one more language";
  for (const std::string& path : Languages()) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(bytes.find('\r'), std::string::npos) << "lines end with LF alone";
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos) << "a Ctrl-Z would end the file";
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n') << "the last line is ended too";
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kMessageCount)) << "one line per message";
    for (size_t i = 0; i < lines.size(); ++i) {
      const int n = CodePoints(lines[i]);
      EXPECT_GE(n, 1) << "line " << i + 1 << " is empty or not UTF-8";
      EXPECT_LE(n, static_cast<int>(kMessageCapacity)) << "line " << i + 1 << " is cut on loading";
    }
  }
}

// Every character of a file reaches the screen as itself: one that code
// page 437 lacks would be shown as '?'.
TEST_F(MessageFileFit, MessageFilesLoadEveryCharacter) {
  for (const std::string& path : Languages()) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    LoadLanguage(path);
    std::istringstream in(ReadAll(path));
    int k = 0;
    for (std::string line; std::getline(in, line) && k < kMessageCount;) {
      ++k;
      const std::string loaded = Message(k).Str();
      EXPECT_EQ(std::count(line.begin(), line.end(), '?'),
                std::count(loaded.begin(), loaded.end(), '?'))
          << "message " << k << " lost a character";
    }
  }
}

// The fields of the screens, as the texts are placed on them: a text, or
// the texts of one row together, may take this many cells. Messages that
// start a row of their own are bound by their capacity of 70 alone.
struct Field {
  std::vector<int> messages;  // their widths are added, one blank each between
  int cells;
  const char* place;
};

const Field kFields[] = {
    {{1}, 56, "main title on row 2, then a blank and \" 3.15 \", before the clock at column 64"},
    {{2}, 30, "row 3 of every header, then the current folder before the clock's corner"},
    {{3}, 62, "menu entry from column 19; title of its operation"},
    {{4}, 62, "menu entry from column 19; title of its operation"},
    {{5}, 62, "menu entry from column 19; title of its operation"},
    {{6}, 62, "menu entry from column 19; title of its operation"},
    {{7}, 62, "menu entry from column 19; title of its operation"},
    {{8}, 62, "menu entry from column 19; title of its operation"},
    {{9}, 62, "menu entry from column 19; title of its operation"},
    {{10}, 49, "menu entry 8 from column 19, then the external program name (12)"},
    {{74}, 61, "row 4 after \" ( \", the free bytes (15 digits) and a blank"},
    // The picker.
    {{77}, 40, "picker title from column 3, then the specifications, before the marked total"},
    {{78}, 58, "picker row 21 after the free kilobytes (12 digits), inside the frame"},
    {{29}, 75, "picker row 22 from column 5"},
    {{76}, 75, "picker row 23 from column 5"},
    {{75}, 43, "picker row 22 from column 5, then the new specification (32)"},
    {{30, 31}, 45, "picker row 8: size (12), text, date (10), text, time (8)"},
    {{32}, 33, "picker row 8 after a name of up to 42 characters"},
    {{57}, 33, "picker row 8 after a name of up to 42 characters"},
    // Boxes hold 45 characters inside their frame.
    {{12}, 45, "box"},
    {{14}, 45, "box"},
    {{15}, 45, "box"},
    {{16}, 45, "box"},
    {{42}, 45, "box"},
    {{46}, 45, "box"},
    {{58}, 45, "box"},
    {{72}, 45, "box"},
    {{73}, 45, "box"},
    // Transfers.
    {{37}, 48, "reception name prompt, then the name typed (32)"},
    {{40}, 60, "binary reception row 7 from column 10, then the byte count (10)"},
    {{41}, 48, "sending name prompt, then the name typed (32)"},
    {{55}, 61, "sending row 5 from column 5, then a blank and the name (13)"},
    {{45}, 50, "sending row 5 from column 5, then the name (13), ':' and the count (10)"},
    {{43, 44}, 55, "sending row 6 from column 5: count (10), text, count (10), text"},
    {{47}, 45, "binary sending row 10 from column 25, then the size (10)"},
    // Viewers: the status row keeps its last column free.
    {{53, 48}, 52, "text viewer row 5: label, name (13), text, line number (10)"},
    {{53, 50}, 52, "binary viewer row 5: label, name (13), text, position (10)"},
    {{49}, 48, "viewer name prompt, then the name typed (32)"},
    {{54}, 79, "viewer row 6"},
    {{61}, 79, "text viewer's last line"},
    // Parameters: labels from column 15, then their value.
    {{11}, 52, "parameter row 15 from column 15, then the external program name (12)"},
    {{21}, 60, "parameter label, then the port (4)"},
    {{22}, 54, "parameter label, then the rate text (11, \"57600 Bauds\")"},
    {{23}, 54, "parameter label, then the rate text (11, \"57600 Bauds\")"},
    {{24}, 54, "parameter label, then the answer (10)"},
    {{26}, 54, "parameter label, then the answer (10)"},
    {{83, 84}, 60, "parameter label, the seconds (3) and the unit"},
    {{20}, 74, "help line ending at column 75"},
    {{81}, 10, "answer after a parameter label"},
    {{82}, 10, "answer after a parameter label"},
};

TEST_F(MessageFileFit, EveryTextFitsItsField) {
  for (const std::string& path : Languages()) {
    SCOPED_TRACE(path.empty() ? "built-in texts" : path);
    LoadLanguage(path);
    for (const Field& f : kFields) {
      int cells = -1;
      std::string texts;
      for (int k : f.messages) {
        cells += 1 + Width(k);
        texts += " [" + std::to_string(k) + "] \"" + Shown(k) + "\"";
      }
      EXPECT_LE(cells, f.cells) << f.place << ":" << texts;
    }
    // The parameter labels keep their colon at one column, so that the
    // values stand one under the other, as the built-in labels do.
    const size_t colon = Shown(21).rfind(':');
    for (int k : {11, 21, 22, 23, 24, 25, 26, 83}) {
      EXPECT_EQ(Shown(k).rfind(':'), colon)
          << "parameter label " << k << ": \"" << Shown(k) << "\"";
    }
    // The two answers are written over each other in place.
    EXPECT_EQ(Message(81).length, Message(82).length)
        << "\"" << Message(81).Str() << "\" and \"" << Message(82).Str() << "\"";
    // Message 80 gives the clock seven names of three characters.
    if (!path.empty()) {
      const std::string days = Message(80).Str();
      ASSERT_GE(days.size(), 27u);
      for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Toolkit.DayNames[i].Str(), days.substr(4 * i, 3)) << "day " << i;
        if (i < 6) {
          EXPECT_EQ(days[4 * i + 3], ',') << "after day " << i;
        }
      }
    }
  }
}

// The cells of screen row r as the program wrote them (code page 437).
std::string RowBytes(int r) {
  std::string s;
  for (int c = 1; c <= 80; ++c) s += static_cast<char>(ScreenCharAt(c, r));
  return s;
}

// The whole screen as bytes, captured before each key of a run.
std::vector<std::vector<std::string>> captured;

void CaptureScreen(size_t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) rows.push_back(RowBytes(r));
  captured.push_back(rows);
}

bool RowsHold(const std::vector<std::string>& rows, const std::string& text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// The clock panel stands whole at the top right of the main screen and of
// the operations that draw it: no text ran into it.
void ExpectClockWhole(const std::vector<std::string>& rows) {
  EXPECT_EQ(static_cast<uint8_t>(rows[0][63]), 0xBA) << "row 1 column 64";
  EXPECT_EQ(static_cast<uint8_t>(rows[1][63]), 0xBA) << "row 2 column 64";
  EXPECT_EQ(static_cast<uint8_t>(rows[2][63]), 0xC8) << "row 3 column 64";
}

// The screens themselves, drawn with each language: every text of the main
// menu, of the picker and of the first screen of each transfer and viewer
// is found whole on them.
TEST_F(MessageFileFit, TheScreensShowEveryTextWhole) {
  struct Screen {
    uint8_t scan;  // 0: the main screen
    std::vector<int> messages;
    bool clock;
  } screens[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 64, 74}, true},
      {kScanF1 + 1, {4, 34, 36}, false},
      {kScanF1 + 2, {5, 36, 38, 17}, false},
      {kScanF1 + 3, {6, 36, 41, 77, 29, 76}, false},
      {kScanF1 + 4, {7, 36, 41, 77, 29}, false},
      {kScanF1 + 5, {8, 49, 77, 29}, false},
      {kScanF1 + 6, {9, 49, 77, 29}, false},
  };
  for (const std::string& path : Languages()) {
    SCOPED_TRACE(path.empty() ? "built-in texts" : path);
    for (const Screen& s : screens) {
      SCOPED_TRACE("entry key " + std::to_string(s.scan));
      ShellStartup();
      LoadLanguage(path);
      ShowHeader(1);
      captured.clear();
      if (s.scan == 0) {
        ASSERT_TRUE(MenuPass());
        CaptureScreen(0);
      } else {
        KeyBufferPush(Ext(s.scan));
        ASSERT_TRUE(MenuPass());
        // The operation runs on the next pass; Esc, typed once it waits,
        // leaves it, and the screen is taken just before.
        test::TimedKeySourceInstall({{Chr(kKeyEsc), 50}});
        test::TimedKeys().beforeKey = CaptureScreen;
        ASSERT_TRUE(MenuPass());
        ASSERT_TRUE(test::TimedKeysDone()) << "the operation did not wait for a key";
      }
      ASSERT_EQ(captured.size(), 1u);
      for (int k : s.messages) {
        EXPECT_TRUE(RowsHold(captured[0], Shown(k)))
            << "message " << k << " \"" << Shown(k) << "\" is not whole on\n"
            << ScreenDumpText();
      }
      if (s.clock) ExpectClockWhole(captured[0]);
      SerialRemove();
    }
  }
}

}  // namespace
}  // namespace lirvax
