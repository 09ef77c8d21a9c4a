// The whole machine's test bring-up (tests/support/machine.h) in one
// fixture, as the transfer tests take it: the driver on every port's peer,
// keys with timing, screen dumps, the toolkit and the finished messages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "serial/driver_service.h"
#include "session/messages.h"
#include "support/machine.h"
#include "support/screen_dump.h"
#include "support/timed_keys.h"

namespace lirvax {
namespace {

using WholeMachineTest = test::MachineTest<test::kWholeMachine>;

TEST_F(WholeMachineTest, DriverOnEveryPortWithTimedKeysScreenAndMessages) {
  EXPECT_EQ(Message(1).Str(), " LIRVAX Version 3.15 ") << "the messages as start-up finishes them";
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), DriverService);

  for (uint8_t port = 1; port <= 4; ++port) {
    const FarPtr rx = RealMemoryAlloc(256);
    const FarPtr tx = RealMemoryAlloc(256);
    SerialSetLine(port, kRate9600, 0, 8, 1, 0, 0);
    ASSERT_EQ(DriverStatus, kStatusDone);
    SerialOpen(port, rx, 256, tx, 256, ComPortTable[port - 1].base, ComPortTable[port - 1].irq);
    ASSERT_EQ(DriverStatus, kStatusDone) << "COM" << int{port} << ": " << SerialLastOpenError();
    SerialWriteChar(port, static_cast<uint8_t>('0' + port));
    machine.Peer(port).Send(static_cast<uint8_t>('a' + port));
  }
  ConsoleWrite("waiting");
  // Typed 100 ms after it was installed: it comes only once the program has
  // waited that long, and the lines have run meanwhile.
  test::TimedKeySourceInstall({{Chr('x'), 100}});
  while (KeyBufferCount() == 0) HostPoll();
  EXPECT_EQ(ReadKey(), 'x');
  ASSERT_EQ(test::TimedKeys().screens.size(), 1u);
  EXPECT_EQ(test::TimedKeys().screens[0].substr(0, 8), "waiting\n");
  EXPECT_TRUE(test::TimedKeysDone());
  for (uint8_t port = 1; port <= 4; ++port) {
    EXPECT_EQ(machine.Peer(port).sent, std::vector<uint8_t>{static_cast<uint8_t>('0' + port)})
        << "COM" << int{port};
    uint8_t received = 0;
    EXPECT_EQ(SerialRxCount(port), 1) << "COM" << int{port};
    SerialReadChar(port, received);
    EXPECT_EQ(received, 'a' + port) << "COM" << int{port};
  }
  // The machine closes the ports left open when it stops.
}

}  // namespace
}  // namespace lirvax
