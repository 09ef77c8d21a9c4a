// The pty backend with pyserial on its link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "line_test_support.h"

namespace lirvax {
namespace {

// What modemState must show while another program has the link open; RI is not among them.
constexpr uint8_t kPresent = kLineCts | kLineDsr | kLineDcd;

TEST(PtyLine, LinesFollowTheOtherProgramAndBytesPassUnchanged) {
  if (!test::PythonHasSerial()) GTEST_SKIP() << "python3-serial is not installed";
  test::TempFolder dir{"lirvax-line-"};
  std::string link = dir.File("com1");
  LineBackend* line = test::MakeBackend("pty:" + link);
  ASSERT_NE(line, nullptr);
  std::string reason;
  ASSERT_TRUE(line->open(line->context, reason)) << reason;
  ASSERT_TRUE(test::PathExists(link));

  // No one there: lines low, and a write is held, not lost.
  EXPECT_EQ(line->modemState(line->context).lines, 0);
  const uint8_t held = 0x25;
  // Zero leaves the byte with the caller. The peer's reply further down must equal the 256 values
  // exactly, so a 25 kept by the backend would show at its front.
  EXPECT_EQ(line->write(line->context, &held, 1), 0);
  pollfd fds[2];
  // While no one has the link open there is no descriptor to sleep on.
  EXPECT_EQ(line->pollFds(line->context, fds, 2), 0);

  test::Child peer;
  ASSERT_TRUE(test::StartSerialPeer(peer, link, dir.File("peer.log")));
  EXPECT_EQ(line->modemState(line->context).lines, kPresent);
  auto all = test::AllByteValues();
  ASSERT_TRUE(test::WriteAll(line, all));
  std::string reply;
  ASSERT_TRUE(peer.SendLine("read 256"));
  ASSERT_TRUE(peer.WaitForLine("read", reply));
  EXPECT_EQ(reply, "read " + test::Hex(all));
  ASSERT_TRUE(peer.SendLine("write " + test::Hex(all)));
  EXPECT_EQ(test::Values(test::ReadInputs(line, 256)), all);

  // The other program closes: read says so once, lines drop.
  ASSERT_TRUE(peer.SendLine("close"));
  ASSERT_TRUE(peer.WaitForLine("closed", reply));
  peer.Stop();
  LineInput buffer[8];
  int result = 0;
  ASSERT_TRUE(
      test::WaitUntil([&] { return (result = line->read(line->context, buffer, 8)) != 0; }));
  EXPECT_EQ(result, -1);
  // The -1 is an event, not a state: the next read is back to zero.
  EXPECT_EQ(line->read(line->context, buffer, 8), 0);
  LineModemState state = line->modemState(line->context);
  EXPECT_EQ(state.lines, 0);

  // And a new one is seen again.
  ASSERT_TRUE(test::StartSerialPeer(peer, link, dir.File("peer2.log")));
  EXPECT_EQ(line->modemState(line->context).lines, kPresent);
  peer.Stop();

  // Closing takes the link away, even though the backend itself still exists until it is
  // destroyed.
  line->close(line->context);
  EXPECT_FALSE(test::PathExists(link));
  DestroyLineBackend(line);
}

TEST(PtyLine, LinkNeverReplacesSomeoneElsesFile) {
  test::TempFolder dir{"lirvax-line-"};
  std::string link = dir.File("taken");
  FILE* f = fopen(link.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("keep me\n", f);
  fclose(f);
  LineBackend* line = test::MakeBackend("pty:" + link);
  std::string reason;
  EXPECT_FALSE(line->open(line->context, reason));
  EXPECT_EQ(reason, link + " already exists; remove it or choose another link");
  DestroyLineBackend(line);

  // A link into /dev/pts that leads nowhere is what an earlier run left.
  std::string stale = dir.File("stale");
  // Creates the dangling link by hand; open has to replace it with one to its own pty.
  ASSERT_EQ(symlink("/dev/pts/999999", stale.c_str()), 0);
  line = test::MakeBackend("pty:" + stale);
  EXPECT_TRUE(line->open(line->context, reason)) << reason;
  // readlink writes no terminator, so the array starts zeroed and its last byte is kept out of the
  // size.
  char target[256] = {};
  ASSERT_GT(readlink(stale.c_str(), target, sizeof target - 1), 0);
  EXPECT_NE(std::string(target), "/dev/pts/999999");
  // There is no close before this, so destroying an open backend must remove the link as well.
  DestroyLineBackend(line);
  EXPECT_FALSE(test::PathExists(stale));
}

}  // namespace
}  // namespace lirvax
