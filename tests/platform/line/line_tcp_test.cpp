// The raw TCP backend against a socat echo listener on 127.0.0.1.
#include <gtest/gtest.h>

#include "line_test_support.h"

namespace lirvax {
namespace {

// socat echoing one connection back, then ending.
bool StartEcho(test::Child& socat, int port, const std::string& log) {
  return socat.Start(
      {"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"}, false,
      log);
}

TEST(TcpLine, BytesUnchangedLinesWhileConnectedAndReconnect) {
  if (!test::ToolExists("socat")) GTEST_SKIP() << "socat is not installed";
  test::TempFolder dir{"lirvax-line-"};
  int port = test::FreeTcpPort();
  test::Child echo;
  ASSERT_TRUE(StartEcho(echo, port, dir.File("socat.log")));
  LineBackend* line = test::MakeBackend("tcp:127.0.0.1:" + std::to_string(port));
  std::string reason;
  // Until socat listens, open is refused at once.
  ASSERT_TRUE(test::WaitUntil([&] { return line->open(line->context, reason); })) << reason;
  EXPECT_EQ(line->modemState(line->context).lines, kLineCts | kLineDsr | kLineDcd);

  auto all = test::AllByteValues();  // FF and CR travel as they are: no Telnet here
  ASSERT_TRUE(test::WriteAll(line, all));
  EXPECT_EQ(test::Values(test::ReadInputs(line, 256)), all);

  echo.Stop();
  LineInput buffer[8];
  int result = 0;
  ASSERT_TRUE(
      test::WaitUntil([&] { return (result = line->read(line->context, buffer, 8)) != 0; }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(line->modemState(line->context).lines, 0);
  const uint8_t byte = 1;
  EXPECT_EQ(line->write(line->context, &byte, 1), -1);

  ASSERT_TRUE(StartEcho(echo, port, dir.File("socat2.log")));
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        EXPECT_GE(line->read(line->context, buffer, 8), 0);
        return line->modemState(line->context).lines != 0;
      },
      5000));
  ASSERT_TRUE(test::WriteAll(line, {0x0D, 0x0A}));
  EXPECT_EQ(test::Values(test::ReadInputs(line, 2)), (std::vector<uint8_t>{0x0D, 0x0A}));
  DestroyLineBackend(line);
}

}  // namespace
}  // namespace lirvax
