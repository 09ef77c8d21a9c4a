// The journal's records: valid JSON whatever the names hold, nothing written
// while it is off, a journal that cannot be written said once, one whole
// line per record when two processes append to one file at once, and a
// rotated journal followed.
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/append_file.h"
#include "support/temp_folder.h"

namespace lirvax::test {
namespace {

// Runs Python's json module over every line of the file: "ok N" when each
// line is one whole object, else the first line that is not and why. The
// parser is strict: raw control characters and invalid UTF-8 are refused.
std::string PythonCheck(const std::string& path, const std::string& extra = "") {
  const std::string script =
      "import json,sys\n"
      "n=0\n"
      "for i,l in enumerate(open(sys.argv[1],'rb').read().split(b'\\n')[:-1]):\n"
      "  try:\n"
      "    r=json.loads(l.decode('utf-8'))\n"
      "    assert isinstance(r,dict)\n" +
      extra +
      "  except Exception as e:\n"
      "    print('line',i+1,repr(e)); sys.exit(1)\n"
      "  n+=1\n"
      "print('ok',n)\n";
  const std::string scriptPath = path + ".py";
  std::ofstream(scriptPath) << script;
  FILE* pipe = popen(("python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "python3 could not be run";
  std::string out;
  char buffer[256];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class Journal : public ::testing::Test {
 protected:
  TempFolder folder{"lirvax-journal-"};
  std::string path = folder.File("transfers.jsonl");

  void SetUp() override {
    ASSERT_TRUE(folder.Made());
    JournalReset();
    setenv("LIRVAX_JOURNAL", path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LIRVAX_JOURNAL");
    JournalReset();
  }

  static JournalRecord Sample() {
    JournalRecord record;
    record.start = "2026-12-25T21:01:02.808+01:00";
    record.end = "2026-12-25T21:01:03.009+01:00";
    record.operation = "receive";
    record.port = "COM2";
    record.line = "tcp:127.0.0.1:47311";
    record.file = "/tmp/rx/1234.LIS";
    record.bytes = 25;
    record.lines = 3;
    record.result = JournalResult::kDone;
    record.sha256 = "2f685b129ceb2f4d6008f7644452067883c82f18dac4c0be419bc63450d6e2bf";
    record.reception = true;
    record.versionsMoved = {{"1234.LIS", "1234.LI1"}, {"1234.LI9", ""}};
    return record;
  }
};

TEST_F(Journal, RecordLineIsTheDocumentedObject) {
  EXPECT_EQ(
      JournalJson(Sample()),
      "{\"start\":\"2026-12-25T21:01:02.808+01:00\",\"end\":\"2026-12-25T21:01:03.009+01:00\","
      "\"operation\":\"receive\",\"port\":\"COM2\",\"line\":\"tcp:127.0.0.1:47311\","
      "\"file\":\"/tmp/rx/1234.LIS\",\"bytes\":25,\"lines\":3,\"result\":\"done\","
      "\"reason\":\"\",\"sha256\":\"2f685b129ceb2f4d6008f7644452067883c82f18dac4c0be419bc63"
      "450d6e2bf\",\"versions_moved\":[{\"from\":\"1234.LIS\",\"to\":\"1234.LI1\"},"
      "{\"from\":\"1234.LI9\",\"to\":null}]}\n");
  JournalRecord send = Sample();
  send.reception = false;
  send.sha256.clear();
  send.result = JournalResult::kCancelled;
  EXPECT_EQ(JournalJson(send).find("versions_moved"), std::string::npos);
  EXPECT_NE(JournalJson(send).find("\"result\":\"cancelled\""), std::string::npos);
  EXPECT_NE(JournalJson(send).find("\"sha256\":null"), std::string::npos);
}

TEST_F(Journal, AwkwardNamesMakeValidJson) {
  const std::string names[] = {
      "quote\" and \\backslash",
      std::string("tab\tnewline\ncr\rnul") + '\0' + "esc\x1b del\x7f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7",       // well-formed UTF-8
      "cp437 \x82\x8a lone \xc3 end \xed\xa0\x80 \xff",  // not UTF-8, a surrogate
      "/folder with spaces/%1234.LIS",
  };
  for (const std::string& name : names) {
    JournalRecord record = Sample();
    record.file = name;
    record.reason = name;
    record.versionsMoved = {{name, name}};
    ASSERT_EQ(JournalAppend(record), "");
  }
  // Each name comes back as Python reads it: well-formed UTF-8 as it
  // stands, other bytes as the characters of their values.
  const std::string check =
      "    names=[\"quote\\\" and \\\\backslash\",\"tab\\tnewline\\ncr\\rnul\\x00esc\\x1b "
      "del\\x7f\","
      "\"caf\\u00e9 \\u20ac \\U0001f527\",\"cp437 \\x82\\x8a lone \\xc3 end \\xed\\xa0\\x80 "
      "\\xff\","
      "\"/folder with spaces/%1234.LIS\"]\n"
      "    assert r['file']==names[i] and r['reason']==names[i], (r['file'],names[i])\n"
      "    assert r['versions_moved'][0]['to']==names[i]\n";
  EXPECT_EQ(PythonCheck(path, check), "ok 5");
}

TEST_F(Journal, OffByDefault) {
  unsetenv("LIRVAX_JOURNAL");
  EXPECT_FALSE(JournalOn());
  EXPECT_EQ(JournalAppend(Sample()), "");
  setenv("LIRVAX_JOURNAL", "", 1);
  EXPECT_FALSE(JournalOn());
  EXPECT_EQ(JournalAppend(Sample()), "");
  struct stat st {};
  EXPECT_NE(stat(path.c_str(), &st), 0) << "a journal was written while it was off";
  EXPECT_EQ(JournalPathFrom(nullptr), "");
  EXPECT_EQ(JournalPathFrom("/var/log/x"), "/var/log/x");
}

std::vector<std::string> said;
void Collect(const std::string& text) {
  said.push_back(text);
}

TEST_F(Journal, FailureIsSaidOnce) {
  const std::string unwritable = folder.File("no-such-folder/transfers.jsonl");
  setenv("LIRVAX_JOURNAL", unwritable.c_str(), 1);
  // Without a reporter the caller gets the reason once, to show it.
  EXPECT_EQ(JournalAppend(Sample()), "No such file or directory");
  EXPECT_EQ(JournalAppend(Sample()), "");
  EXPECT_EQ(JournalAppend(Sample()), "");
  // With one, it gets the whole text once and the caller nothing.
  JournalReset();
  said.clear();
  JournalSetReporter(Collect);
  EXPECT_EQ(JournalAppend(Sample()), "");
  EXPECT_EQ(JournalAppend(Sample()), "");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], JournalFailureText(unwritable, "No such file or directory"));
  EXPECT_NE(said[0].find(unwritable), std::string::npos);
  // A journal that becomes writable is written again, silently.
  setenv("LIRVAX_JOURNAL", path.c_str(), 1);
  EXPECT_EQ(JournalAppend(Sample()), "");
  EXPECT_EQ(PythonCheck(path), "ok 1");
}

TEST_F(Journal, RotatedJournalIsFollowed) {
  ASSERT_EQ(JournalAppend(Sample()), "");
  ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  ASSERT_EQ(JournalAppend(Sample()), "");
  ASSERT_EQ(JournalAppend(Sample()), "");
  EXPECT_EQ(PythonCheck(path + ".1"), "ok 1");
  EXPECT_EQ(PythonCheck(path), "ok 2");
}

TEST_F(Journal, DigestOfAFileIsSha256sums) {
  const std::string file = folder.File("program.nc");
  std::ofstream(file, std::ios::binary) << "%\nO1234\nG0 X1\n";
  FILE* pipe = popen(("sha256sum " + file).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char expected[65] = {};
  ASSERT_EQ(fread(expected, 1, 64, pipe), 64u);
  pclose(pipe);
  EXPECT_EQ(JournalFileDigest(file), expected);
  EXPECT_EQ(JournalFileDigest(folder.File("gone")), "");
  EXPECT_EQ(JournalFileDigest(folder.path()), "") << "a folder has no digest";
}

// Two processes append 5,000 records of about 1 KB each to one journal at
// the same time: every line is whole and valid, none is lost, and each
// process's records stand in the order it wrote them.
TEST_F(Journal, TwoProcessesAppendWholeLines) {
  constexpr int kRecords = 5000;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      JournalRecord record = Sample();
      record.reason = std::string(800, static_cast<char>('a' + child));
      for (int i = 0; i < kRecords; ++i) {
        record.operation = "p" + std::to_string(child);
        record.bytes = i;
        if (!JournalAppend(record).empty()) _exit(2);
      }
      _exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
  }
  const std::string order =
      "    if i==0: last={'p0':-1,'p1':-1}\n"
      "    assert r['bytes']==last[r['operation']]+1, ('out of order', r['operation'], "
      "r['bytes'])\n"
      "    last[r['operation']]=r['bytes']\n"
      "    assert len(r['reason'])==800\n";
  EXPECT_EQ(PythonCheck(path, order), "ok 10000");
}

}  // namespace
}  // namespace lirvax::test
