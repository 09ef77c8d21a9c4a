// The restart of a program file and the stream it sends, on real files.
#include "transfer/restart_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_folder.h"

namespace lirvax {
namespace {

// A file that cannot be opened reads as an empty string, so callers that need real content check
// the size themselves.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file; the stream closes on return, so the code under test finds every byte on
// disk.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class RestartFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    // The open mode outlives the fixture, so TearDown sets it back to ReadWrite for whatever runs
    // next.
    DosSetOpenMode(OpenMode::ReadOnly);
  }
  void TearDown() override { DosSetOpenMode(OpenMode::ReadWrite); }
  test::TempFolder folder_{"lirvax-restart-"};
};

// A program larger than the pieces it is read in: the stream written is
// the head and then exactly the program's bytes from the restart line.
TEST_F(RestartFile, TheStreamIsTheHeadAndTheProgramFromTheLine) {
  const std::string program =
      ReadAll(std::string(LIRVAX_SOURCE_DIR) + "/tests/gcode/data/communicator.nc");
  // Stops here if the data file was not found, since ReadAll would then give "" and the
  // comparisons below would mean nothing.
  ASSERT_GT(program.size(), 200000u);
  const std::string source = folder_.File("COMM.NC");
  WriteAll(source, program);
  GcodeRestart restart;
  ASSERT_EQ(RestartOfFile(TextView(source), GcodeRestartPoint{false, 5000}, {}, restart), kDosOk);
  ASSERT_TRUE(restart.found);
  // The same restart worked out from the bytes in memory is the reference for the one read from
  // disk.
  const GcodeRestart inMemory = GcodeRestartAt(program, GcodeRestartPoint{false, 5000});
  EXPECT_EQ(GcodeRestartHead(restart), GcodeRestartHead(inMemory));
  EXPECT_EQ(restart.offset, inMemory.offset);
  EXPECT_EQ(restart.lines, inMemory.lines);
  const std::string stream = folder_.File("STREAM.NC");
  ASSERT_EQ(WriteRestartStream(TextView(source), restart, TextView(stream)), kDosOk);
  EXPECT_EQ(ReadAll(stream), GcodeRestartHead(restart) + program.substr(restart.offset));
  // A fixed text pins the line itself: the checks above would also pass if both restarts agreed on
  // a wrong one. The 38 characters include the CR, which must survive.
  EXPECT_EQ(ReadAll(stream).substr(GcodeRestartHead(restart).size(), 38),
            "G3 X-0.2588 Y33.9369 I1.3896 J-0.7675\r");
}

TEST_F(RestartFile, AMissingProgramOrOneShorterThanItWasGivesTheError) {
  GcodeRestart restart;
  EXPECT_EQ(
      RestartOfFile(TextView(folder_.File("NONE.NC")), GcodeRestartPoint{false, 1}, {}, restart),
      kDosFileNotFound);
  const std::string source = folder_.File("A.NC");
  WriteAll(source, "G0 Z5\nG1 X1 F9\nX2\nX3\n");
  ASSERT_EQ(RestartOfFile(TextView(source), GcodeRestartPoint{false, 4}, {}, restart), kDosOk);
  // The restart was worked out on 21 bytes; now only the first 6 remain.
  WriteAll(source, "G0 Z5\n");
  const std::string stream = folder_.File("STREAM.NC");
  EXPECT_EQ(WriteRestartStream(TextView(source), restart, TextView(stream)), kDosReadError);
  // Opening for reading creates nothing, so a failed open shows that no partial stream was left
  // behind.
  std::ifstream gone(stream);
  EXPECT_FALSE(gone.good());
}

}  // namespace
}  // namespace lirvax
