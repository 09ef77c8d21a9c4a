// What a device sends the moment its line is connected (a TCP peer, a
// device server that forwards at once) reaches the receive ring: the
// port's open clears what was pending in the UART, which on a PC was stale
// but here would be the device's first characters.
#include "serial_fixture.h"

namespace lirvax {

TEST_F(SerialTest, WhatArrivesAsThePortOpensReachesTheRing) {
  peer1.Send("%123456789");
  ASSERT_EQ(Open(0), kStatusDone);
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 10; }))
      << "only " << RxCount(0) << " of the 10 characters waiting at the open reached the ring";
  EXPECT_EQ(TakeReceived(0), "%123456789");
}

}  // namespace lirvax
