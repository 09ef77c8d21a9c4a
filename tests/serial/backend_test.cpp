// The driver over the host's real line backends: a loopback plug and a
// pseudo-terminal that another program (here the test) opens.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/line/line_backend.h"
#include "serial_fixture.h"
#include "support/temp_folder.h"

namespace lirvax {
namespace {

LineBackend* MakeBackend(const std::string& text) {
  LineAddress address;
  std::string reason;
  EXPECT_TRUE(ParseLineAddress(text, address, reason)) << reason;
  LineBackend* backend = CreateLineBackend(address, reason);
  EXPECT_NE(backend, nullptr) << reason;
  return backend;
}

TEST_F(SerialTest, LoopbackPlugEchoesAndCarriesTheHandshake) {
  UartSetBackend(2, MakeBackend("loopback"));
  ASSERT_EQ(Open(1, 256, 256, 0x00FA | kLsHardwareHandshake), kStatusDone);  // 9600 7E1
  ASSERT_EQ(WriteText(1, "%\nO0001\nG0X10\n"), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return RxCount(1) == 14; }));
  EXPECT_EQ(TakeReceived(1), "%\nO0001\nG0X10\n") << "7E1 both ways: parity made and checked";
  EXPECT_EQ(Status(1).ch, 0) << "no parity errors";

  // RTS is looped to CTS: the driver's own RTS drop at the mark stops its
  // own sending until a read empties the ring.
  ASSERT_EQ(Close(1), kStatusDone);
  ASSERT_EQ(Open(1, 16, 256, 0x00E3 | kLsHardwareHandshake), kStatusDone);  // 9600 8N1
  ASSERT_EQ(WriteText(1, "0123456789ABCDEF"), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return RxCount(1) == 9; }));
  RunFor(20);
  // RTS drops as the ninth arrives; what the UART already holds still goes.
  const uint16_t held = RxCount(1);
  EXPECT_LE(held, 11) << "held: RTS dropped at 8 waiting, CTS follows";
  RunFor(20);
  EXPECT_EQ(RxCount(1), held);
  Registers regs = Request(1, kFnReadPort);
  regs.bh = 1;
  regs.cx = 16;
  regs.ds = 0x0900;
  ASSERT_EQ(Call(regs), kStatusDone) << "reading resumes the flow";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 16), "0123456789ABCDEF");
}

class PtyLine : public SerialTest {
 protected:
  test::TempFolder folder{"lirvax-serial-"};
  std::string link;
  int fd = -1;

  void SetUp() override {
    SerialTest::SetUp();
    ASSERT_TRUE(folder.Made());
    link = folder.File("ttyNC");
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    SerialTest::TearDown();
  }
  void OpenOtherEnd() {
    fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << link;
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  }
  // Writes all of text to the other end, letting the driver take it in.
  bool WriteOtherEnd(const std::string& text) {
    size_t done = 0;
    for (int turns = 0; turns < 20000 && done < text.size(); ++turns) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      if (done < text.size()) HostPoll();
    }
    return done == text.size();
  }
  // Reads from the other end until want bytes came (real time, generous).
  std::string ReadOtherEnd(size_t want) {
    std::string got;
    for (int turns = 0; turns < 5000 && got.size() < want; ++turns) {
      HostPoll();
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST_F(PtyLine, ProgramOverAPseudoTerminal) {
  UartSetBackend(1, MakeBackend("pty:" + link));
  EXPECT_FALSE(std::filesystem::exists(link)) << "nothing held before the port opens";
  SerialSetLine(1, kRate9600, 0, 8, 1, 0, 0);
  SerialOpen(1, rxBuffer, 8192, txBuffer, 16, ComPortTable[0].base, ComPortTable[0].irq);
  ASSERT_EQ(DriverStatus, 0) << SerialLastOpenError();
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  OpenOtherEnd();

  const std::string program = "%\nO1234\nN10G0X0Y0\nN20M30\n\x13";
  ASSERT_TRUE(WriteOtherEnd(program));
  ASSERT_TRUE(RunUntil([&] { return SerialRxCount(1) == program.size(); }, 5000));
  std::string received;
  while (SerialRxCount(1) != 0) {
    uint8_t ch = 0;
    SerialReadChar(1, ch);
    received += static_cast<char>(ch);
  }
  EXPECT_EQ(received, program);

  for (char c : program) SerialWriteChar(1, static_cast<uint8_t>(c));
  EXPECT_EQ(ReadOtherEnd(program.size()), program);

  SerialClose(1, false, false);
  EXPECT_EQ(DriverStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(link)) << "released at close";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real part program both ways, as the transfers use the driver: sent 7E1
// through a 16-byte ring, received 8N1 into an 8192-byte ring.
TEST_F(PtyLine, PartProgramBothWays) {
  const std::string program = ReadFile(LIRVAX_SOURCE_DIR "/tests/serial/data/cam.ngc");
  ASSERT_EQ(program.size(), 7588u);
  UartSetBackend(1, MakeBackend("pty:" + link));

  SerialSetLine(1, kRate57600, 3, 7, 1, 0, 0);
  SerialOpen(1, rxBuffer, 8192, txBuffer, 16, ComPortTable[0].base, ComPortTable[0].irq);
  ASSERT_EQ(DriverStatus, 0) << SerialLastOpenError();
  OpenOtherEnd();
  for (char c : program) SerialWriteChar(1, static_cast<uint8_t>(c));
  const std::string wire = ReadOtherEnd(program.size());
  ASSERT_EQ(wire.size(), program.size());
  for (size_t i = 0; i < wire.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(wire[i]);
    ASSERT_EQ(__builtin_popcount(byte) % 2, 0) << "even parity in bit 7 at " << i;
    ASSERT_EQ(byte & 0x7F, static_cast<uint8_t>(program[i])) << "at " << i;
  }
  SerialClose(1, false, false);
  close(fd);
  fd = -1;

  SerialSetLine(1, kRate57600, 0, 8, 1, 0, 0);
  SerialOpen(1, rxBuffer, 8192, txBuffer, 8192, ComPortTable[0].base, ComPortTable[0].irq);
  ASSERT_EQ(DriverStatus, 0) << SerialLastOpenError();
  OpenOtherEnd();
  std::string received;
  // The host buffers what the model has not taken yet; the ring holds all.
  ASSERT_TRUE(WriteOtherEnd(program));
  const bool all = RunUntil(
      [&] {
        while (SerialRxCount(1) != 0) {
          uint8_t ch = 0;
          SerialReadChar(1, ch);
          received += static_cast<char>(ch);
        }
        return received.size() >= program.size();
      },
      20000);
  EXPECT_TRUE(all) << received.size();
  EXPECT_EQ(received, program);
  bool dtr, rts, loopback;
  uint16_t line = 0xFF, modem = 0;
  SerialGetStatus(1, dtr, rts, loopback, line, modem);
  EXPECT_EQ(line, 0) << "no errors, no overflow";
  SerialClose(1, false, false);
}

}  // namespace
}  // namespace lirvax
