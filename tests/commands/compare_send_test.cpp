// What the text sending puts on the line compares equal to the file it
// sent: three programs sent by SendOneAsciiFile to a recording peer, the
// raw wire (parity bits, LFs without CR, the DC3 end mark) kept as the
// received file. One byte changed on the wire is found on its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/compare_command.h"
#include "transfer/send_ascii.h"
#include "transfer/transfer_fixture.h"

namespace lirvax::test {
namespace {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

class CompareSend : public TransferTest {
 protected:
  // Sends the file and keeps the wire as it came, parity bits included.
  std::string SendAndRecord(const std::string& path) {
    peer1.sent.clear();
    SendRunState run;
    EXPECT_TRUE(SendOneAsciiFile(TextView(path), false, run));
    RunFor(5);
    return std::string(peer1.sent.begin(), peer1.sent.end());
  }
  int Compare(const std::string& sent, const std::string& received, std::string& out) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    CompareCommandHost host;
    host.path = getenv("PATH");
    const int status = CompareCommandRun({sent, received}, host, o, e);
    out = Drain(o) + Drain(e);
    return status;
  }
};

TEST_F(CompareSend, TheWireOfASendingComparesEqualToItsFile) {
  const struct {
    const char* source;
    const char* sentAs;
  } programs[] = {
      {"comments.gcode", "COMMENTS.CMT"},  // sent without its comments
      {"communicator.nc", "COMMUNICATOR.NC"},
      {"lathe_pawn.ngc", "LATHE_PAWN.NGC"},
  };
  for (const auto& p : programs) {
    const std::string path = (folder / p.sentAs).string();
    std::filesystem::copy_file(std::string(LIRVAX_SOURCE_DIR) + "/tests/transfer/data/" + p.source,
                               path);
    const std::string wire = SendAndRecord(path);
    ASSERT_GT(wire.size(), 50u) << p.source;
    ASSERT_EQ(wire.back() & 0x7F, 0x13) << p.source << ": the end mark";
    const std::string received = WriteFile("RECORD.LIS", wire);
    std::string out;
    EXPECT_EQ(Compare(path, received, out), kCompareMatch) << p.source << "\n" << out;
  }
}

TEST_F(CompareSend, OneChangedByteIsFoundOnItsLine) {
  const std::string path = (folder / "LATHE_PAWN.NGC").string();
  std::filesystem::copy_file(std::string(LIRVAX_SOURCE_DIR) + "/tests/transfer/data/lathe_pawn.ngc",
                             path);
  std::string wire = SendAndRecord(path);
  // The first digit after the middle of the wire becomes another digit,
  // its parity bit kept right.
  size_t at = wire.size() / 2;
  while ((wire[at] & 0x7F) < '0' || (wire[at] & 0x7F) > '8') ++at;
  const char changed = static_cast<char>((wire[at] & 0x7F) + 1);
  wire[at] = static_cast<char>(
      __builtin_popcount(static_cast<unsigned char>(changed)) % 2 ? changed | 0x80 : changed);
  int line = 1;
  for (size_t i = 0; i < at; ++i) line += (wire[i] & 0x7F) == '\n';
  const std::string received = WriteFile("RECORD.LIS", wire);
  std::string out;
  ASSERT_EQ(Compare(path, received, out), kCompareDiffer) << out;
  // The file's line, the line as it came, and a hunk that starts three
  // lines before it in both files.
  std::istringstream lines(ReadFileBytes(path));
  std::string original;
  for (int i = 0; i < line; ++i) std::getline(lines, original);
  const std::string start = std::to_string(line - 3);
  EXPECT_NE(out.find("\n@@ -" + start + ",7 +" + start + ",7 @@\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n-" + original + "\n"), std::string::npos) << original << "\n" << out;
  const size_t plus = out.find("\n+", out.find("\n+++") + 1);
  ASSERT_NE(plus, std::string::npos) << out;
  const std::string shown = out.substr(plus + 2, out.find('\n', plus + 2) - plus - 2);
  EXPECT_NE(shown, original);
  EXPECT_EQ(shown.size(), original.size()) << shown;
  EXPECT_NE(shown.find(changed), std::string::npos) << shown;
}

}  // namespace
}  // namespace lirvax::test
