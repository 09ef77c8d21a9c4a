// The ExePatcher on real files in a temporary folder.
#include "config/exe_patcher.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session/services.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

// A missing file gives an empty vector and no error, which is why the tests check the size of a
// program they copy.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates the file in place, so an existing file keeps its inode, owner and mode. Linux refuses
// this while the file is being executed.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes that never hold the pattern by chance.
std::vector<uint8_t> Filler(size_t n) {
  std::vector<uint8_t> out(n);
  // The letters run from a to w, without the capitals, digits and sign of the pattern. As 23 does
  // not divide the buffer sizes, blocks differ too: offset 0 holds a and offset 4096 holds c, so
  // misplaced bytes show up.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>('a' + i % 23);
  return out;
}

// Compares the year and the day of the year in local time, the clock by which the patcher's date
// of today is judged.
bool SameDay(const std::tm& day, time_t moment) {
  std::tm other{};
  localtime_r(&moment, &other);
  return day.tm_year == other.tm_year && day.tm_yday == other.tm_yday;
}

// The length of 15 is built into the tests as the offset just behind the pattern, as the 14 bytes
// of overlap, and in 4081, which is 4096 less 15.
const std::vector<uint8_t> kPattern = {'P', 'A', 'T', 'T', 'E', 'R', 'N', '#',
                                       '1', '5', 'B', 'Y', 'T', 'E', 'S'};

// Every test gets its own folder and a path for one file in it, which MakeFile creates. The count
// of allocated bytes is taken before the test and compared after it.
class PatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.path();
    path_ = dir_ + "/file.bin";
    allocatedBefore_ = AllocatedBytes();
  }
  // Runs after the locals of the test body are destroyed, so a patcher that went out of scope must
  // have given back its buffer, also after a failed open or write.
  void TearDown() override { EXPECT_EQ(AllocatedBytes(), allocatedBefore_); }
  // A file of size bytes with the pattern at each of the offsets.
  void MakeFile(size_t size, std::vector<size_t> at) {
    std::vector<uint8_t> bytes = Filler(size);
    // Each offset plus 15 must stay within size, as the copy does not check it.
    for (size_t a : at) std::copy(kPattern.begin(), kPattern.end(), bytes.begin() + a);
    WriteAll(path_, bytes);
  }
  // Opens the file anew for each search. found becomes -1 when the pattern is absent, and that
  // must not count as an error. If the file cannot be opened found is left alone, so callers start
  // it at -1.
  bool Find(uint16_t buffer, int64_t& found, int64_t skip = 0) {
    auto p = ExePatcher::Open(TextView(path_), KeepStamp, buffer);
    EXPECT_TRUE(p) << OpenError;
    if (!p) return false;
    bool ok = p->FindFromEnd(kPattern.data(), static_cast<uint16_t>(kPattern.size()), skip);
    found = ok ? p->FoundPosition() : -1;
    EXPECT_EQ(p->Error, 0);
    return ok;
  }
  test::TempFolder folder_{"lirvax-patcher-"};
  std::string dir_, path_;
  size_t allocatedBefore_ = 0;
};

TEST_F(PatcherTest, BufferBelow512IsRefusedWithoutOpening) {
  MakeFile(1000, {});
  // OpenError is shared by all opens. Clearing it shows that the 8 comes from this call; the
  // successful open below must set it back to 0.
  OpenError = 0;
  EXPECT_FALSE(ExePatcher::Open(TextView(path_), KeepStamp, 511));
  EXPECT_EQ(OpenError, 8);
  EXPECT_TRUE(ExePatcher::Open(TextView(path_), KeepStamp, 512));
  EXPECT_EQ(OpenError, 0);
  // A missing file in an existing folder gives 2, a missing folder gives 3, as the DOS error codes
  // do.
  EXPECT_FALSE(ExePatcher::Open(TextView(dir_ + "/missing"), KeepStamp, 512));
  EXPECT_EQ(OpenError, 2);
  EXPECT_FALSE(ExePatcher::Open(TextView(dir_ + "/no/missing"), KeepStamp, 512));
  EXPECT_EQ(OpenError, 3);
  // Makes the buffer's allocation fail, which must be reported with the same 8 as a buffer that is
  // too small. The setting outlives the call, so it is put back to 0 before the test ends.
  FailAllocationsFrom(4096);
  EXPECT_FALSE(ExePatcher::Open(TextView(path_), KeepStamp, 4096));
  EXPECT_EQ(OpenError, 8);
  FailAllocationsFrom(0);
}

TEST_F(PatcherTest, SearchCases) {
  // With 20000 bytes and a buffer of 4096 the first window starts at 15904. A pattern at 15897 has
  // 7 bytes before that border and 8 behind it, so it is found only if neighbouring windows
  // overlap. Of two patterns the later wins, because the search starts at the end.
  const struct Case {
    const char* what;
    size_t size;
    std::vector<size_t> at;
    bool found;
    int64_t position;
  } cases[] = {
      {"shorter than the buffer", 300, {100}, true, 100},
      {"in the last bytes", 20000, {20000 - 15}, true, 20000 - 15},
      {"at the very start", 20000, {0}, true, 0},
      {"straddling the first two windows", 20000, {20000 - 4096 - 7}, true, 20000 - 4096 - 7},
      {"straddling deeper windows",
       20000,
       {20000 - 4096 - 4081 - 5},
       true,
       20000 - 4096 - 4081 - 5},
      {"twice, 10000 apart: the later", 30000, {5000, 15000}, true, 15000},
      {"absent", 20000, {}, false, -1},
      {"absent, short file", 10, {}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile(c.size, c.at);
    int64_t found = -1;
    EXPECT_EQ(Find(4096, found), c.found);
    EXPECT_EQ(found, c.position);
  }
  // Every border position between the first and second window.
  for (size_t back = 4096 - 14; back <= 4096 + 14; ++back) {
    // The window border is at 4904. The loop runs from a pattern at 4918, wholly inside the last
    // window, to one at 4890, which has only its final byte there.
    MakeFile(9000, {9000 - back});
    int64_t found = -1;
    EXPECT_TRUE(Find(4096, found)) << back;
    EXPECT_EQ(found, static_cast<int64_t>(9000 - back));
  }
  // With bytes skipped at the end, a pattern inside them is not seen.
  MakeFile(20000, {20000 - 15});
  int64_t found = -1;
  // Skipping 10 bytes ends the search at 19990. The pattern covers 19985 to 19999, so only its
  // first 5 bytes remain in view.
  EXPECT_FALSE(Find(512, found, 10));
}

TEST_F(PatcherTest, WriteKeepsTheStampAndEveryOtherByte) {
  MakeFile(20000, {12345});
  // The first entry is the access time and the second the write time. They differ, so restoring
  // the wrong one would fail the checks, and the odd nanoseconds show whether the fraction of a
  // second survives.
  struct timespec times[2] = {{1000000000, 123456789}, {946684800, 500000000}};  // 2000-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  std::vector<uint8_t> before = ReadAll(path_);
  {
    auto p = ExePatcher::Open(TextView(path_), KeepStamp, 4096);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->FindFromEnd(kPattern.data(), 15, 0));
    const uint8_t data[] = {'N', 'E', 'W'};
    // Writes directly behind the pattern, at 12345 + 15 = 12360, which is where the expected bytes
    // are changed below.
    p->WriteAt(p->FoundPosition() + 15, data, 3);
    EXPECT_EQ(p->TakeError(), 0);
    p->Close();
    EXPECT_EQ(p->Error, 0);
  }
  std::vector<uint8_t> after = ReadAll(path_);
  before[12360] = 'N';
  before[12361] = 'E';
  before[12362] = 'W';
  EXPECT_EQ(after, before);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST_F(PatcherTest, StampNowLeavesTheWriteTime) {
  MakeFile(1000, {});
  struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  auto p = ExePatcher::Open(TextView(path_), StampNow, 512);
  ASSERT_TRUE(p);
  const uint8_t data[] = {'x'};
  p->WriteAt(10, data, 1);
  p->Close();
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Any moment more than a day after the old stamp will do, so the test does not depend on the
  // exact clock.
  EXPECT_GT(st.st_mtim.tv_sec, 946684800 + 86400);
}

// Close with StampToday gives the file today's date at its old time of
// day; a mode outside the three leaves the stamp to the system.
TEST_F(PatcherTest, CloseStampsByItsMode) {
  const struct Case {
    uint8_t mode;
    bool today;
  } cases[] = {{StampToday, true}, {7, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MakeFile(1000, {});
    std::tm old{};
    old.tm_year = 100;  // 2000-01-01 09:08:06 local time
    old.tm_mday = 1;
    old.tm_hour = 9;
    old.tm_min = 8;
    old.tm_sec = 6;
    // Lets mktime work out whether daylight saving applies. A fixed value could move the hour away
    // from 9 in some time zones.
    old.tm_isdst = -1;
    const time_t was = mktime(&old);
    struct timespec times[2] = {{was, 0}, {was, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
    // This moment and the one after the close enclose the write, so a stamp left to the system
    // must lie between them.
    const time_t before = time(nullptr);
    {
      auto p = ExePatcher::Open(TextView(path_), c.mode, 512);
      ASSERT_TRUE(p);
      const uint8_t data[] = {'x'};
      p->WriteAt(10, data, 1);
      EXPECT_EQ(p->TakeError(), 0);
      p->Close();
      EXPECT_EQ(p->Error, 0);
    }
    const time_t after = time(nullptr);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    if (c.today) {
      std::tm now{};
      localtime_r(&st.st_mtim.tv_sec, &now);
      EXPECT_EQ(now.tm_hour, 9);
      EXPECT_EQ(now.tm_min, 8);
      EXPECT_EQ(now.tm_sec, 6);
      EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
      // Today: the date of the moment before or after the close (a test
      // run across midnight sees either).
      EXPECT_TRUE(SameDay(now, before) || SameDay(now, after))
          << now.tm_year + 1900 << "-" << now.tm_mon + 1 << "-" << now.tm_mday;
    } else {
      EXPECT_GE(st.st_mtim.tv_sec, before);
      EXPECT_LE(st.st_mtim.tv_sec, after);
    }
  }
}

TEST_F(PatcherTest, ShortWriteIsError10101Once) {
  MakeFile(1000, {});
  // The file may grow by 5 bytes only: a write of 20 at 995 stores 5.
  struct sigaction ignore {
  }, was{};
  // A write that starts at the size limit raises SIGXFSZ, which ends the process by default. When
  // it is ignored, the write fails with an error instead.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &was);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, since a process may raise that again up to the hard one. It
  // applies to every file the process writes, so it is restored before anything is checked. With
  // 1005 as the limit, a write from 995 has room for 10 of its 20 bytes.
  small.rlim_cur = 1005;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto p = ExePatcher::Open(TextView(path_), KeepStamp, 512);
  ASSERT_TRUE(p);
  std::vector<uint8_t> data(20, 'Z');
  // While an error stands, FoundPosition answers 0. TakeError returns the error once and clears
  // it, and the 77 then shows that the failed write did not move Position.
  p->Position = 77;
  p->WriteAt(995, data.data(), 20);
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &was, nullptr);
  EXPECT_EQ(p->Error, 10101);
  EXPECT_EQ(p->FoundPosition(), 0);
  EXPECT_EQ(p->TakeError(), 10101);
  EXPECT_EQ(p->TakeError(), 0);
  EXPECT_EQ(p->FoundPosition(), 77);
}

// Linux refuses to open a running program for writing: the patcher writes
// a copy and renames it over the file, which keeps its mode and date.
TEST_F(PatcherTest, RunningExecutableIsReplacedWhole) {
  const std::string exe = dir_ + "/sleeper";
  std::vector<uint8_t> program = ReadAll("/bin/sleep");
  ASSERT_GT(program.size(), 1000u);
  // Bytes after the end of the program do not keep it from running. The 100 zeros leave room for
  // the text written behind the pattern.
  std::vector<uint8_t> bytes = program;
  bytes.insert(bytes.end(), kPattern.begin(), kPattern.end());
  bytes.insert(bytes.end(), 100, 0);
  WriteAll(exe, bytes);
  ASSERT_EQ(chmod(exe.c_str(), 0751), 0);
  struct timespec times[2] = {{946684800, 0}, {946684800, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, exe.c_str(), times, 0), 0);
  struct stat was;
  ASSERT_EQ(stat(exe.c_str(), &was), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    // Reached only if the program cannot be started. _exit leaves without running the test
    // framework's cleanup a second time in the child.
    _exit(127);
  }
  // Until the child runs the program, opening it for writing still works.
  for (int i = 0; i < 200; ++i) {
    int fd = open(exe.c_str(), O_WRONLY);
    if (fd < 0 && errno == ETXTBSY) break;
    if (fd >= 0) close(fd);
    usleep(10000);
  }

  // Unchanged bytes: the file stays the very same file.
  {
    auto p = ExePatcher::Open(TextView(exe), KeepStamp, 4096);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->FindFromEnd(kPattern.data(), 15, 0));
    EXPECT_EQ(p->FoundPosition(), static_cast<int64_t>(program.size()));
    // Writes the bytes that are already there. The inode compared below shows that this does not
    // cause a replacement.
    p->WriteAt(p->FoundPosition(), kPattern.data(), 15);
    EXPECT_EQ(p->TakeError(), 0);
  }
  struct stat same;
  ASSERT_EQ(stat(exe.c_str(), &same), 0);
  EXPECT_EQ(same.st_ino, was.st_ino);

  {
    auto p = ExePatcher::Open(TextView(exe), KeepStamp, 4096);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->FindFromEnd(kPattern.data(), 15, 0));
    const uint8_t data[] = {'C', 'H', 'A', 'N', 'G', 'E', 'D'};
    p->WriteAt(p->FoundPosition() + 15, data, 7);
    EXPECT_EQ(p->TakeError(), 0);
    p->Close();
    EXPECT_EQ(p->Error, 0);
  }
  struct stat now;
  ASSERT_EQ(stat(exe.c_str(), &now), 0);
  // A new inode shows that another file was renamed over the old one, so mode, owner, group and
  // write time had to be carried over explicitly.
  EXPECT_NE(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_mode, was.st_mode);
  EXPECT_EQ(now.st_uid, was.st_uid);
  EXPECT_EQ(now.st_gid, was.st_gid);
  EXPECT_EQ(now.st_mtim.tv_sec, 946684800);
  EXPECT_EQ(now.st_mtim.tv_nsec, 250000000);
  std::vector<uint8_t> want = bytes;
  // The end less 1 leaves out the terminating zero of the literal. Size less 100 is the first byte
  // behind the pattern.
  std::copy(std::begin("CHANGED"), std::end("CHANGED") - 1, want.begin() + bytes.size() - 100);
  EXPECT_EQ(ReadAll(exe), want);
  // No copy is left beside it, and the running program goes on.
  std::string listing = dir_ + "/.sleeper.save-";
  EXPECT_EQ(std::system(("ls -a '" + dir_ + "' | grep -q save-").c_str()) == 0, false) << listing;
  // With WNOHANG, 0 means that the child is still running: the kernel keeps the replaced file's
  // content for it until it ends.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Saving into a running executable by a user who is not root: the copy is
// made by that user, who may give it the file's group only when a member of
// it. A child process drops to such a user and saves; the table says who
// owns the file and the folder.
TEST_F(PatcherTest, RunningExecutableSavedByItsOwnerWhoIsNoMemberOfItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users";
  // The numbers need no accounts on the machine, since chown, setgid and setuid take any id from
  // root.
  constexpr uid_t kUser = 42421;
  constexpr gid_t kUserGroup = 42422, kOtherGroup = 42423;
  // In the first case 02775 loses the set-group-ID bit 02000 and the group's write bit 020, which
  // leaves 0755. Otherwise the new group would receive rights meant for the old one.
  const struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool saved;
    gid_t groupAfter;
    mode_t modeAfter;
  } cases[] = {
      {"owner, another group: the caller's group, without its write and set-group-ID", kUser,
       kOtherGroup, 02775, true, kUserGroup, 0755},
      {"owner and member of the group: all kept", kUser, kUserGroup, 02775, true, kUserGroup,
       02775},
      {"not the owner (write through the group): refused, nothing changes hands", 0, kUserGroup,
       0775, false, kUserGroup, 0775},
  };
  // The saving user must be able to create the copy in this folder and rename it there.
  ASSERT_EQ(chown(dir_.c_str(), kUser, kUserGroup), 0);
  const std::vector<uint8_t> program = ReadAll("/bin/sleep");
  ASSERT_GT(program.size(), 1000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exe = dir_ + "/sleeper";
    std::vector<uint8_t> bytes = program;
    bytes.insert(bytes.end(), kPattern.begin(), kPattern.end());
    bytes.insert(bytes.end(), 100, 0);
    WriteAll(exe, bytes);
    // The owner is set before the mode because chown clears the set-group-ID bit of an executable
    // file.
    ASSERT_EQ(chown(exe.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(exe.c_str(), c.mode), 0);
    pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
      execl(exe.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool busy = false;
    for (int i = 0; i < 500 && !busy; ++i) {
      int fd = open(exe.c_str(), O_WRONLY);
      busy = fd < 0 && errno == ETXTBSY;
      if (fd >= 0) close(fd);
      if (!busy) usleep(10000);
    }
    ASSERT_TRUE(busy) << "the program did not start running within 5 s";

    // The save, as the other user: 0 when it went through, else which step
    // failed.
    pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      // The order matters: after setuid the process is no longer root and could not change its
      // groups. Emptying the supplementary groups leaves kUserGroup as the only membership.
      if (setgroups(0, nullptr) != 0 || setgid(kUserGroup) != 0 || setuid(kUser) != 0) _exit(10);
      auto p = ExePatcher::Open(TextView(exe), KeepStamp, 4096);
      if (!p) _exit(11);
      if (!p->FindFromEnd(kPattern.data(), 15, 0)) _exit(12);
      const uint8_t data[] = {'S', 'A', 'V', 'E', 'D'};
      p->WriteAt(p->FoundPosition() + 15, data, 5);
      if (p->TakeError() != 0) _exit(13);
      p->Close();
      _exit(p->Error == 0 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status));
    // The refused case ends with 14 and not 13: the write itself is accepted, and the error
    // appears only at Close.
    EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 14);
    kill(running, SIGKILL);
    // The program must be gone before the next case, or WriteAll could not open the same path for
    // writing.
    waitpid(running, nullptr, 0);

    struct stat now;
    ASSERT_EQ(stat(exe.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, c.owner);
    EXPECT_EQ(now.st_gid, c.groupAfter);
    // The mask drops the file type and keeps the permission and set-ID bits.
    EXPECT_EQ(now.st_mode & 07777, c.modeAfter);
    std::vector<uint8_t> want = bytes;
    if (c.saved) std::copy_n("SAVED", 5, want.begin() + static_cast<long>(program.size()) + 15);
    EXPECT_EQ(ReadAll(exe), want);
    EXPECT_NE(std::system(("ls -a '" + dir_ + "' | grep -q save-").c_str()), 0) << "a copy is left";
  }
}

}  // namespace
}  // namespace lirvax
