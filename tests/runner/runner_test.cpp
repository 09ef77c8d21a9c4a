// Running child programs: real interpreters and scripts in a temporary
// folder, the environment they are given, and menu entry 8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/terminal/screen.h"
#include "runner/environment.h"
#include "runner/program_runner.h"
#include "session/services.h"
#include "session/settings.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Shared by the whole file: Record appends here during a run, so SetUp empties it, and a test that
// checks two runs clears it in between.
std::vector<std::pair<int, int>> notified;
// Stores each notification as an (action, value) pair. For action 1 any positive value becomes 1,
// so the tests check that it is above zero without fixing the amount; other values are kept as
// they are.
void Record(uint8_t action, uint16_t value) {
  notified.emplace_back(action, action == 1 ? (value > 0 ? 1 : 0) : value);
}

class RunnerTest
    : public test::MachineTest<test::kHostPart | test::kToolkitPart | test::kMessagesPart> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    // Only variables that are set get saved. A name missing from saved_ tells TearDown that it has
    // to stay unset.
    for (const char* name :
         {"COMSPEC", "SHELL", "PROMPT", "PATH", "VISUAL", "EDITOR", "PS1", "PROMPT_COMMAND"}) {
      const char* v = std::getenv(name);
      if (v) saved_[name] = v;
    }
    notified.clear();
  }
  void TearDown() override {
    // All eight are removed before the saved ones return; otherwise a variable that only the test
    // had set would leak into the next test. A test that sets some other name must unset it
    // itself.
    for (const char* name :
         {"COMSPEC", "SHELL", "PROMPT", "PATH", "VISUAL", "EDITOR", "PS1", "PROMPT_COMMAND"})
      unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    EnvironmentReset();
    MachineTest::TearDown();
  }
  // An interpreter that records its arguments and its environment.
  std::string Recorder(const std::string& name) {
    std::string path = dir_ + "/" + name;
    // printf repeats its format for each argument, so "-c" and "EDIT2 X.LIS" are recorded as
    // "-c|EDIT2 X.LIS|", and a call without arguments still leaves a single "|". env -0 ends
    // entries with NUL, which keeps values containing line breaks whole.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s|' \"$@\" > '" << dir_ << "/args'\n"
                        << "env -0 > '" << dir_ << "/env'\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string Args() { return ReadText(dir_ + "/args"); }
  // The child's variable, or "(unset)".
  std::string ChildVar(const std::string& name) {
    // Walks the NUL-separated entries and compares the name together with its "=", so a longer
    // name with the same beginning does not match. A variable that is set but empty gives "", not
    // "(unset)".
    std::string all = ReadText(dir_ + "/env");
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      std::string entry = all.substr(at, end - at);
      if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
      at = end + 1;
    }
    return "(unset)";
  }
  // Sets the Linux environment and builds the program's own block from it.
  void Environment(std::map<std::string, std::string> vars) {
    // Only adds or overwrites: variables not in vars keep their values from earlier calls. The
    // reset must come before the block is located again, because the block is built once and would
    // otherwise still hold the old values.
    for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    EnvironmentReset();
    (void)LocateOwnEnvironment();
  }
  test::TempFolder folder_{"lirvax-runner-"};
  std::string dir_;
  std::map<std::string, std::string> saved_;
};

TEST_F(RunnerTest, CommandThroughTheInterpreter) {
  Environment({{"COMSPEC", Recorder("cmd")}, {"LIRVAX_OTHER", "kept"}});
  // The whole command line reaches the interpreter as one argument behind -c; splitting it into
  // words is left to the interpreter.
  EXPECT_EQ(RunProgram("EDIT2 X.LIS", true, Record), 0);
  EXPECT_EQ(Args(), "-c|EDIT2 X.LIS|");
  EXPECT_EQ(ChildVar("LIRVAX_OTHER"), "kept");
  EXPECT_EQ(ChildVar("PROMPT"), "(unset)");
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 0}}));
  EXPECT_FALSE(HostTerminalSuspended());
  unsetenv("LIRVAX_OTHER");
}

// The order is COMSPEC, then SHELL, then /bin/sh. After each unsetenv the reset drops the block
// that still holds the removed variable.
TEST_F(RunnerTest, InterpreterChoice) {
  const std::string cmd = Recorder("cmd"), shell = Recorder("othershell");
  Environment({{"COMSPEC", cmd}, {"SHELL", shell}});
  EXPECT_EQ(FindInterpreter().path, cmd);
  unsetenv("COMSPEC");
  EnvironmentReset();
  EXPECT_EQ(FindInterpreter().path, shell);
  unsetenv("SHELL");
  EnvironmentReset();
  EXPECT_EQ(FindInterpreter().path, "/bin/sh");
  EXPECT_TRUE(FindInterpreter().posix);
}

TEST_F(RunnerTest, InteractiveInterpreterWithItsOwnPrompt) {
  Environment({{"COMSPEC", Recorder("cmd")}, {"PROMPT", "$P$G"}});
  // Counted after Environment has built the own block, so a difference at the end can only come
  // from the run itself.
  const size_t before = AllocatedBytes();
  const std::string prompt = "\x1b[7m Frapper EXIT \x1b[0m\r\n  $P$G";
  EXPECT_EQ(RunPromptedShell(TextView(prompt), Record), 0);
  EXPECT_EQ(Args(), "|");  // no parameters at all
  EXPECT_EQ(ChildVar("PROMPT"), prompt);
  EXPECT_EQ(ChildVar("PS1"), "(unset)");  // not a POSIX shell
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {3, 0}}));
  // The program's own environment is the old one again, and Linux's too.
  EXPECT_EQ(EnvValue("PROMPT"), "$P$G");
  EXPECT_STREQ(std::getenv("PROMPT"), "$P$G");
  EXPECT_EQ(AllocatedBytes(), before);
}

// The recorder scripts are identical but for their names, so the file name alone decides the
// treatment. For sh the reminder goes into PS1, with CR LF turned into LF and the trailing blanks
// replaced by "$ ". For bash it is printed by PROMPT_COMMAND, and PS1 stays unset, which also
// shows that the first run left none behind.
TEST_F(RunnerTest, PosixShellsShowTheReminderInTheirOwnPrompt) {
  const std::string prompt = "REMINDER\r\n  ";
  Environment({{"COMSPEC", Recorder("sh")}});
  EXPECT_EQ(RunPromptedShell(TextView(prompt), NoNotify), 0);
  EXPECT_EQ(ChildVar("PS1"), "REMINDER\n$ ");
  EXPECT_EQ(ChildVar("PROMPT"), prompt);
  Environment({{"COMSPEC", Recorder("bash")}});
  EXPECT_EQ(RunPromptedShell(TextView(prompt), NoNotify), 0);
  EXPECT_EQ(ChildVar("PROMPT_COMMAND"), "printf '%s\\n' 'REMINDER'");
  EXPECT_EQ(ChildVar("PS1"), "(unset)");
}

TEST_F(RunnerTest, FailuresAreResultsAndNothingStaysAllocated) {
  Environment({{"COMSPEC", dir_ + "/no-such-interpreter"}});
  EXPECT_EQ(RunProgram("EDIT", true, Record), 2);
  // A failed start still sends the closing {3, 0}, so whoever is notified sees the same sequence
  // as after a good run.
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 0}}));
  notified.clear();
  EXPECT_EQ(RunProgram("", true, Record), 2);
  EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}, {3, 0}}));
  EXPECT_EQ(RunPromptedShell("P", NoNotify), 2);
  EXPECT_FALSE(HostTerminalSuspended());
  // A file that is no program: the start fails with its own error.
  const std::string text = dir_ + "/text";
  std::ofstream(text) << "not a program\n";
  chmod(text.c_str(), 0755);
  Environment({{"COMSPEC", text}});
  EXPECT_EQ(RunProgram("X", true, NoNotify), 11);
  // The heap cannot hold the new environment: -6, nothing left over.
  Environment({{"COMSPEC", Recorder("cmd")}});
  (void)LocateOwnEnvironment();
  const size_t before = AllocatedBytes();
  FailAllocationsFrom(1);
  EXPECT_EQ(RunPromptedShell("P", NoNotify), kRunNoHeapForEnvironment);
  FailAllocationsFrom(0);
  EXPECT_EQ(AllocatedBytes(), before);
}

// A current environment that is not the program's own (-5), or one so full
// that its copy has no room for the new PROMPT (-7): no child starts, and
// no block is left behind.
TEST_F(RunnerTest, NoOwnEnvironmentOrNoRoomForThePromptStartsNothing) {
  const std::string comspec = "COMSPEC=" + Recorder("cmd");
  // A block of the program's own whose list ends in its last byte.
  const uint32_t size = static_cast<uint32_t>((comspec.size() + 1 + 4 + 15) / 16 * 16 + 16);
  // With a COMSPEC entry of 40 characters, size is (40 + 1 + 4 + 15) / 16 * 16 + 16 = 64. The
  // filler gets 64 - 1 - 41 - 1 - 2 = 19 x's and takes 22 bytes with "F=" and its NUL. The entries
  // then end at 41 + 22 = 63, leaving one byte for the NUL that closes the list. The extra 16 in
  // size keep the filler's length from going below zero.
  EnvBlock full = AllocateEnvironment(size);
  ASSERT_NE(full.Segment, nullptr);
  const std::string filler = "F=" + std::string(size - 1 - (comspec.size() + 1) - 1 - 2, 'x');
  std::memcpy(full.Segment, comspec.c_str(), comspec.size() + 1);
  std::memcpy(full.Segment + comspec.size() + 1, filler.c_str(), filler.size() + 1);
  ASSERT_EQ(EnvironmentUsedLength(full), size - 1);
  // A block whose header names no owner: not the program's.
  alignas(16) uint8_t foreign[16 + 64] = {};
  std::memcpy(foreign + 16, comspec.c_str(), comspec.size() < 63 ? comspec.size() : 63);
  const struct Case {
    const char* what;
    EnvBlock block;
    int16_t result;
  } cases[] = {
      {"full", full, kRunPromptDoesNotFit},
      {"foreign", EnvBlock{foreign + 16, 64, nullptr}, kRunNoOwnEnvironment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallEnvironment(c.block);
    const size_t before = AllocatedBytes();
    EXPECT_EQ(RunPromptedShell("REMINDER>", Record), c.result);
    EXPECT_EQ(AllocatedBytes(), before);
    // Both cases are refused before the first notification, unlike a failed start, which does
    // notify.
    EXPECT_TRUE(notified.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/args")) << "a child was started";
  }
  // The foreign block is still installed and lies on this test's stack, so it must stop being the
  // current environment before the test returns.
  EnvironmentReset();
  ReleaseEnvironment(full);
}

TEST_F(RunnerTest, CommandLookup) {
  const std::map<std::string, std::string> programs = {{"nano", "/usr/bin/nano"},
                                                       {"MIXED", "/opt/MIXED"},
                                                       {"vi", "/usr/bin/vi"},
                                                       {"C:\\USR\\BIN\\NANO", "/usr/bin/nano"}};
  // Stands in for the search of the real system, so the results do not depend on what is
  // installed.
  auto find = [&](const std::string& w) {
    auto it = programs.find(w);
    return it == programs.end() ? std::string() : it->second;
  };
  // A word is tried as typed (MIXED) and in lower case (NANO gives nano); an unknown one stays
  // unchanged, and arguments keep their case. EDIT, which the lookup does not find, becomes the
  // visual editor, then the plain editor, then vi. A DOS path is replaced by the quoted host path.
  const struct Case {
    const char* command;
    const char* visual;
    const char* editor;
    const char* result;
  } cases[] = {
      {"NANO", "", "", "nano"},
      {"NANO X.LIS", "", "", "nano X.LIS"},
      {"MIXED", "", "", "MIXED"},
      {"NOPE", "", "", "NOPE"},
      {"EDIT", "code --wait", "emacs", "code --wait"},
      {"EDIT", "", "emacs", "emacs"},
      {"EDIT", "", "", "vi"},
      {"EDIT 1234.LIS", "", "nano", "nano 1234.LIS"},
      {"C:\\USR\\BIN\\NANO", "", "", "'/usr/bin/nano'"},
      {"", "", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveCommand(c.command, find, c.visual, c.editor), c.result) << c.command;
}

TEST_F(RunnerTest, ExternalProgramOfTheSettings) {
  const std::string script = dir_ + "/hello";
  std::ofstream(script) << "#!/bin/sh\necho ran > '" << dir_ << "/ran'\n";
  chmod(script.c_str(), 0755);
  Environment({{"COMSPEC", "/bin/sh"}, {"PATH", dir_ + ":/usr/bin:/bin"}});
  // The capitals are deliberate: the script is called hello and is found only through the
  // lower-case lookup in PATH, which starts with dir_.
  Settings.ExternalProgram = "HELLO";
  ConsoleWrite("menu text");
  RunExternalProgram();
  EXPECT_EQ(ReadText(dir_ + "/ran"), "ran\n");
  // 25 empty rows: the menu text written before the run is gone afterwards.
  EXPECT_EQ(ScreenDumpText(), std::string(25, '\n'));
  EXPECT_EQ(Screen().cursorShape, kCursorHidden);
  EXPECT_FALSE(HostTerminalSuspended());
  // A missing interpreter: nothing runs, and the entry still returns.
  Environment({{"COMSPEC", dir_ + "/missing"}});
  RunExternalProgram();
  EXPECT_FALSE(HostTerminalSuspended());
}

}  // namespace
}  // namespace lirvax
