// Opening and closing ports, the rings, the rates and PortControl.
#include "serial_fixture.h"

namespace lirvax {
namespace {

// The offset's upper part moves into the segment and its low four bits remain as the start.
// 2000:1234 becomes 2000 + 123 = 2123 with start 4, and 256 bytes end at 260.
TEST(SerialRules, NormaliseRing) {
  struct Case {
    FarPtr buffer;
    uint16_t size;
    bool ok;
    uint16_t segment, start, end, sizeInUse;
  };
  const Case cases[] = {
      {{0x2000, 0x0000}, 256, true, 0x2000, 0, 256, 256},
      {{0x2000, 0x1234}, 256, true, 0x2123, 4, 260, 256},
      {{0x2000, 0x0000}, 16, true, 0x2000, 0, 16, 16},
      {{0x2000, 0x0000}, 15, false, 0x2000, 0, 15, 15},
      {{0x2000, 0x000F}, 0xFFFF, true, 0x2000, 15, 0xFFFF, 0xFFF0},  // capped at the segment
      {{0xFFFF, 0x000F}, 256, true, 0xFFFF, 15, 271, 256},
      {{0xFFFF, 0x0010}, 256, false, 0, 0, 0, 0},  // segment would pass 0xFFFF
      {{0xF000, 0xFFFF}, 16, true, 0xFFFF, 15, 31, 16},
      {{0xF001, 0xFFF0}, 16, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const NormalisedBuffer n = NormaliseRing(c.buffer, c.size);
    EXPECT_EQ(n.ok, c.ok) << std::hex << c.buffer.segment << ":" << c.buffer.offset << " "
                          << c.size;
    // For a refused buffer only ok is compared; the other columns of those rows carry no
    // expectation.
    if (!c.ok) continue;
    EXPECT_EQ(n.segment, c.segment);
    EXPECT_EQ(n.start, c.start);
    EXPECT_EQ(n.end, c.end);
    EXPECT_EQ(n.size, c.sizeInUse);
  }
  // Above 16 bytes the mark lies 16 below the size: 17 gives 1 and 8192 gives 8176. At 16 that
  // would be 0, and the mark is 8 instead.
  EXPECT_EQ(HighWaterMark(16), 8);
  EXPECT_EQ(HighWaterMark(17), 1);
  EXPECT_EQ(HighWaterMark(8192), 8176);
}

// Either ring can make the open fail, and each failure must leave the port closed so that a later
// open starts from a clean state.
TEST_F(SerialTest, OpenPortBufferChecks) {
  EXPECT_EQ(Open(0, 15, 256), kStatusBadArgument);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_FALSE(peer1.isOpen) << "a failed open releases the line";
  EXPECT_EQ(Open(0, 256, 15), kStatusBadArgument);
  EXPECT_FALSE(Port(0).IsOpen());

  // The request is built by hand because the address itself is at fault: FFFF:0010 normalises to
  // segment 0x10000, which does not fit in 16 bits.
  Registers regs = Request(0, kFnOpenPort);
  regs.ds = 0xFFFF;
  regs.si = 0x0010;
  regs.bx = 256;
  regs.es = txBuffer.segment;
  regs.cx = 256;
  EXPECT_EQ(Call(regs), kStatusBadArgument) << "receive segment overflow";
  EXPECT_FALSE(Port(0).IsOpen());

  EXPECT_EQ(Open(0, 16, 16), kStatusDone) << "16 bytes are enough";
  EXPECT_EQ(Port(0).rxHighWater, 8);
}

TEST_F(SerialTest, GetPortSetupGivesNormalisedAddressesAndDefaults) {
  SetLine(0, 0x0183);
  Registers regs = Request(0, kFnOpenPort);
  regs.ds = rxBuffer.segment;
  // Offset 0x0123 moves 0x12 paragraphs into the segment and leaves 3; the transmit offset 0x0011
  // moves 1 and leaves 1. The setup call must return these forms and not the addresses passed in,
  // while the sizes 300 and 40 come back unchanged.
  regs.si = 0x0123;
  regs.bx = 300;
  regs.es = txBuffer.segment;
  regs.di = 0x0011;
  regs.cx = 40;
  regs.dx = 0;  // the port's default base and IRQ
  ASSERT_EQ(Call(regs), kStatusDone);
  Registers setup = Request(0, kFnGetPortSetup);
  ASSERT_EQ(Call(setup), kStatusDone);
  EXPECT_EQ(setup.ds, rxBuffer.segment + 0x12);
  EXPECT_EQ(setup.si, 3);
  EXPECT_EQ(setup.bx, 300);
  EXPECT_EQ(setup.es, txBuffer.segment + 1);
  EXPECT_EQ(setup.di, 1);
  EXPECT_EQ(setup.cx, 40);
  // The top hex digit is the IRQ and the other three are the base address: IRQ 4 at 0x3F8.
  EXPECT_EQ(setup.dx, 0x43F8);

  // Port 3's driver default is IRQ 2, unlike the program's table.
  SetLine(2, 0x0183);
  regs.al = 2;
  regs.dx = 0;
  ASSERT_EQ(Call(regs), kStatusDone);
  setup = Request(2, kFnGetPortSetup);
  Call(setup);
  EXPECT_EQ(setup.dx, 0x23E8);
  // A hardware interrupt's vector is 8 plus its IRQ, so the default IRQ 2 puts the handler at 10.
  EXPECT_EQ(GetVector(8 + 2), PortInterruptHandler);
}

TEST_F(SerialTest, RateTableReachesTheLine) {
  // The order is the driver's index and not ascending: 50 and 75 follow 115200, and index 15
  // repeats 115200. A divisor is 115200 over the rate, rounded down, so 9600 gives 12 and 110
  // gives 1047.
  const uint32_t bauds[16] = {110,   150,   300,   600,   1200,   2400, 4800, 9600,
                              19200, 28800, 38400, 57600, 115200, 50,   75,   115200};
  const uint16_t divisors[16] = {1047, 768, 384, 192, 96, 48, 24, 12, 6, 4, 3, 2, 1, 2304, 1536, 1};
  ASSERT_EQ(Open(0), kStatusDone);
  for (uint16_t rate = 0; rate < 16; ++rate) {
    // The rate index sits from bit 5 up and 0x03 selects 8N1; index 12, for example, makes 0x0183.
    ASSERT_EQ(SetLine(0, static_cast<uint16_t>(rate << 5 | 0x03)), kStatusDone);
    EXPECT_EQ(peer1.format.baud, bauds[rate]) << "rate index " << rate;
    EXPECT_EQ(DivisorForRate(static_cast<uint8_t>(rate)), divisors[rate]);
    // The divisor latch holds the table's value.
    const uint8_t lcr = IoIn(0x3FB);
    // While this bit is set, 0x3F8 and 0x3F9 reach the divisor latch and not the data and
    // interrupt enable registers. The old value must go back before the port is used again.
    IoOut(0x3FB, lcr | LcrDlab);
    const uint16_t latch = static_cast<uint16_t>(IoIn(0x3F8) | IoIn(0x3F9) << 8);
    IoOut(0x3FB, lcr);
    EXPECT_EQ(latch, divisors[rate]) << "rate index " << rate;
    EXPECT_EQ(lcr, 0x03);
  }
}

TEST_F(SerialTest, SetLineSettingsOnAClosedPortOnlyStores) {
  // 0x00FA splits into rate index 7 and the line control bits 0x1A, which the open port shows
  // below. The break time of 0 is stored as 250 ms.
  EXPECT_EQ(SetLine(0, 0x00FA, 0), kStatusDone);  // 9600 7E1
  EXPECT_EQ(Port(0).breakMs, 250);
  EXPECT_FALSE(peer1.isOpen);
  ASSERT_EQ(Open(0, 256, 256, 0x00FA), kStatusDone);
  EXPECT_EQ(peer1.format.baud, 9600u);
  EXPECT_EQ(Port(0).lineControl, 0x1A);
}

TEST_F(SerialTest, RingsWrapAndKeepOrder) {
  // Chunks of 11 in a ring of 16 force a wrap: the second one fills places 11 to 15 and then 0 to
  // 5. The letters run on from round to round, so a lost or swapped byte shows in the comparison.
  ASSERT_EQ(Open(0, 16, 16), kStatusDone);
  std::string expected;
  std::string got;
  for (int round = 0; round < 5; ++round) {
    std::string chunk;
    for (int i = 0; i < 11; ++i) chunk += static_cast<char>('a' + (round * 11 + i) % 26);
    expected += chunk;
    peer1.Send(chunk);
    // Eleven waiting bytes are above the ring's mark of 8, but without a handshake that does not
    // hold the peer back.
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 11; }));
    got += TakeReceived(0);
    ASSERT_EQ(WriteText(0, chunk), kStatusDone);
  }
  EXPECT_EQ(got, expected);
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == expected.size(); }));
  EXPECT_EQ(Sent(peer1), expected) << "a 55-byte text through a 16-byte ring, waiting for room";
}

TEST_F(SerialTest, ReadPortSubFunctions) {
  ASSERT_EQ(Open(0), kStatusDone);
  peer1.Send("N10G1\nN20");
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 9; }));

  Registers regs = Request(0, kFnReadPort);
  // Sub-function 0 takes a single character and returns it in bl, with no memory involved.
  regs.bh = 0;
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(regs.bl, 'N');
  EXPECT_EQ(regs.cx, 1);

  regs = Request(0, kFnReadPort);
  // The terminator ends the read after "10G1\n", long before the 100 characters allowed, and cx
  // reports the 5 that were moved.
  regs.bh = 2;  // up to and including the LF
  regs.bl = '\n';
  regs.cx = 100;
  regs.ds = 0x0900;
  regs.si = 0x0015;  // normalised to 0901:0005
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(regs.cx, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0901, 5)), 5), "10G1\n");

  regs = Request(0, kFnReadPort);
  regs.bh = 1;
  regs.cx = 2;
  regs.ds = 0x0900;
  regs.si = 0;
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(regs.cx, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 2), "N2");

  // Sub-function 1 waits for the third character.
  regs = Request(0, kFnReadPort);
  regs.bh = 1;
  regs.cx = 2;
  regs.ds = 0x0900;
  // Only '0' is still in the ring, so the call has to keep the line running until 'X' arrives and
  // makes up the count of 2.
  peer1.Send('X');
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 2), "0X");
  EXPECT_EQ(RxCount(0), 0);
}

TEST_F(SerialTest, WritePortSubFunctions) {
  ASSERT_EQ(Open(0), kStatusDone);
  const std::string text = "N1G0X0\nN2";
  for (size_t i = 0; i < text.size(); ++i) *RealMemory(0x0900, static_cast<uint16_t>(i)) = text[i];
  Registers regs = Request(0, kFnWritePort);
  // Sub-function 2 stops behind the terminator: 7 characters are queued, and the "N2" after the LF
  // is not sent.
  regs.bh = 2;
  regs.bl = '\n';
  regs.cx = 50;
  regs.ds = 0x0900;
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(regs.cx, 7);
  regs = Request(0, kFnWritePort);
  // Sub-function 0 sends the character in bl and ignores the 9 in cx, reporting 1.
  regs.bh = 0;
  regs.bl = '%';
  regs.cx = 9;
  ASSERT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(regs.cx, 1);
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 8; }));
  EXPECT_EQ(Sent(peer1), "N1G0X0\n%");
}

TEST_F(SerialTest, BitSevenForcing) {
  struct Case {
    uint16_t force;
    uint8_t terminator;
    uint16_t queued;
    std::string wire;
  };
  // Each byte is forced first and compared with the terminator afterwards. With bit 7 set, 41 8A
  // C2 43 becomes C1 8A C2 C3, so 0x8A stops after 2 and '\n' never matches. With bit 7 cleared,
  // 8A becomes 0A and the two results change places.
  const Case cases[] = {
      // Forced set: an LF terminator never matches; the forced one does.
      {kLsForceBit7 | kLsForcedBit7Value, '\n', 4, "\xC1\x8A\xC2\xC3"},
      {kLsForceBit7 | kLsForcedBit7Value, 0x8A, 2, "\xC1\x8A"},
      // Forced clear.
      {kLsForceBit7, '\n', 2, "A\n"},
      {kLsForceBit7, 0x8A, 4, "A\nBC"},
      {0, 0x8A, 2, "A\x8A"},
  };
  for (const Case& c : cases) {
    peer1.sent.clear();
    ASSERT_EQ(Open(0, 256, 256, static_cast<uint16_t>(0x0183 | c.force)), kStatusDone);
    const uint8_t text[] = {0x41, 0x8A, 0xC2, 0x43};
    for (int i = 0; i < 4; ++i) *RealMemory(0x0900, static_cast<uint16_t>(i)) = text[i];
    if (c.force == 0) *RealMemory(0x0900, 1) = 0x8A;
    Registers regs = Request(0, kFnWritePort);
    regs.bh = 2;
    regs.bl = c.terminator;
    regs.cx = 4;
    regs.ds = 0x0900;
    ASSERT_EQ(Call(regs), kStatusDone);
    EXPECT_EQ(regs.cx, c.queued) << std::hex << c.force << " " << int(c.terminator);
    ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == c.queued; }));
    EXPECT_EQ(Sent(peer1), c.wire) << std::hex << c.force << " " << int(c.terminator);
    // The next row opens the same port with other forcing bits, so it has to be closed here.
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

TEST_F(SerialTest, CloseDrainsOrDiscards) {
  ASSERT_EQ(Open(0, 256, 256, 0x00A3), kStatusDone);  // 2400 baud: a character takes ~4 ms
  ASSERT_EQ(WriteText(0, "0123456789"), kStatusDone);
  // The second argument chooses between waiting for the queued characters (1) and dropping them
  // (0). At this rate ten characters need about 42 ms, so the ring is still nearly full when the
  // close begins.
  EXPECT_EQ(Close(0, 1), kStatusDone);
  EXPECT_EQ(Sent(peer1), "0123456789") << "drain waits for the ring, the UART finishes its last";
  EXPECT_FALSE(peer1.isOpen);

  peer1.sent.clear();
  ASSERT_EQ(Open(0, 256, 256, 0x00A3), kStatusDone);
  ASSERT_EQ(WriteText(0, "0123456789"), kStatusDone);
  EXPECT_EQ(Close(0, 0), kStatusDone);
  // Two characters may already be in the UART's holding and shift registers, out of the ring's
  // reach. Whatever got out must be the start of the text.
  EXPECT_LE(peer1.sent.size(), 2u) << "without drain the queued characters are dropped";
  EXPECT_EQ(Sent(peer1), std::string("01").substr(0, peer1.sent.size()));
}

// The vector and the mask bit belong to the IRQ and not to a port: the first open takes them and
// only the last close gives them back. IRQ 4 is bit 0x10 of the mask.
TEST_F(SerialTest, TwoPortsShareOneIrq) {
  EXPECT_EQ(GetVector(8 + 4), nullptr);
  ASSERT_EQ(Open(0, 256, 256, 0x0183, 0x43F8), kStatusDone);
  EXPECT_EQ(GetVector(8 + 4), PortInterruptHandler);
  EXPECT_EQ(PicMask() & 0x10, 0);
  IoOut(kPicMaskPort, PicMask() | 0x10);  // someone masks it between the opens
  // Port 2 has to be given IRQ 4 explicitly, because its default is another one.
  ASSERT_EQ(Open(2, 256, 256, 0x0183, 0x43E8), kStatusDone);
  EXPECT_EQ(PicMask() & 0x10, 0) << "every open clears the mask bit";
  EXPECT_EQ(SerialEngine().ringCount, 2);

  // Both ports receive and send through the one handler.
  peer1.Send("one");
  peer3.Send("three");
  // Waiting for both counts together lets the two ports' interrupts overlap, so a handler that
  // served only one of them would time out here.
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 3 && RxCount(2) == 5; }));
  EXPECT_EQ(TakeReceived(0), "one");
  EXPECT_EQ(TakeReceived(2), "three");
  WriteText(0, "AB");
  WriteText(2, "CD");
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 2 && peer3.sent.size() == 2; }));
  EXPECT_EQ(Sent(peer1), "AB");
  EXPECT_EQ(Sent(peer3), "CD");

  ASSERT_EQ(Close(0), kStatusDone);
  EXPECT_EQ(GetVector(8 + 4), PortInterruptHandler) << "still used by COM3";
  EXPECT_EQ(PicMask() & 0x10, 0);
  peer3.Send("x");
  ASSERT_TRUE(RunUntil([&] { return RxCount(2) == 1; }));
  ASSERT_EQ(Close(2), kStatusDone);
  EXPECT_EQ(GetVector(8 + 4), nullptr) << "put back at the last close";
  EXPECT_EQ(PicMask() & 0x10, 0x10);
  EXPECT_EQ(SerialEngine().ringCount, 0);
}

TEST_F(SerialTest, PortControlEmptiesAndTakesBack) {
  RegisterHandler();
  ASSERT_EQ(Open(0, 256, 256, 0x0183 | kLsHardwareHandshake | kLsReceiveXonXoff), kStatusDone);
  // The XON must be out before anything is counted; the later check for "no XON" relies on exactly
  // one byte having been sent.
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 1; }));  // the opening XON
  peer1.Send("abc");
  peer1.Send('d', kLineFraming);
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 4; }));
  // 0x09 leaves bit 1, the RTS bit of the modem control register, at 0 while bits 0 and 3 stay
  // set.
  IoOut(0x3FC, 0x09);  // RTS down by hand: sub-function 0 must not raise it

  Registers regs = Request(0, kFnPortControl);
  regs.bl = 0;
  EXPECT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(Port(0).rxCount, 0);
  EXPECT_EQ(Port(0).errorSummary, kLineFraming) << "errors stay";
  EXPECT_FALSE(peer1.rts) << "RTS stays down";
  RunFor(5);
  EXPECT_EQ(peer1.sent.size(), 1u) << "no XON";

  // 3 with CX larger than what waits, CX 0, and with nothing waiting.
  struct Case {
    // A cx of 0 means everything that waits, so {3, 0, 3} moves all three; otherwise the smaller
    // of cx and the waiting count is moved.
    uint16_t waiting, cx, moved;
  };
  for (const Case& c :
       {Case{3, 10, 3}, Case{3, 0, 3}, Case{3, 2, 2}, Case{0, 0, 0}, Case{0, 5, 0}}) {
    // Empties the receive ring of what the row before left, such as the one character that remains
    // after {3, 2, 2}.
    Registers clear = Request(0, kFnPortControl);
    Call(clear);
    std::string text = std::string("xyz").substr(0, c.waiting);
    peer1.Send(text);
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == c.waiting; }));
    // The dashes show how far the call wrote: moving 2 of 3 must give "xy--".
    memset(RealMemory(0x0900, 0), '-', 8);
    regs = Request(0, kFnPortControl);
    regs.bl = 3;
    regs.cx = c.cx;
    regs.es = 0x0900;
    Call(regs);
    EXPECT_EQ(regs.cx, c.moved) << c.waiting << " " << c.cx;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 4),
              (text.substr(0, c.moved) + "----").substr(0, 4));
    EXPECT_EQ(Port(0).rxCount, c.waiting - c.moved);
  }

  // 1 and 4 on the transmit ring, with the line held (CTS low) so nothing
  // leaves.
  peer1.lines = kLineDsr | kLineDcd;
  // The driver has to have noticed the drop before the text is queued, or the first characters
  // could still leave.
  ASSERT_TRUE(RunUntil([&] { return (Port(0).modemStatus & kLineCts) == 0; }));
  peer1.sent.clear();
  WriteText(0, "SEND");
  RunFor(5);
  EXPECT_TRUE(peer1.sent.empty());
  regs = Request(0, kFnPortControl);
  regs.bl = 4;
  regs.cx = 3;
  regs.es = 0x0900;
  Call(regs);
  EXPECT_EQ(regs.cx, 3);
  // Characters are taken back oldest first, so "SEN" comes out and only 'D' is left for
  // sub-function 1 to discard.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 3), "SEN");
  EXPECT_EQ(Port(0).txCount, 1);
  regs = Request(0, kFnPortControl);
  regs.bl = 1;
  Call(regs);
  EXPECT_EQ(Port(0).txCount, 0);
  // With CTS up again, anything left in the ring would now go out, so the silence proves that both
  // sub-functions removed the characters.
  peer1.lines = kLineCts | kLineDsr | kLineDcd;
  RunFor(5);
  EXPECT_TRUE(peer1.sent.empty()) << "taken back and emptied: never sent";
}

// Watches the peer's break line at every host turn.
struct BreakWatch {
  const LinePeer* peer;
  uint64_t onAt = 0, offAt = 0;
  // A static function with a context pointer fits the device's callback. A time of 0 means "not
  // seen yet", so only the first change in each direction is kept.
  static bool Service(void* context, uint64_t nowNs) {
    auto* w = static_cast<BreakWatch*>(context);
    if (w->peer->breakOn && w->onAt == 0) w->onAt = nowNs;
    if (!w->peer->breakOn && w->onAt != 0 && w->offAt == 0) w->offAt = nowNs;
    return false;
  }
};

TEST_F(SerialTest, BreakLastsItsDuration) {
  ASSERT_EQ(Open(0), kStatusDone);
  ASSERT_EQ(SetLine(0, 0x0183, 100), kStatusDone);
  BreakWatch watch{&peer1};
  HostDevice device;
  device.context = &watch;
  device.service = BreakWatch::Service;
  const int handle = HostRegisterDevice(device);
  // The break call returns only when the break is over, so the two clock readings measure it: at
  // least the 100 ms set above and less than 150.
  const uint64_t start = ClockNowNs();
  Registers regs = Request(0, kFnPortControl);
  regs.bl = 2;
  EXPECT_EQ(Call(regs), kStatusDone);
  const uint64_t end = ClockNowNs();
  RunFor(1);
  // The device holds the address of the local watch, so it must be removed before the test
  // returns.
  HostUnregisterDevice(handle);
  EXPECT_NE(watch.onAt, 0u) << "the line saw the break";
  EXPECT_FALSE(peer1.breakOn);
  EXPECT_GE(end - start, 100000000ull);
  EXPECT_LT(end - start, 150000000ull);
  EXPECT_EQ(IoIn(0x3FB) & LcrBreak, 0);
}

}  // namespace
}  // namespace lirvax
