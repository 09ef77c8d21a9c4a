/*
 * Drives line backends through their function records, passing each its own context. The loopback
 * must return bytes, modem lines and breaks to the sender; the other test makes open() fail for a
 * device and a TCP address and compares the reason text.
 */
#include <gtest/gtest.h>

#include "line_test_support.h"

namespace lirvax {
namespace {

TEST(LoopbackLine, BytesComeBackAndLinesFollowTheWiring) {
  LineBackend* plug = test::MakeBackend("loopback");
  ASSERT_NE(plug, nullptr);
  std::string reason;
  ASSERT_TRUE(plug->open(plug->context, reason));
  EXPECT_EQ(plug->modemState(plug->context).lines, 0);

  auto all = test::AllByteValues();
  ASSERT_TRUE(test::WriteAll(plug, all));
  auto got = test::ReadInputs(plug, 256, 100);
  EXPECT_EQ(test::Values(got), all);

  // The arguments are DTR, then RTS: RTS comes back as CTS, DTR as both DSR and DCD.
  plug->setModemControl(plug->context, false, true);
  EXPECT_EQ(plug->modemState(plug->context).lines, kLineCts);
  plug->setModemControl(plug->context, true, false);
  EXPECT_EQ(plug->modemState(plug->context).lines, kLineDsr | kLineDcd);

  // DTR dropped and raised between two looks: same level, but a pulse.
  plug->setModemControl(plug->context, false, false);
  plug->setModemControl(plug->context, true, false);
  // Kept in a variable because reading the state also clears the pulses, as the second read shows.
  LineModemState state = plug->modemState(plug->context);
  EXPECT_EQ(state.lines, kLineDsr | kLineDcd);
  EXPECT_EQ(state.pulses, kLineDsr | kLineDcd);
  EXPECT_EQ(plug->modemState(plug->context).pulses, 0);

  // A break comes back once as a break; what is sent during it is lost, as
  // on a wire held at space.
  plug->setBreak(plug->context, true);
  // The write still reports one byte taken, though that byte never arrives.
  const uint8_t during = 0x55;
  EXPECT_EQ(plug->write(plug->context, &during, 1), 1);
  plug->setBreak(plug->context, false);
  // Asks for two inputs so that a leaked 0x55 would show beside the break.
  got = test::ReadInputs(plug, 2, 50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 0);
  EXPECT_EQ(got[0].errors, kLineBreak);

  plug->close(plug->context);
  DestroyLineBackend(plug);
}

TEST(LineFactory, OpenFailuresNameThePathAndTheError) {
  test::TempFolder dir{"lirvax-line-"};
  LineBackend* device = test::MakeBackend(dir.File("missing"));
  std::string reason;
  EXPECT_FALSE(device->open(device->context, reason));
  EXPECT_EQ(reason, dir.File("missing") + ": No such file or directory");
  // After a failed open the backend is destroyed without a close.
  DestroyLineBackend(device);

  // A regular file is not a terminal.
  std::string plain = dir.File("plain");
  FILE* f = fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  device = test::MakeBackend(plain);
  EXPECT_FALSE(device->open(device->context, reason));
  EXPECT_EQ(reason, plain + ": Inappropriate ioctl for device");
  DestroyLineBackend(device);

  // Nothing should be listening on a free port, so the connection is refused.
  int port = test::FreeTcpPort();
  LineBackend* tcp = test::MakeBackend("tcp:127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(tcp->open(tcp->context, reason));
  EXPECT_EQ(reason, "127.0.0.1:" + std::to_string(port) + ": Connection refused");
  DestroyLineBackend(tcp);
}

}  // namespace
}  // namespace lirvax
