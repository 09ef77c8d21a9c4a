// `lirvax compare`: what the line changes is no difference, what someone
// changed is shown in unified-diff form numbered by the files' own lines,
// at most five hunks, and every error ends with status 2 and nothing left
// on disk.
#include "commands/compare_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace lirvax::test {
namespace {

// Takes over a stream the command has just written and closes it, so the caller must not touch it
// afterwards. The rewind is needed twice over: it moves back to the start, and C requires
// repositioning between writing and reading the same stream.
std::string Drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

struct Result {
  // Stays -1 until a run has filled it in.
  int status = -1;
  std::string out;
  std::string err;
};

// Even parity in bit 7, as a 7E1 machine's bytes reach an 8N1 receiver.
std::string With7E1Parity(const std::string& text) {
  // Meant for 7-bit text. '%' is 0x25 with three bits set, so it becomes 0xA5; '0' is 0x30 with
  // two and stays as it is. DC3, 0x13, becomes 0x93, the byte one of the cases below appends by
  // hand.
  std::string out;
  // The unsigned type matters: a negative char would be widened with ones and its bit count would
  // be wrong.
  for (unsigned char c : text)
    out.push_back(static_cast<char>(__builtin_popcount(c) % 2 ? c | 0x80 : c));
  return out;
}

// Runs the command in-process on files written to one folder, while TMPDIR points at a second one
// that must be empty again after each test. Both folders are members, so they outlive TearDown and
// the emptiness check still has a folder to look at.
class CompareCommand : public ::testing::Test {
 protected:
  TempFolder folder{"lirvax-compare-"};
  TempFolder scratch{"lirvax-compare-tmp-"};
  // Empty stands for "TMPDIR was not set", and TearDown then unsets it.
  std::string savedTmpdir;

  void SetUp() override {
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(scratch.Made());
    // Copied before the setenv below, which may invalidate the pointer getenv returned.
    if (const char* t = getenv("TMPDIR")) savedTmpdir = t;
    // The scratch files' folders go here, so that the test sees whether
    // anything is left.
    setenv("TMPDIR", scratch.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedTmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmpdir.c_str(), 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a scratch file was left behind";
  }

  // The temporary stream is closed at the end of its statement, so the bytes are on disk before
  // the command opens the path. Writing a name again replaces the file, which lets the case loops
  // reuse their names. NUL bytes in the string are written too.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The default for path is evaluated at each call. A test passes another value to control where
  // the command looks for diff.
  static Result Run(const std::vector<std::string>& args, const char* path = getenv("PATH")) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Result r;
    CompareCommandHost host;
    host.path = path;
    // The command has to leave both streams open, since Drain reads and closes them after it
    // returns.
    r.status = CompareCommandRun(args, host, out, err);
    r.out = Drain(out);
    r.err = Drain(err);
    return r;
  }
  // Compares sent (under sentName) with received.
  Result Compare(const std::string& sent, const std::string& received,
                 const std::string& sentName = "SENT.NC") {
    // The order of the names counts: the program sent comes first, the file received second.
    return Run({Write(sentName, sent), Write("RECEIVED.LIS", received)});
  }
};

TEST_F(CompareCommand, WhatTheLineChangesIsNoDifference) {
  const std::string program = "%\nO1234\nN10 G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\n";
  struct Case {
    const char* what;
    std::string sent;
    std::string received;
    // The extension matters: the cases that expect comments to be ignored use .CMT or .asc names,
    // the others take this default.
    const char* sentName = "SENT.NC";
  };
  // The noise is put on either side, CR LF once on each, so both files must be normalised and not
  // just the received one. Text after an EOT, or after the line holding a DC3, never leaves the
  // sender, so the extra N40 there is no difference. The case with an embedded NUL gives its
  // length, 48, because the string would otherwise end at that NUL.
  const Case cases[] = {
      {"the same bytes", program, program},
      {"CR LF received", program, "%\r\nO1234\r\nN10 G0 X1 Y2\r\nN20 G1 Z-1 F100\r\nN30 M30\r\n"},
      {"CR LF sent", "%\r\nO1234\r\nN10 G0 X1 Y2\r\nN20 G1 Z-1 F100\r\nN30 M30\r\n", program},
      {"parity, a NUL leader, DC3 and the CR LF the save adds",
       std::string(250, '\0') + With7E1Parity(program) + "\x93\r\n", program},
      {"the '%' framing and blank lines around it", "O1234\nN10 G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30",
       "\n\n%\n%\nO1234\nN10 G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\n%\n\n"},
      {"XON, XOFF and SUB from the machine", program,
       "\x11%\nO1234\nN10 G0 X1 Y2\x13\nN20 G1 Z-1 F100\x12\nN30 M30\n\x14\x1a"},
      {"trailing blanks and TABs on both sides",
       "%\nO1234 \t\nN10 G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\n",
       "%\nO1234\nN10 G0 X1 Y2  \nN20 G1 Z-1 F100\t\nN30 M30\n"},
      {"the sending stops at EOT", program + "\x04" + "N40 G0 X9\n", program},
      {"the sending stops after the line of a DC3",
       "%\nO1234\nN10 G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\x13\nN40\n", program},
      {"a NUL, XON and XOFF in the file, which the machine drops",
       std::string("%\nO1234\nN10 G0\0 X1 Y2\nN20 G1 Z-1 F100\x11\nN30 M30\x14\n", 48), program},
      {"CR and SUB dropped by the sending",
       "%\nO12\r34\nN10 G0 X1 Y2\x1a\nN20 G1 Z-1 F100\nN30 M30\n", program},
      {"bytes 0x80 and up as the sending's spaces",
       "%\nO1234\nN10\x81G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\n",
       "%\nO1234\nN10  G0 X1 Y2\nN20 G1 Z-1 F100\nN30 M30\n"},
      {"a UTF-8 file's letters without accents", "%\nO1234 (\xc3\xa9t\xc3\xa9)\nN10\n",
       "%\nO1234 (ete)\nN10\n"},
      {"comments a .CMT file is sent without",
       "%\nO1234 ; the part\n(: setup note)N10 G0 X1 Y2\n/* a block\ncomment */\nN20 G1 Z-1 "
       "F100\nN30 M30\n",
       program, "PART.CMT"},
      {"a file the sending would refuse (a line of 300 characters) is read as received",
       "%\nO1234\nN10 " + std::string(300, 'X') + "\n",
       "%\r\nO1234\r\nN10 " + std::string(300, 'X') + "\r\n\x13"},
      {"comments of a .ASC file", "%\nO1234\nN10 G0 X1 Y2 ;rapid\nN20 G1 Z-1 F100\nN30 M30 ; end\n",
       program, "part.asc"},
  };
  for (const Case& c : cases) {
    const Result r = Compare(c.sent, c.received, c.sentName);
    // The output goes into the failure message because it holds the diff the command believed it
    // saw.
    EXPECT_EQ(r.status, kCompareMatch) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

TEST_F(CompareCommand, RealChangesAreShownNumberedByTheFilesOwnLines) {
  struct Case {
    const char* what;
    std::string sent;
    std::string received;
    // Compared whole, so a stray CR or DC3 printed in a hunk line would fail the case.
    std::string hunks;  // the output after the two label lines
    const char* sentName = "SENT.NC";
  };
  const Case cases[] = {
      {"a feed changed at the machine", "%\nO1\nN10 G0 X1\nN20 G1 F100\nN30 M30\n",
       "%\r\nO1\r\nN10 G0 X1\r\nN20 G1 F150\r\nN30 M30\r\n\x13",
       "@@ -2,4 +2,4 @@\n O1\n N10 G0 X1\n-N20 G1 F100\n+N20 G1 F150\n N30 M30\n"},
      {"a line added after a leader: each side keeps its numbers", "%\nO1\nN10 G0 X1\nN30 M30\n",
       std::string(40, '\0') + "\n\n\n%\nO1\nN10 G0 X1\nN20 G4 P2\nN30 M30\n",
       "@@ -2,3 +5,4 @@\n O1\n N10 G0 X1\n+N20 G4 P2\n N30 M30\n"},
      {"a line removed", "%\nO1\nN10 G0 X1\nN20 G1 X2\nN30 M30\n", "%\nO1\nN10 G0 X1\nN30 M30\n",
       "@@ -2,4 +2,3 @@\n O1\n N10 G0 X1\n-N20 G1 X2\n N30 M30\n"},
      {"a change under comment lines the sending leaves out: the hunk spans them",
       "%\nO1\n; setup\n; more\nN10 G0 X1\nN20 G1 X2\n", "%\nO1\nN10 G0 X1\nN20 G1 X3\n",
       "@@ -2,5 +2,3 @@\n O1\n N10 G0 X1\n-N20 G1 X2\n+N20 G1 X3\n", "P.CMT"},
  };
  for (const Case& c : cases) {
    // Written here and not through Compare, because the two label lines repeat the paths.
    const std::string sent = Write(c.sentName, c.sent);
    const std::string received = Write("RECEIVED.LIS", c.received);
    const Result r = Run({sent, received});
    EXPECT_EQ(r.status, kCompareDiffer) << c.what << r.err;
    EXPECT_EQ(r.out, "--- " + sent + "\n+++ " + received + "\n" + c.hunks) << c.what;
  }
}

TEST_F(CompareCommand, AtMostFiveHunksThenAWord) {
  std::string sent = "%\n", received = "%\n";
  for (int i = 1; i <= 100; ++i) {
    sent += "N" + std::to_string(i) + " G1 X" + std::to_string(i) + "\n";
    received += "N" + std::to_string(i) + " G1 X" + std::to_string(i % 10 == 0 ? -i : i) + "\n";
  }
  const Result r = Compare(sent, received);
  EXPECT_EQ(r.status, kCompareDiffer);
  size_t hunks = 0;
  // The leading newline keeps the match to line starts; the first hunk has one too, as the label
  // lines precede it.
  for (size_t at = r.out.find("\n@@ "); at != std::string::npos; at = r.out.find("\n@@ ", at + 1))
    ++hunks;
  EXPECT_EQ(hunks, 5u) << r.out;
  // N50 is the fifth change and the last one shown; N60 would be the sixth.
  EXPECT_NE(r.out.find("+N50 G1 X-50\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("N60 G1 X-60"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n... more differences follow\n")) << r.out;
  // The first hunk's numbers are the files' own: "%" is line 1.
  EXPECT_NE(r.out.find("@@ -8,7 +8,7 @@\n"), std::string::npos) << r.out;
}

TEST_F(CompareCommand, QuietGivesOnlyTheStatus) {
  const std::string sent = Write("A.NC", "%\nN1 X1\n");
  const std::string same = Write("B.LIS", "%\r\nN1 X1\r\n");
  const std::string other = Write("C.LIS", "%\r\nN1 X2\r\n");
  // The option is tried before the names and, below, after them.
  Result r = Run({"--quiet", sent, same});
  EXPECT_EQ(r.status, kCompareMatch);
  EXPECT_EQ(r.out + r.err, "");
  r = Run({sent, other, "--quiet"});
  EXPECT_EQ(r.status, kCompareDiffer);
  EXPECT_EQ(r.out + r.err, "");
  r = Run({sent, same});
  EXPECT_EQ(r.status, kCompareMatch);
  // One line is counted although each file has two: the '%' is framing.
  EXPECT_EQ(r.out, same + " is the program " + sent + " as sent (1 line compared)\n");
}

TEST_F(CompareCommand, ErrorsEndWithStatus2AndOneMessage) {
  const std::string sent = Write("A.NC", "%\nN1 X1\n");
  const std::string missing = folder.File("missing.LIS");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  // Wrong arguments are answered with the usage text after the message, file errors with the
  // message alone.
  const Case cases[] = {
      {"no sent file",
       {missing, sent},
       "lirvax compare: " + missing + ": No such file or directory\n"},
      {"no received file",
       {sent, missing},
       "lirvax compare: " + missing + ": No such file or directory\n"},
      {"a folder",
       {sent, folder.path()},
       "lirvax compare: " + folder.path() + ": Is a directory\n"},
      {"one name",
       {sent},
       "lirvax compare: two files are needed\n" + std::string(kCompareCommandUsage)},
      {"three names",
       {sent, sent, sent},
       "lirvax compare: only two files are compared\n" + std::string(kCompareCommandUsage)},
      {"an unknown option",
       {"--fast", sent, sent},
       "lirvax compare: unknown option --fast\n" + std::string(kCompareCommandUsage)},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, kCompareError) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
  // No diff to show the differences with.
  const Result r = Run({sent, sent}, scratch.path().c_str());
  // The scratch folder given as PATH holds no diff. The same file is named twice, so a diff that
  // cannot be found is an error even where there is nothing to show.
  EXPECT_EQ(r.status, kCompareError);
  EXPECT_EQ(r.err, "lirvax compare: diff was not found on PATH; it shows the differences\n");
}

// RECEIVED as a named pipe whose writer comes after the command started
// (another program copying the punched tape in): it is read once the
// writer is there, not taken for an empty program.
TEST_F(CompareCommand, ANamedPipeIsReadFromItsWriter) {
  const std::string sent = Write("A.NC", "%\nN1 X1\nN2 X2\n");
  const std::string fifo = folder.File("RECEIVED.FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child leaves through _exit, so it runs neither the rest of the test nor the destructors
  // that would remove the parent's folders.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0) << "fork";
  if (writer == 0) {
    alarm(3);  // no reader ever coming: the writer gives up
    // Gives the command time to reach the pipe before any writer exists.
    usleep(200'000);
    // Blocks until a reader opens the pipe; the alarm ends this wait by killing the child, which
    // the WIFEXITED check then reports.
    const int fd = open(fifo.c_str(), O_WRONLY);
    static constexpr char kPunched[] = "%\r\nN1 X1\r\nN2 X2\r\n\x13";
    // The size less one leaves out the literal's closing NUL.
    const bool wrote = fd >= 0 && write(fd, kPunched, sizeof kPunched - 1) == sizeof kPunched - 1;
    _exit(wrote ? 0 : 1);
  }
  // Must come before waitpid: the writer cannot finish until the command reads.
  const Result r = Run({sent, fifo});
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(r.status, kCompareMatch) << r.out << r.err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer found no reader";
}

// A verdict whose words never reached their reader is no verdict: a full
// disk or a closed pipe under the output ends with status 2 and says so.
TEST_F(CompareCommand, OutputThatCannotBeWrittenIsAnError) {
  const std::string sent = Write("A.NC", "%\nN1 X1\n");
  const std::string same = Write("B.LIS", "%\r\nN1 X1\r\n");
  const std::string other = Write("C.LIS", "%\r\nN1 X2\r\n");
  for (const std::string& received : {same, other}) {
    // Every write to /dev/full fails with ENOSPC. So short an output may sit in the stdio buffer,
    // so the failure can show up only when the command flushes, which it must do before settling
    // its status.
    std::FILE* out = std::fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    std::FILE* err = std::tmpfile();
    CompareCommandHost host;
    host.path = getenv("PATH");
    const int status = CompareCommandRun({sent, received}, host, out, err);
    (void)std::fclose(out);
    const std::string said = Drain(err);
    EXPECT_EQ(status, kCompareError) << received;
    EXPECT_EQ(said, "lirvax compare: the output cannot be written: No space left on device\n")
        << received;
  }
}

// The command killed while it normalises two large files leaves nothing
// under TMPDIR: its scratch files never had a name there to leave.
TEST_F(CompareCommand, AKilledCompareLeavesNothingBehind) {
  std::string big;
  // About 40 MB, so that the command is still at work at the latest kill, 60 ms after the fork.
  for (int i = 0; big.size() < 40'000'000; ++i) big += "N" + std::to_string(i) + " G1 X1.5 Y2.5\n";
  const std::string sent = Write("BIG.NC", big);
  const std::string received = Write("BIG.LIS", big);
  for (const int afterMs : {10, 30, 60}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string program = std::string(LIRVAX_BINARY_DIR) + "/lirvax";
      // Runs the built program as a process of its own, which inherits TMPDIR and so uses the
      // watched folder.
      execl(program.c_str(), "lirvax", "compare", "--quiet", sent.c_str(), received.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(afterMs * 1000);
    // If the child has already ended, it stays a zombie until waitpid, so the signal cannot hit
    // another process; the WIFSIGNALED check then fails.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the compare ended before it was killed: " << afterMs;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "left after a kill at " << afterMs;
  }
}

TEST_F(CompareCommand, NamesThatLookLikeOptionsAfterTwoDashes) {
  const std::filesystem::path before = std::filesystem::current_path();
  // The names must start with a dash as the command sees them, so they are given relative to the
  // folder.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  Write("-q", "%\nN1 X1\n");
  Write("--label", "%\nN1 X2\n");
  const Result r = Run({"--", "-q", "--label"});
  EXPECT_EQ(r.status, kCompareDiffer) << r.err;
  // diff has options of these names as well, so they must reach it as files. A count of 1 is left
  // out of the hunk header.
  EXPECT_EQ(r.out, "--- -q\n+++ --label\n@@ -2 +2 @@\n-N1 X1\n+N1 X2\n");
  // The working directory belongs to the whole process, so it is put back before the folder is
  // removed.
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace lirvax::test
