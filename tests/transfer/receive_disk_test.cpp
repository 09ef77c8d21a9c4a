// Both receptions against the disks they write to: a final write or close
// that fails, a write-protected disk, a reception file left by an earlier
// run, and a name on another file system.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "support/temp_folder.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/receive_fixture.h"

namespace lirvax::test {
namespace {

const std::string kDc3(1, '\x13');
constexpr KeyStroke kEsc = Chr(kKeyEsc);
constexpr KeyStroke kSpace = Chr(' ');

enum class Reception { Text, Binary };

const char* NameOf(Reception r) {
  return r == Reception::Text ? "text" : "binary";
}

class ReceiveDisk : public ReceiveTest {
 protected:
  // Small file systems mounted for a case (root only), unmounted at the end.
  std::vector<std::filesystem::path> mounts;
  // A folder on /dev/shm, when that is another file system.
  std::optional<TempFolder> shmFolder;

  void TearDown() override {
    std::filesystem::current_path(folder);
    for (const auto& m : mounts) umount(m.c_str());
    ReceiveTest::TearDown();
  }

  // A tmpfs of size bytes at folder/name, mounted with options; empty when
  // it cannot be mounted here.
  std::filesystem::path MountTmpfs(const std::string& name, const std::string& options) {
    if (geteuid() != 0) return {};
    const std::filesystem::path at = folder / name;
    std::filesystem::create_directory(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return {};
    mounts.push_back(at);
    return at;
  }

  // A folder on another file system than the test's, for the name prompt:
  // /dev/shm when it is one, else a tmpfs mounted in the test's folder;
  // empty when neither is.
  std::filesystem::path OtherFileSystem() {
    struct stat here, shm;
    if (stat(folder.c_str(), &here) != 0) return {};
    if (stat("/dev/shm", &shm) == 0 && shm.st_dev != here.st_dev) {
      shmFolder.emplace("lrx-", "/dev/shm");
      if (shmFolder->Made()) return shmFolder->path();
    }
    return MountTmpfs("other", "size=64k");
  }

  void RunReception(Reception r, std::vector<ScenarioStep> steps) {
    Session.MenuChoice = r == Reception::Text ? 2 : 3;
    PickerReset();
    peer1 = LinePeer{};
    ScenarioInstall(std::move(steps));
    if (r == Reception::Text) {
      ReceiveAsciiFile();
    } else {
      ReceiveBinaryFile();
    }
    EXPECT_TRUE(ScenarioDone()) << NameOf(r) << "\n" << ScreenDumpText();
    EXPECT_FALSE(Port(0).IsOpen()) << NameOf(r);
  }

  static std::vector<std::string> NamesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The end of a recording is written like the rest of it: a CR LF that does
// not fit on the disk, or a close that reports a lost write, leaves no file
// under the program's name, moves no version and shows the box.
TEST_F(ReceiveDisk, AFailedLastWriteOrCloseKeepsNothingAndMovesNoVersion) {
  struct Case {
    const char* what;
    Reception reception;
    bool fullDisk;  // else the close fails
  };
  const Case cases[] = {
      {"text: the CR LF does not fit", Reception::Text, true},
      {"text: the close fails", Reception::Text, false},
      {"binary: the close fails", Reception::Binary, false},
  };
  for (const Case& c : cases) {
    std::filesystem::current_path(folder);
    ClearFolder();
    std::filesystem::path dir = folder;
    // Three pages: the two versions and the 4096-byte program, no room for
    // its CR LF.
    if (c.fullDisk) {
      dir = MountTmpfs("disk", "size=12k");
      if (dir.empty()) {
        std::printf("skipped: %s (a small tmpfs needs root and mount)\n", c.what);
        continue;
      }
    }
    std::filesystem::current_path(dir);
    WriteFile(std::filesystem::relative(dir / "1234.LIS", folder), "version 0\r\n");
    WriteFile(std::filesystem::relative(dir / "1234.LI1", folder), "version 1\r\n");
    std::string program = "%1234\n";
    while (program.size() < 4095) program.push_back(program.size() % 40 == 39 ? '\n' : 'A');
    program += kDc3;  // its last character is no LF: CR LF follows
    const bool text = c.reception == Reception::Text;
    const std::string bytes = text ? program : "binary data";
    RunReception(c.reception, {SendWhenOpen(peer1, bytes),
                               OnScreen(text ? "#35|" : "#39|",
                                        [&] {
                                          if (!c.fullDisk) DosFailNextClose(kDosWriteError);
                                        }),
                               OnScreen("#72|", [] {}), KeyAfter(kSpace, 100)});
    DosFailNextClose(kDosOk);
    EXPECT_GE(ScreensWith("#72|"), 1) << c.what;
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"1234.LI1", "1234.LIS"})) << c.what;
    EXPECT_EQ(ReadBytes(dir / "1234.LIS"), "version 0\r\n") << c.what;
    EXPECT_EQ(ReadBytes(dir / "1234.LI1"), "version 1\r\n") << c.what;
    std::filesystem::current_path(folder);
    for (const auto& m : mounts) umount(m.c_str());
    mounts.clear();
  }
}

TEST_F(ReceiveDisk, AWriteProtectedDiskShowsItsBoxInBothReceptions) {
  const std::filesystem::path dir = MountTmpfs("ro", "size=16k");
  if (dir.empty()) GTEST_SKIP() << "a read-only tmpfs needs root and mount";
  ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0);
  std::filesystem::current_path(dir);
  for (Reception r : {Reception::Text, Reception::Binary}) {
    RunReception(
        r, {SendWhenOpen(peer1, "%5\nX\n" + kDc3), OnScreen("#73|", [] {}), KeyAfter(kSpace, 100)});
    ASSERT_EQ(TheScenario().screens.size(), 1u) << NameOf(r);
    EXPECT_NE(TheScenario().screens[0].find("#12|"), std::string::npos) << NameOf(r);
    EXPECT_TRUE(NamesIn(dir).empty()) << NameOf(r);
  }
}

// A reception file that holds a recording of an earlier run (ended while it
// waited for its name) is kept under a stamped name before anything can
// empty it; an empty one is just reused.
TEST_F(ReceiveDisk, ALeftOverReceptionFileIsKeptUnderANameThatReplacesNothing) {
  struct Case {
    const char* what;
    Reception reception;
    std::string leftover;            // "" : an empty reception file
    std::vector<std::string> taken;  // stamped names that exist already
    std::string keptAs;              // "" : no box
  };
  const Case cases[] = {
      {"text", Reception::Text, "%77\nN1\n", {}, "RECORD-19950306-140530.LIS"},
      {"text, the stamped name taken",
       Reception::Text,
       "%77\nN1\n",
       {"RECORD-19950306-140530.LIS"},
       "RECORD-19950306-140530-1.LIS"},
      {"binary", Reception::Binary, "\x01\x02", {}, "RECORD-19950306-140530.BIN"},
      {"text, empty", Reception::Text, "", {}, ""},
  };
  for (const Case& c : cases) {
    ClearFolder();
    ManualClockStepLocal(DateTime{1995, 3, 6, 1, 14, 5, 30, 0});  // the stamp's second
    const bool text = c.reception == Reception::Text;
    WriteFile(text ? "RECORD.LIS" : "RECORD.BIN", c.leftover);
    for (const std::string& n : c.taken) WriteFile(n, "other");
    std::vector<ScenarioStep> steps;
    if (!c.keptAs.empty()) steps.push_back(OnScreen(c.keptAs, [] {}));
    if (!c.keptAs.empty()) steps.push_back(KeyAfter(kSpace, 100));
    steps.push_back(SendWhenOpen(peer1, text ? "%9\nX\n" + kDc3 : "new"));
    if (!text) TypeLine(steps, "NEW", "#37|");
    steps.push_back(KeyAfter(kEsc, 500));
    RunReception(c.reception, std::move(steps));
    std::vector<std::string> want = c.taken;
    want.push_back(text ? "9.LIS" : "NEW.BIN");
    if (!c.keptAs.empty()) {
      want.push_back(c.keptAs);
      EXPECT_EQ(File(c.keptAs), c.leftover) << c.what;
      ASSERT_FALSE(TheScenario().screens.empty()) << c.what;
      EXPECT_NE(TheScenario().screens[0].find("An unsaved reception is kept as"), std::string::npos)
          << c.what << "\n"
          << TheScenario().screens[0];
    } else {
      EXPECT_EQ(ScreensWith("kept as"), 0) << c.what;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(), want) << c.what;
    EXPECT_EQ(File(text ? "9.LIS" : "NEW.BIN"), text ? "%9\nX\n" + kDc3 + "\r\n" : "new") << c.what;
  }
}

TEST_F(ReceiveDisk, ANameOnAnotherFileSystemIsSavedByACopyThatReplacesNothing) {
  const std::filesystem::path other = OtherFileSystem();
  if (other.empty()) GTEST_SKIP() << "no second file system: /dev/shm is on the test's one";
  struct Case {
    const char* what;
    Reception reception;
    bool exists;                       // other/PROG.* holds an older file
    std::vector<std::string> answers;  // after the folder's name
  };
  const Case cases[] = {
      {"text, a new name", Reception::Text, false, {"PROG"}},
      {"text, an existing name confirmed", Reception::Text, true, {"PROG", ""}},
      {"binary, an existing name confirmed by the same name",
       Reception::Binary,
       true,
       {"PROG", "PROG"}},
  };
  for (const Case& c : cases) {
    ClearFolder();
    for (const std::string& n : NamesIn(other)) std::filesystem::remove(other / n);
    const bool text = c.reception == Reception::Text;
    const std::string saved = text ? "PROG.LIS" : "PROG.BIN";
    if (c.exists) {
      std::ofstream(other / saved) << "older";
    }
    const std::string bytes = text ? "%\nN1\n" + kDc3 : "binary";  // no name from the line
    std::vector<ScenarioStep> steps = {SendWhenOpen(peer1, bytes)};
    for (size_t i = 0; i < c.answers.size(); ++i) {
      const std::string answer = c.answers[i].empty() ? "" : other.string() + "/" + c.answers[i];
      TypeLine(steps, answer, i == 0 ? "#37|" : "#15|");
    }
    steps.push_back(KeyAfter(kEsc, 500));
    RunReception(c.reception, std::move(steps));
    EXPECT_EQ(ReadBytes(other / saved), text ? bytes + "\r\n" : bytes) << c.what;
    EXPECT_EQ(NamesIn(other), std::vector<std::string>{saved}) << c.what << ": no copy left over";
    EXPECT_TRUE(Names().empty()) << c.what << ": the reception file is gone";
    EXPECT_EQ(ScreensWith("#15|") >= 1, c.exists) << c.what;
  }
}

}  // namespace
}  // namespace lirvax::test
