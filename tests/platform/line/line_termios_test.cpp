// The termios backend on one end of a socat pty pair, pyserial on the other.
#include "platform/line/line_termios.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "line_test_support.h"
#include "platform/line/line_lock.h"

namespace lirvax {
namespace {

class TermiosLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ToolExists("socat")) GTEST_SKIP() << "socat is not installed";
    if (!test::PythonHasSerial()) GTEST_SKIP() << "python3-serial is not installed";
    a_ = dir_.File("a");
    b_ = dir_.File("b");
    ASSERT_TRUE(test::StartSocatPair(socat_, a_, b_, dir_.File("socat.log")));
    line_ = test::MakeBackend(a_);
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override {
    peer_.Stop();
    if (line_) DestroyLineBackend(line_);
    socat_.Stop();
  }

  void Open() {
    std::string reason;
    ASSERT_TRUE(line_->open(line_->context, reason)) << reason;
  }
  void StartPeer() { ASSERT_TRUE(test::StartSerialPeer(peer_, b_, dir_.File("peer.log"))); }
  // What the peer reads, count bytes.
  std::vector<uint8_t> PeerReads(size_t count) {
    std::string reply;
    EXPECT_TRUE(peer_.SendLine("read " + std::to_string(count)));
    EXPECT_TRUE(peer_.WaitForLine("read", reply));
    return test::FromHex(reply.size() > 5 ? reply.substr(5) : "");
  }
  void PeerWrites(const std::vector<uint8_t>& bytes) {
    std::string reply;
    ASSERT_TRUE(peer_.SendLine("write " + test::Hex(bytes)));
    ASSERT_TRUE(peer_.WaitForLine("wrote", reply));
  }
  // The rate the tty at path has, read by a descriptor of our own.
  uint32_t TtyRate(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    uint32_t baud = 0;
    if (fd >= 0) {
      LineReadBaud(fd, baud);
      ::close(fd);
    }
    return baud;
  }
  uint32_t TtyInputRate(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    uint32_t baud = 0;
    if (fd >= 0) {
      LineReadInputBaud(fd, baud);
      ::close(fd);
    }
    return baud;
  }
  std::string LockFile() {
    char resolved[PATH_MAX];
    EXPECT_NE(realpath(a_.c_str(), resolved), nullptr);
    return UucpLockDir() + "/" + UucpLockName(resolved);
  }

  test::TempFolder dir_{"lirvax-line-"};
  std::string a_, b_;
  test::Child socat_;
  test::Child peer_;
  LineBackend* line_ = nullptr;
};

TEST_F(TermiosLine, AllByteValuesBothWaysAt8N1) {
  Open();
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{9600, 8, 'N', 1}));
  StartPeer();
  // 00, FF, DC1 and DC3 included: no flow control, no marks, no stripping.
  auto all = test::AllByteValues();
  ASSERT_TRUE(test::WriteAll(line_, all));
  EXPECT_EQ(PeerReads(256), all);

  PeerWrites(all);
  auto got = test::ReadInputs(line_, 256);
  EXPECT_EQ(test::Values(got), all);
  for (const auto& in : got) EXPECT_EQ(in.errors, 0) << int(in.value);
  EXPECT_EQ(line_->outputQueued(line_->context), 0);
  EXPECT_EQ(line_->modemState(line_->context).lines, kLineCts | kLineDsr | kLineDcd);
}

TEST_F(TermiosLine, SevenBitFrameOnAPtyIsRefusedButTheLineGoesOn) {
  Open();
  // A pty keeps 8 bits without parity, so the 7E1 frame is refused; the
  // model then sends its own parity as bit 7, which the peer sees as is.
  EXPECT_FALSE(line_->setFormat(line_->context, LineFormat{4800, 7, 'E', 1}));
  EXPECT_EQ(TtyRate(a_), 4800u);
  StartPeer();
  const std::vector<uint8_t> framed = {0x41, 0xC3, 0x13, 0x11};  // 'A', 'C' with parity, DC3, DC1
  ASSERT_TRUE(test::WriteAll(line_, framed));
  EXPECT_EQ(PeerReads(framed.size()), framed);
  PeerWrites(framed);
  EXPECT_EQ(test::Values(test::ReadInputs(line_, framed.size())), framed);
}

TEST_F(TermiosLine, RateWithoutConstantIsSetThroughBother) {
  Open();
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{28800, 8, 'N', 1}));
  EXPECT_EQ(TtyRate(a_), 28800u);
  EXPECT_EQ(TtyInputRate(a_), 28800u);
  // Back on a standard rate, the receiver follows too: it must not keep the
  // earlier custom input rate.
  EXPECT_TRUE(line_->setFormat(line_->context, LineFormat{50, 8, 'N', 2}));
  EXPECT_EQ(TtyRate(a_), 50u);
  EXPECT_EQ(TtyInputRate(a_), 50u);
}

TEST_F(TermiosLine, SecondOpenIsRefusedWithTheHolder) {
  Open();
  EXPECT_TRUE(test::PathExists(LockFile()));
  FILE* f = fopen(LockFile().c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[32] = {};
  ASSERT_EQ(fread(text, 1, sizeof text - 1, f), 11u);
  fclose(f);
  char expect[32];
  snprintf(expect, sizeof expect, "%10d\n", static_cast<int>(getpid()));
  EXPECT_STREQ(text, expect);

  LineBackend* second = test::MakeBackend(a_);
  std::string reason;
  EXPECT_FALSE(second->open(second->context, reason));
  EXPECT_EQ(reason.rfind(a_ + " is in use by process " + std::to_string(getpid()), 0), 0u)
      << reason;
  DestroyLineBackend(second);

  line_->close(line_->context);
  EXPECT_FALSE(test::PathExists(LockFile()));
}

TEST_F(TermiosLine, StaleLockIsTakenOverAndLiveOneRefused) {
  // A process that has ended: its lock is stale.
  test::Child gone;
  ASSERT_TRUE(gone.Start({"true"}, false));
  pid_t dead = gone.pid();
  gone.Wait();
  auto writeLock = [&](pid_t pid) {
    FILE* f = fopen(LockFile().c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%10d\n", static_cast<int>(pid));
    fclose(f);
  };
  writeLock(dead);
  Open();
  line_->close(line_->context);
  EXPECT_FALSE(test::PathExists(LockFile()));

  test::Child holder;
  ASSERT_TRUE(holder.Start({"sleep", "600"}, false));
  ASSERT_TRUE(test::WaitUntil([&] { return ProcessName(holder.pid()) == "sleep"; }));
  writeLock(holder.pid());
  std::string reason;
  EXPECT_FALSE(line_->open(line_->context, reason));
  EXPECT_EQ(reason, a_ + " is in use by process " + std::to_string(holder.pid()) + " (sleep)");
  EXPECT_TRUE(test::PathExists(LockFile()));  // someone else's lock stays
  holder.Stop();
  unlink(LockFile().c_str());
}

TEST_F(TermiosLine, EmptyLockIsStaleOnlyOnceItIsNoLongerBeingWritten) {
  // Another program makes its lock file first and writes its PID after; a
  // lock seen empty in between is still its lock.
  FILE* f = fopen(LockFile().c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string reason;
  EXPECT_FALSE(line_->open(line_->context, reason));
  EXPECT_EQ(reason, a_ + " is in use by another program");
  EXPECT_TRUE(test::PathExists(LockFile()));

  // The same empty file an hour later was left by a program that died.
  const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, LockFile().c_str(), old, 0), 0);
  Open();
  line_->close(line_->context);
  EXPECT_FALSE(test::PathExists(LockFile()));
}

TEST_F(TermiosLine, FlockHeldByAnotherProgramIsRefused) {
  // Another program holding flock on the device, as tio and picocom do.
  test::Child holder;
  ASSERT_TRUE(holder.Start({"/usr/bin/python3", "-c",
                            "import fcntl, os, sys\n"
                            "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)\n"
                            "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n",
                            a_},
                           true));
  std::string line;
  ASSERT_TRUE(holder.WaitForLine("locked", line));
  std::string reason;
  EXPECT_FALSE(line_->open(line_->context, reason));
  EXPECT_EQ(reason, a_ + " is in use by another program");
  EXPECT_FALSE(test::PathExists(LockFile()));  // our UUCP lock was given back
  holder.Stop();
  Open();
}

TEST_F(TermiosLine, VanishedDeviceReportsOnceDropsLinesAndComesBack) {
  Open();
  ASSERT_TRUE(line_->setFormat(line_->context, LineFormat{19200, 8, 'N', 1}));
  EXPECT_EQ(line_->modemState(line_->context).lines, kLineCts | kLineDsr | kLineDcd);
  StartPeer();
  PeerWrites({0x31, 0x32});
  EXPECT_EQ(test::Values(test::ReadInputs(line_, 2)), (std::vector<uint8_t>{0x31, 0x32}));

  peer_.Stop();
  socat_.Stop();
  LineInput buffer[16];
  int result = 0;
  ASSERT_TRUE(
      test::WaitUntil([&] { return (result = line_->read(line_->context, buffer, 16)) != 0; }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(line_->read(line_->context, buffer, 16), 0);
  EXPECT_EQ(line_->modemState(line_->context).lines, 0);
  const uint8_t byte = 0x55;
  EXPECT_EQ(line_->write(line_->context, &byte, 1), -1);

  // The same links come back: the backend opens them again by itself, with
  // the rate it had.
  ASSERT_TRUE(test::StartSocatPair(socat_, a_, b_, dir_.File("socat2.log")));
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        EXPECT_GE(line_->read(line_->context, buffer, 16), 0);
        return line_->modemState(line_->context).lines != 0;
      },
      5000));
  EXPECT_EQ(TtyRate(a_), 19200u);
  StartPeer();
  ASSERT_TRUE(test::WriteAll(line_, {0x41, 0xFF}));
  EXPECT_EQ(PeerReads(2), (std::vector<uint8_t>{0x41, 0xFF}));
}

}  // namespace
}  // namespace lirvax
