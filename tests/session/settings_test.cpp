// The settings record: its bytes as built, and the Marker's uniqueness in
// the built executable.
#include "session/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lirvax {
namespace {

// Appends a counted text of the given capacity: length byte, text, zeros.
void PutCounted(std::vector<uint8_t>& out, const std::string& text, size_t capacity) {
  out.push_back(static_cast<uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), capacity - text.size(), 0);
}
void PutInt16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The Marker's 15 bytes, spelled from its codes so that this file's own
// strings never hold them.
std::vector<uint8_t> MarkerBytes() {
  const uint8_t bytes[] = {14,  'Z', 'o', 'n', 'e', ' ', 0x85, ' ',
                           'c', 'l', 'o', 'n', 'e', 'r', ' '};
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

// The 215 bytes of the image with every field at its value as built.
std::vector<uint8_t> ImageAsBuilt() {
  std::vector<uint8_t> want = MarkerBytes();
  want.push_back(0);
  PutInt16(want, 3);  // COM3
  PutInt16(want, 7);  // 9600 in
  PutInt16(want, 7);  // 9600 out
  PutInt16(want, 2);  // modem signals on
  PutInt16(want, 8);  // 8 seconds
  PutCounted(want, "*.*", 43);
  PutCounted(want, "*.*", 43);
  PutCounted(want, "*.LIS", 43);
  PutCounted(want, "*.BIN", 43);
  PutCounted(want, "EDIT", 12);
  return want;
}

// The reception specifications that lie just in front of the image.
std::vector<uint8_t> ReceptionSpecs() {
  std::vector<uint8_t> front;
  PutCounted(front, "*.LI*", 43);
  PutCounted(front, "*.BIN", 43);
  return front;
}

TEST(Settings, ResetGivesTheImageAsBuilt) {
  Settings.PortNumber = 1;
  Settings.ExternalProgram = "VI";
  SettingsReset();
  const std::vector<uint8_t> want = ImageAsBuilt();
  ASSERT_EQ(want.size(), kSettingsImageBytes);
  EXPECT_EQ(std::memcmp(Settings.ImageStart(), want.data(), want.size()), 0);
  const std::vector<uint8_t> front = ReceptionSpecs();
  EXPECT_EQ(std::memcmp(Settings.ImageStart() - front.size(), front.data(), front.size()), 0);
}

TEST(Settings, LeftoversBehindAShorterTextStayInTheImage) {
  SettingsReset();
  Settings.ViewBinarySpec = "*.*";  // over "*.BIN"
  const uint8_t* field = Settings.ImageStart() + 158;
  const uint8_t want[] = {3, '*', '.', '*', 'I', 'N'};
  EXPECT_EQ(std::memcmp(field, want, sizeof want), 0);
  EXPECT_EQ(Settings.ViewBinarySpec, "*.*");
  SettingsReset();
}

TEST(Settings, RateTexts) {
  struct Case {
    int16_t index;
    const char* text;
  } cases[] = {{2, "300 Bauds  "},
               {3, "600 Bauds  "},
               {4, "1200 Bauds "},
               {6, "4800 Bauds "},
               {7, "9600 Bauds "},
               {8, "19200 Bauds"},
               {9, "28800 Bauds"},
               {11, "57600 Bauds"},
               {1, ""},
               {12, ""},
               {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(RateText(c.index).AsStringView(), c.text) << c.index;
}

// The saving finds the record by its Marker, so the executable must hold
// those 15 bytes exactly once; behind them stand the values as built, and
// in front of them the reception specifications, as the next start reads
// them.
TEST(Settings, TheBuiltProgramHoldsTheImageOnce) {
  const std::string path = std::string(LIRVAX_BINARY_DIR) + "/lirvax";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is built with the tests; build the whole tree";
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const std::vector<uint8_t> marker = MarkerBytes();
  int count = 0;
  auto found = file.end();
  for (auto it = file.begin();
       (it = std::search(it, file.end(), marker.begin(), marker.end())) != file.end(); ++it) {
    ++count;
    found = it;
  }
  ASSERT_EQ(count, 1) << path;

  const size_t at = static_cast<size_t>(found - file.begin());
  const std::vector<uint8_t> image = ImageAsBuilt();
  const std::vector<uint8_t> front = ReceptionSpecs();
  ASSERT_GE(at, front.size());
  ASSERT_LE(at + image.size(), file.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + at)) << "image at " << at;
  EXPECT_TRUE(std::equal(front.begin(), front.end(), file.begin() + (at - front.size())));
}

}  // namespace
}  // namespace lirvax
