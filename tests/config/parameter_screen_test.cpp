// The parameter screen, driven by keys, with the settings saved into a
// stand-in executable in a temporary folder.
#include "config/parameter_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"
#include "support/timed_keys.h"

namespace lirvax {
namespace {

// Reads the whole file byte for byte; binary mode keeps line endings as stored. A file that cannot
// be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Recorded {
  std::vector<std::string> prompts;
  std::string exePath;
};
// At namespace scope because the shell callback is a lambda without captures and has no other way
// to reach it. SetUp replaces it whole, so nothing carries over from the test before.
Recorded recorded;

// Builds the interpreter handed to EditParameters. No child process is started: the shell callback
// notes the prompt text in recorded and returns 0, and the environment knows PROMPT alone.
ParameterInterpreter TestInterpreter() {
  ParameterInterpreter interpreter;
  interpreter.envValue = [](TextView name) {
    return name.AsStringView() == "PROMPT" ? std::string("$P$G") : std::string();
  };
  interpreter.runPromptedShell = [](TextView prompt) {
    // Copies the text into a string of its own, so that the checks made after EditParameters has
    // returned do not depend on the view.
    recorded.prompts.emplace_back(prompt.AsStringView());
    return int16_t{0};
  };
  return interpreter;
}

// Joins key lists in the order given, so a test can write the keys of each item as a list of its
// own. An empty part adds nothing.
std::vector<KeyStroke> Keys(std::initializer_list<std::vector<KeyStroke>> parts) {
  std::vector<KeyStroke> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const KeyStroke kEnter = Chr(kKeyEnter);
const KeyStroke kEsc = Chr(kKeyEsc);
const KeyStroke kUp = Ext(kScanUp);
const KeyStroke kDown = Ext(kScanDown);

class ParameterScreenTest
    : public test::MachineTest<test::kHostPart | test::kToolkitPart | test::kMessagesPart> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    // Kept because some tests change the directory; TearDown goes back here before folder_ is
    // destroyed.
    startDir_ = DosCurrentDirectory();
    // A stand-in executable: bytes, the image as built, bytes.
    std::vector<uint8_t> bytes(30000, 0x5A);
    // The image stands at offset 20000 of 30000 bytes. The 0x5A filler on both sides shows up a
    // save that writes before or after the image. SavedImage uses the same offset.
    std::memcpy(bytes.data() + 20000, Settings.ImageStart(), kSettingsImageBytes);
    recorded = Recorded{};
    recorded.exePath = dir_ + "/lirvax";
    Session.ExecutablePath = recorded.exePath;
    std::ofstream(recorded.exePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A fixed time, so a later check can tell whether a save left the file with its old time. It
    // is set after the write, since the temporary stream is closed at the end of its statement and
    // closing it writes out what is left.
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, recorded.exePath.c_str(), times, 0), 0);
    original_ = bytes;
    ReadCurrentDirectory();
  }
  // Leaves the temporary folder first; folder_ is destroyed with the fixture object, after this
  // method.
  void TearDown() override {
    ASSERT_EQ(chdir(startDir_.c_str()), 0);
    MachineTest::TearDown();
  }
  // Runs one pass of the screen over scripted keys. The check of ScriptKeysDone afterwards makes a
  // list with more keys than the pass reads fail, so each test also pins how many keys its items
  // take.
  void Run(const std::vector<KeyStroke>& keys) {
    ScriptKeySourceInstall(keys);
    EditParameters(TestInterpreter());
    EXPECT_TRUE(ScriptKeysDone());
  }
  // Cuts the image out of the file as it is now. The file must reach past the end of the image, or
  // the iterators would point beyond the vector.
  std::vector<uint8_t> SavedImage() {
    std::vector<uint8_t> now = ReadAll(recorded.exePath);
    return std::vector<uint8_t>(now.begin() + 20000, now.begin() + 20000 + kSettingsImageBytes);
  }
  std::vector<uint8_t> ImageInMemory() {
    return std::vector<uint8_t>(Settings.ImageStart(), Settings.ImageStart() + kSettingsImageBytes);
  }
  std::string Row(int r) { return ScreenRowText(r); }
  test::TempFolder folder_{"lirvax-params-"};
  std::string dir_, startDir_;
  std::vector<uint8_t> original_;
};

// Labels start at column 15. Each is padded to 36 characters with its colon at column 51, so a
// value after one blank starts at column 53.
const std::string kIndent(14, ' ');

TEST_F(ParameterScreenTest, StepValueKeys) {
  // The results fit one rule, applied after the step: 0 becomes 1, a value above max becomes max,
  // and other negative values stay. So 1 Down gives 0 and then 1, -1 Up gives 1, and -1 Down gives
  // -2. From -32768, Down wraps to 32767, which is then cut to 9. Esc and keys without a meaning
  // here keep the value and ring the bell.
  const struct Case {
    int16_t value, max;
    KeyStroke key;
    int16_t result;
    bool bell;
  } cases[] = {
      {3, 4, kUp, 4, false},        {4, 4, kUp, 4, false},         {4, 4, Chr('+'), 4, false},
      {1, 4, kDown, 1, false},      {1, 4, Chr('-'), 1, false},    {2, 11, kDown, 1, false},
      {9, 9, kUp, 9, false},        {5, 9, kEnter, 5, false},      {5, 9, kEsc, 5, true},
      {5, 9, Chr('x'), 5, true},    {5, 9, Ext(kScanF1), 5, true}, {9, 4, kEnter, 4, false},
      {-1, 9, kUp, 1, false},       {-1, 9, kDown, -2, false},     {0, 9, kEnter, 1, false},
      {-32768, 9, kDown, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " max " << c.max << " key " << int(c.key.code)
                                    << "/" << int(c.key.scan));
    ScriptKeySourceInstall({c.key});
    // The bell count runs on through the test, so each case compares against its own start.
    const uint32_t bells = ScreenBellCount();
    uint8_t last = 0;
    EXPECT_EQ(StepValue(c.value, c.max, &last), c.result);
    EXPECT_EQ(ScreenBellCount() - bells, c.bell ? 1u : 0u);
    // Extended keys have code 0 and are reported by their scan code, the others by their character
    // code.
    EXPECT_EQ(last, c.key.code == 0 ? c.key.scan : c.key.code);
  }
}

TEST_F(ParameterScreenTest, AWholePassEditsShowsAndSaves) {
  // One list for each item, in screen order: port, reception rate, sending rate, signals, time
  // out, program name, directory, way out to DOS. The numeric items and the name end with Enter,
  // the last question with its single letter.
  Run(Keys({{kUp, kEnter},           // COM3 → COM4
            {kUp, kEnter},           // 9600 → 19200
            {kDown, kDown, kEnter},  // 9600 → 4800
            {kDown, kEnter},         // signals off
            {kDown, kDown, Chr('-'), Chr('-'), Chr('-'), Chr('-'), Chr('-'), kEnter},  // 1
            KeysFromText("nano\r"),                                                    // the name
            {kEnter},  // no change of directory
            {Chr('n')}}));
  EXPECT_EQ(Settings.PortNumber, 4);
  // The rates are stored as table positions. Both start at 7: one Up gives 8, shown as 19200, and
  // two Downs give 5, shown as 2400.
  EXPECT_EQ(Settings.ReceiveRate, 8);
  EXPECT_EQ(Settings.SendRate, 5);
  EXPECT_EQ(Settings.ControlSignals, 1);
  EXPECT_EQ(Settings.BinaryTimeout, 1);
  EXPECT_EQ(Settings.ExternalProgram, "NANO");
  // The message holds the program name, so it must be made anew when the name changes.
  EXPECT_EQ(Message(10).Str(), " EXECUTION DE : NANO");
  EXPECT_EQ(Row(2), " DEFINITION DES PARAMETRES");
  EXPECT_EQ(Row(5), kIndent + "Port série actif                    : COM4");
  EXPECT_EQ(Row(7), kIndent + "Cadence de réception                : 19200 Bauds");
  EXPECT_EQ(Row(9), kIndent + "Cadence d'émission                  : 2400 Bauds");
  EXPECT_EQ(Row(11), kIndent + "Signaux de controle                 : Non");
  EXPECT_EQ(Row(13), kIndent + "Durée Time out en réception binaire : 1 Secs.");
  EXPECT_EQ(Row(15), kIndent + "Nom du programme extérieur          :NANO");
  // Compares the label without the directory, which differs from run to run. substr counts bytes:
  // 14 blanks and 37 characters make 51, and the é takes a second byte.
  EXPECT_EQ(Row(17).substr(0, 52), kIndent + "Changement de répertoire            :");
  EXPECT_EQ(Row(19), kIndent + "Sortie vers DOS                     : Non");
  EXPECT_EQ(Row(23), "");  // the help line went
  // Column 15 is the first letter of the label, column 53 the first character of the value.
  EXPECT_EQ(ScreenAttrAt(15, 5), kAttrNormal);
  EXPECT_EQ(ScreenAttrAt(53, 5), kAttrBright);
  EXPECT_EQ(Screen().cursorShape, kCursorHidden);
  EXPECT_TRUE(recorded.prompts.empty());
  // Saved without asking: the image, and nothing else, changed.
  EXPECT_EQ(SavedImage(), ImageInMemory());
  std::vector<uint8_t> now = ReadAll(recorded.exePath);
  // The original file with the new image laid over it must equal the saved file, which also proves
  // the length and the filler unchanged.
  std::vector<uint8_t> want = original_;
  std::memcpy(want.data() + 20000, Settings.ImageStart(), kSettingsImageBytes);
  EXPECT_EQ(now, want);
  struct stat st;
  ASSERT_EQ(stat(recorded.exePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
}

TEST_F(ParameterScreenTest, EscOnThePortSkipsTheRestButSaves) {
  const uint32_t bells = ScreenBellCount();
  // Down takes the port from 3 to 2 and Esc keeps that step. Esc also passes over the input of the
  // program name, so the one Enter answers the directory item and N the last question.
  Run(Keys({{kDown, kEsc, kEnter, Chr('N')}}));
  EXPECT_EQ(ScreenBellCount() - bells, 1u);  // Esc rings as it ends the item
  EXPECT_EQ(Settings.PortNumber, 2);
  EXPECT_EQ(Row(5), kIndent + "Port série actif                    : COM2");
  for (int r : {7, 9, 11, 13, 23}) EXPECT_EQ(Row(r), "") << r;
  EXPECT_EQ(Row(15), kIndent + "Nom du programme extérieur          :EDIT");
  EXPECT_EQ(SavedImage(), ImageInMemory());
}

TEST_F(ParameterScreenTest, NameEditing) {
  // The field holds 12 characters, so the "m" of the thirteen typed is lost. Enter on an empty
  // field keeps the old name, also after Esc has emptied it. In the strings, "\x1b" may be
  // followed by "v" but not by a letter from a to f, which C++ would read as part of the escape.
  const struct Case {
    const char* what;
    std::vector<KeyStroke> keys;
    const char* name;
  } cases[] = {
      {"lower case and a digit", KeysFromText("edit2\r"), "EDIT2"},
      {"a thirteenth character is dropped", KeysFromText("abcdefghijklm\r"), "ABCDEFGHIJKL"},
      {"Enter at once keeps the name", KeysFromText("\r"), "EDIT"},
      {"Esc then Enter keeps the name", KeysFromText("\x1b\r"), "EDIT"},
      {"Esc then letters start a new one", KeysFromText("ab\x1bvi\r"), "VI"},
      {"arrows and function keys add nothing", {kUp, Ext(kScanF1), Chr('x'), kEnter}, "X"},
      {"backspace", KeysFromText("nanx\bo\r"), "NANO"},
      {"no character outside the set", KeysFromText("a b*c\r"), "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case expects to start from the built-in name EDIT, and the case before has changed it.
    SettingsReset();
    // Five Enters pass the port, both rates, the signals and the time out. After the case's own
    // keys, one Enter leaves the directory as it is and N declines DOS.
    Run(Keys({{kEnter, kEnter, kEnter, kEnter, kEnter}, c.keys, {kEnter, Chr('N')}}));
    EXPECT_EQ(Settings.ExternalProgram, c.name);
    EXPECT_EQ(Message(10).Str(), std::string(" EXECUTION DE : ") + c.name);
    EXPECT_EQ(Row(15), kIndent + "Nom du programme extérieur          :" + c.name);
  }
}

TEST_F(ParameterScreenTest, DirectoryChangeAndItsBell) {
  // Made as "Sub" but typed as "sub": the lookup must ignore case and report the name as it is on
  // disk.
  ASSERT_EQ(mkdir((dir_ + "/Sub").c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const uint32_t bells = ScreenBellCount();
  // The directory item asks again after each line until an empty one: "sub" is entered, "D:\"
  // fails with a bell, and the bare Enter ends the item.
  Run(Keys(
      {{kEsc}, KeysFromText("sub\r"), KeysFromText("D:\\\r"), KeysFromText("\r"), {Chr('N')}}));
  EXPECT_EQ(ScreenBellCount() - bells, 2u);  // Esc, then the missing drive
  EXPECT_EQ(DosCurrentDirectory(), dir_ + "/Sub");
  EXPECT_EQ(Session.CurrentDir.Str(), dir_ + "/Sub");
  // The directory's start, as far as the row holds it.
  const std::string row = Row(17);
  const size_t at = row.find(": /");
  ASSERT_NE(at, std::string::npos) << row;
  std::string shown = row.substr(at + 2);
  shown.erase(shown.find_last_not_of(' ') + 1);
  // Something longer than "/tmp/" must be on the row, or the prefix check below would prove next
  // to nothing.
  EXPECT_GT(shown.size(), std::string("/tmp/").size()) << row;
  EXPECT_EQ((dir_ + "/Sub").substr(0, shown.size()), shown) << row;
}

// Message 20 ends at column 74 of row 23, in high intensity, until the
// numeric items are done.
TEST_F(ParameterScreenTest, HelpLineStandsBeforeColumn75) {
  // The text has 49 characters, so it starts at column 26 and its last one falls on column 74.
  const int column = 75 - static_cast<int>(Message(20).Length());
  // The timed source keeps a picture of the screen for each key; the one for the first key shows
  // the help line before Esc ends the numeric items.
  test::TimedKeySourceInstall({{kEsc, 1}, {kEnter, 1}, {Chr('N'), 1}});
  EditParameters(TestInterpreter());
  ASSERT_TRUE(test::TimedKeysDone());
  const std::string first = test::TimedKeys().screens[0];
  size_t at = 0;
  // Steps over 22 line ends, which leaves at on the first byte of row 23.
  for (int r = 1; r < 23; ++r) at = first.find('\n', at) + 1;
  const std::string row23 = first.substr(at, first.find('\n', at) - at);
  EXPECT_EQ(row23, std::string(static_cast<size_t>(column - 1), ' ') +
                       "Régler à l'aide des flèches ou des touches + et -");
  EXPECT_EQ(Row(23), "");
}

// Only the first 64 characters of the line count, and the line is typed on
// its own row: nothing reaches the rows below, whatever its length.
TEST_F(ParameterScreenTest, DirectoryLineIsCutTo64AndStaysOnItsRow) {
  // The folder's name is exactly the 64 characters that count, so the change succeeds only if the
  // six x's typed after them are dropped.
  const std::string sixtyFour(64, 'd');
  ASSERT_EQ(mkdir((dir_ + "/" + sixtyFour).c_str(), 0755), 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::string typed = sixtyFour + "xxxxxx";
  std::vector<test::TimedKey> keys = {{kEsc, 1}};
  for (char c : typed) keys.push_back({Chr(static_cast<uint8_t>(c)), 1});
  keys.push_back({kEnter, 1});
  keys.push_back({kEnter, 1});
  keys.push_back({Chr('N'), 1});
  test::TimedKeySourceInstall(keys);
  EditParameters(TestInterpreter());
  ASSERT_TRUE(test::TimedKeysDone());
  EXPECT_EQ(DosCurrentDirectory(), dir_ + "/" + sixtyFour);
  // As the Enter of the long line was typed: the label and the line's end
  // on row 17, up to column 79; rows 18 and 19 blank.
  const std::string typing = test::TimedKeys().screens[keys.size() - 3];
  std::vector<std::string> rows;
  for (size_t at = 0; at < typing.size();) {
    // Relies on each row of the dump ending in a line end. Without one, end + 1 would wrap to 0
    // and the loop would start over.
    size_t end = typing.find('\n', at);
    rows.push_back(typing.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 19u);
  // Columns 53 to 79 have room for 27 characters. An x here would mean that characters past the
  // 64th reach the row.
  EXPECT_EQ(rows[16], kIndent + "Changement de répertoire            : " + std::string(27, 'd'));
  EXPECT_EQ(rows[17], "");
  EXPECT_EQ(rows[18], "");
  EXPECT_EQ(Row(18).find('x'), std::string::npos) << Row(18);
  EXPECT_EQ(Row(19), kIndent + "Sortie vers DOS                     : Non");
}

TEST_F(ParameterScreenTest, ExitToTheInterpreter) {
  for (const char* yes : {"o", "O", "y", "j"}) {
    // recorded lasts through the whole test, so each run has to start with an empty list for the
    // count of 1 to hold.
    recorded.prompts.clear();
    Run(Keys({{kEsc, kEnter}, KeysFromText(yes)}));
    ASSERT_EQ(recorded.prompts.size(), 1u) << yes;
    // The notice in inverse video comes first, then on a new line the PROMPT value that
    // TestInterpreter supplies.
    EXPECT_EQ(recorded.prompts[0], "\x1b[7m Frapper EXIT pour revenir à LIRVAX \x1b[0m\r\n  $P$G");
    EXPECT_EQ(ScreenDumpText(), std::string(25, '\n'));  // cleared for the child
  }
  for (KeyStroke no : {Chr('N'), kEnter, kEsc}) {
    recorded.prompts.clear();
    Run(Keys({{kEsc, kEnter}, {no}}));
    EXPECT_TRUE(recorded.prompts.empty());
    EXPECT_EQ(Row(19), kIndent + "Sortie vers DOS                     : Non");
  }
}

TEST_F(ParameterScreenTest, TwoPassesWithoutChangeLeaveTheFileAsItWas) {
  const std::vector<KeyStroke> nothing = {kEnter, kEnter, kEnter, kEnter,
                                          kEnter, kEnter, kEnter, Chr('N')};
  // The stand-in holds the image as built, as a fresh build does.
  Run(nothing);
  // The second pass starts from what the first one saved, so a save that altered the image a
  // little each time would show here.
  Run(nothing);
  EXPECT_EQ(ReadAll(recorded.exePath), original_);
  struct stat st;
  ASSERT_EQ(stat(recorded.exePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

TEST_F(ParameterScreenTest, AFailedSaveIsSilentAndTheSettingsStay) {
  recorded.exePath = dir_ + "/missing/lirvax";
  Run(Keys({{kUp, kEsc, kEnter, Chr('N')}}));
  // Up steps 3 to 4, and Esc ends the item without taking the step back.
  EXPECT_EQ(Settings.PortNumber, 4);
  EXPECT_EQ(Row(21), "");
}

// Settings changed by other means: values outside every range and lengths
// above the capacities. The screen shows them without reading or writing
// beyond a table or a field (the sanitizer build checks it).
TEST_F(ParameterScreenTest, OutOfRangeSettingsStayInsideTheirTables) {
  Settings.PortNumber = 9;
  Settings.ReceiveRate = 15;
  Settings.SendRate = -1;
  Settings.ControlSignals = 7;
  Settings.BinaryTimeout = -1;
  Settings.ExternalProgram.length = 200;
  Settings.SendAsciiSpec.length = 250;
  MessagesReset();
  FinishMessages();  // the label of entry 8 from the overlong name
  // The label " EXECUTION DE : " has 16 characters. Of the name at most its capacity of 12 is
  // added, whatever its length byte claims.
  EXPECT_EQ(Message(10).Length(), 16u + 12u);
  Run(Keys({{kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, Chr('N')}}));
  // Port 9 has no text in the table, so nothing follows the colon. The row keeps this although
  // Enter then lowers the setting to 4.
  EXPECT_EQ(Row(5), kIndent + "Port série actif                    :");
  EXPECT_EQ(Row(13), kIndent + "Durée Time out en réception binaire : -1 Secs.");
  EXPECT_EQ(Settings.PortNumber, 4);  // Enter still limits it to the largest
  EXPECT_EQ(Settings.ReceiveRate, 11);
  // The rates have a lower limit of 2 besides the upper one of 11. The time out has none for
  // negative values, so its -1 stays, as in the cases of StepValue.
  EXPECT_EQ(Settings.SendRate, 2);
  EXPECT_EQ(Settings.BinaryTimeout, -1);
  EXPECT_EQ(SavedImage(), ImageInMemory());
}

}  // namespace
}  // namespace lirvax
