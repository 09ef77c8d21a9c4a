// Line errors, receive overflow, modem changes and event delivery.
#include "serial_fixture.h"

namespace lirvax {
namespace {

// Settings word that the tests below OR their kLs option bits into. A case that passes 0 as its
// options relies on those bits being clear here.
constexpr uint16_t k115200 = 0x0183;

// Runs the four error kinds through one port that stays open. Each pass must take the character
// out and collect the error before it ends, since the next one waits for a count of exactly 1 and
// compares CH as a whole.
TEST_F(SerialTest, LineErrorsReachTheSummaryAndTheHandler) {
  struct Case {
    const char* name;
    uint8_t value;
    uint8_t errors;
  };
  // A break is delivered as a 0x00 character, so its value is 0 and the other cases use a letter
  // that shows up in the ring.
  const Case cases[] = {{"overrun", 'o', kLineOverrun},
                        {"parity", 'p', kLineParity},
                        {"framing", 'f', kLineFraming},
                        {"break", 0, kLineBreak}};
  RegisterHandler();
  ASSERT_EQ(Open(0), kStatusDone);
  for (const Case& c : cases) {
    events.clear();
    peer1.Send(c.value, c.errors);
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 1; })) << c.name;
    ASSERT_EQ(events.size(), 1u) << c.name;
    // Events number ports from 1 while requests take an index from 0, so index 0 is reported as
    // port 1.
    EXPECT_EQ(events[0].port, 1);
    // The high byte of the word holds the event code and the low byte the line error bits. The
    // shift binds tighter than the OR.
    EXPECT_EQ(events[0].word, kLineErrorEvent << 8 | c.errors) << c.name;
    EXPECT_EQ(events[0].dataSegment, ProgramDataSegment()) << "the handler runs with its DS";
    // The length is given explicitly because the break's 0x00 would end a plain C string and leave
    // nothing to compare.
    EXPECT_EQ(TakeReceived(0), std::string(1, static_cast<char>(c.value)))
        << c.name << ": the character still arrives";
    Registers status = Status(0);
    EXPECT_EQ(status.al, kStatusErrorRecorded);
    EXPECT_EQ(status.ch, c.errors) << c.name;
    EXPECT_EQ(Status(0).ch, 0) << c.name << ": collected";
  }
  // The handler's data segment is active only during a delivery; afterwards the engine is back at
  // 0.
  EXPECT_EQ(SerialEngine().activeDataSegment, 0);
}

TEST_F(SerialTest, EventWordCarriesDosBusy) {
  RegisterHandler();
  ASSERT_EQ(Open(0), kStatusDone);
  *HostDosBusyFlag() = 1;
  peer1.Send('p', kLineParity);
  // The result is kept in a variable so that the busy flag is back at 0 before ASSERT_TRUE can
  // leave the test. The flag has to stay up until the event is built.
  const bool arrived = RunUntil([&] { return !events.empty(); });
  *HostDosBusyFlag() = 0;
  ASSERT_TRUE(arrived);
  EXPECT_EQ(events[0].word, kEventDosBusy | kLineErrorEvent << 8 | kLineParity);
}

TEST_F(SerialTest, FullRingDropsAndReportsEachCharacter) {
  RegisterHandler();
  ASSERT_EQ(Open(0, 16, 256), kStatusDone);
  // Exactly 16 characters fill the 16-byte ring. All its places are usable, so no overflow is
  // reported yet.
  peer1.Send("0123456789ABCDEF");
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 16; }));
  EXPECT_TRUE(events.empty());
  peer1.Send("xyz");
  ASSERT_TRUE(RunUntil([&] { return events.size() == 3; }));
  // For an overflow the low byte is the lost character itself, not a set of error bits.
  EXPECT_EQ(events[0].word, kReceiveOverflowEvent << 8 | 'x');
  EXPECT_EQ(events[1].word, kReceiveOverflowEvent << 8 | 'y');
  EXPECT_EQ(events[2].word, kReceiveOverflowEvent << 8 | 'z');
  Registers regs = Request(0, kFnReadPort);
  // With BH 3 the request takes nothing out of the ring, as the full text read below shows. It
  // answers with the error status as long as the overflow has not been collected.
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusErrorRecorded);
  EXPECT_EQ(TakeReceived(0), "0123456789ABCDEF") << "dropped, nothing overwritten";
  Registers status = Status(0);
  // Reading the status collects the overflow bit, which is why the same query succeeds right after
  // it.
  EXPECT_EQ(status.ch, 0x01);
  regs = Request(0, kFnReadPort);
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusDone);
}

// The handler is called while the ring is full and the new character is not yet stored. If it
// frees a place, the character goes there: 'x' arrives, the handler takes '0', 'x' is stored; then
// 'y' arrives and '1' makes way for it.
TEST_F(SerialTest, HandlerThatMakesRoomKeepsTheCharacter) {
  RegisterHandler();
  std::string takenInHandler;
  onEvent = [&](uint16_t port, uint16_t) {
    // Turns the event's port number back into the index that requests expect.
    Registers own = Request(static_cast<uint8_t>(port - 1), kFnPortControl);
    own.bl = 3;
    // One character, the oldest, is moved to the start of segment 0x0A00, where the handler picks
    // it up.
    own.cx = 1;
    own.es = 0x0A00;
    Call(own);
    takenInHandler += static_cast<char>(*RealMemory(0x0A00, 0));
  };
  ASSERT_EQ(Open(0, 16, 256), kStatusDone);
  peer1.Send("0123456789ABCDEF");
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 16; }));
  peer1.Send("xy");
  // The count is 16 before, between and after the two characters, so only the second event shows
  // that both were handled.
  ASSERT_TRUE(RunUntil([&] { return events.size() == 2 && RxCount(0) == 16; }));
  RunFor(1);
  EXPECT_EQ(takenInHandler, "01");
  EXPECT_EQ(TakeReceived(0), "23456789ABCDEFxy");
  EXPECT_EQ(Port(0).flags & kPortReceiveOverflow, 0) << "the flag is cleared again";
  EXPECT_EQ(Status(0).ch, 0);
}

TEST_F(SerialTest, StoreWhenFullOverwrites) {
  struct Case {
    uint16_t settings;
    const char* ring;
  };
  // With the ring full, 'x' and 'y' go to the same place because neither advances the write
  // position. In the first case both land on '0', in the second both replace 'F', the newest. Only
  // 'y' is left each time.
  const Case cases[] = {
      {kLsStoreWhenFull, "y123456789ABCDEF"},  // at the write position, which stays
      {kLsStoreWhenFull | kLsOverwriteNewest, "0123456789ABCDEy"},
      {kLsOverwriteNewest, "0123456789ABCDEF"},  // bit 12 alone: dropped
  };
  RegisterHandler();
  for (const Case& c : cases) {
    events.clear();
    ASSERT_EQ(Open(0, 16, 256, k115200 | c.settings), kStatusDone);
    peer1.Send("0123456789ABCDEF");
    ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 16; }));
    peer1.Send("xy");
    ASSERT_TRUE(RunUntil([&] { return events.size() == 2; }));
    // Overwriting does not silence the event: each character that finds the ring full is still
    // reported.
    EXPECT_EQ(events[1].word, kReceiveOverflowEvent << 8 | 'y');
    EXPECT_EQ(RxCount(0), 16);
    EXPECT_EQ(TakeReceived(0), c.ring) << std::hex << c.settings;
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

TEST_F(SerialTest, ModemChangeEventOnlyUnderHardwareHandshakeForRingOrCarrier) {
  struct Case {
    const char* name;
    uint16_t settings;
    uint8_t lines;   // the new levels
    uint8_t pulses;  // lines that went and came back
    bool event;
    uint8_t detail;
  };
  const uint8_t all = kLineCts | kLineDsr | kLineDcd;
  // The detail byte is the modem status, with levels in the high half and changes in the low half.
  // Carrier dropping gives 0x38: CTS 0x10, DSR 0x20 and the carrier change 0x08. A ring that ended
  // gives 0xB4: CTS, DSR and carrier high (0xB0) plus the ring change 0x04.
  const Case cases[] = {
      {"carrier drops", kLsHardwareHandshake, kLineCts | kLineDsr, 0, true, 0x38},
      {"ring ends", kLsHardwareHandshake, all, kLineRi, true, 0xB4},
      {"CTS drops", kLsHardwareHandshake, kLineDsr | kLineDcd, 0, false, 0},
      {"DSR and carrier drop", kLsHardwareHandshake, kLineCts, 0, false, 0},
      {"carrier drops, no handshake", 0, kLineCts | kLineDsr, 0, false, 0},
  };
  RegisterHandler();
  for (const Case& c : cases) {
    events.clear();
    peer1.lines = all;
    ASSERT_EQ(Open(0, 256, 256, k115200 | c.settings), kStatusDone);
    peer1.lines = c.lines;
    peer1.pulses = c.pulses;
    // Waiting for the recorded change proves that the interrupt was served. An empty event list
    // below then means the event was withheld, not that it is late.
    ASSERT_TRUE(RunUntil([&] { return (Port(0).modemStatus & MsrDeltas) != 0; })) << c.name;
    RunFor(2);
    if (c.event) {
      ASSERT_EQ(events.size(), 1u) << c.name;
      EXPECT_EQ(events[0].word, kModemChangeEvent << 8 | c.detail) << c.name;
    } else {
      EXPECT_TRUE(events.empty()) << c.name;
    }
    // The stored levels follow the line whether or not an event was raised.
    EXPECT_EQ(Port(0).modemStatus & MsrLines, c.lines) << c.name;
    ASSERT_EQ(Close(0), kStatusDone);
  }
}

// The framing error on 'c' raises the event, and its handler closes the port while a read on that
// port is still waiting further up the call chain.
TEST_F(SerialTest, HandlerMayCloseThePortThatRaisedTheEvent) {
  RegisterHandler();
  onEvent = [&](uint16_t port, uint16_t) {
    Registers own = Request(static_cast<uint8_t>(port - 1), kFnClosePort);
    EXPECT_EQ(Call(own), kStatusDone);
  };
  ASSERT_EQ(Open(0, 256, 256, k115200, 0x43F8), kStatusDone);
  ASSERT_EQ(Open(2, 256, 256, k115200, 0x43E8), kStatusDone);  // shares IRQ 4
  peer1.Send("ab");
  peer1.Send('c', kLineFraming);
  peer1.Send("def");
  peer3.Send("three");
  // A reader waiting for more than will come: the close ends its wait.
  Registers regs = Request(0, kFnReadPort);
  regs.bh = 1;
  // Only six characters are sent, so a wait for ten can end only through the close. CX comes back
  // unchanged.
  regs.cx = 10;
  regs.ds = 0x0900;
  EXPECT_EQ(Call(regs), kStatusNotOpen);
  EXPECT_EQ(regs.cx, 10);
  // The close comes with 'c', so "def" raises nothing more.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_FALSE(peer1.isOpen);
  // The other port on the IRQ goes on being served.
  ASSERT_TRUE(RunUntil([&] { return RxCount(2) == 5; }));
  EXPECT_EQ(TakeReceived(2), "three");
  // IRQ 4 uses vector 8 + 4 = 12. It must stay hooked while the second port on it is open.
  EXPECT_EQ(GetVector(8 + 4), PortInterruptHandler);
  EXPECT_EQ(SerialEngine().ringCount, 1);
}

TEST_F(SerialTest, VanishingLineShowsABreak) {
  RegisterHandler();
  ASSERT_EQ(Open(0), kStatusDone);
  peer1.Send("ok");
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 2; }));
  WriteText(0, "lost line");
  peer1.vanish = true;
  peer1.present = false;
  ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
  // Only the event code is compared exactly. The low byte may carry further error bits beside the
  // break, so the break is tested on its own.
  EXPECT_EQ(events[0].word & 0xFF00, kLineErrorEvent << 8);
  EXPECT_NE(events[0].word & kLineBreak, 0);
  RunFor(50);
  Registers status = Status(0);
  EXPECT_NE(status.ch & kLineBreak, 0);
  EXPECT_EQ(status.cl & MsrLines, 0) << "CTS, DSR and DCD low while gone";
  EXPECT_EQ(Close(0, 0), kStatusDone);
}

TEST_F(SerialTest, SecondaryInterruptRouteWithoutHandler) {
  // Static because the interrupt routine set below is a lambda without captures and could not
  // reach a local. Being static, it also outlives one run and has to be emptied first.
  static std::vector<Registers> secondaryCalls;
  secondaryCalls.clear();
  // Both values must be in place before SerialInstall, as vector 0x61 is checked right after it.
  ServiceNumber = kSerialServiceInterrupt;
  SecondaryInterrupt = 0x61;
  SerialInstall();
  ASSERT_EQ(GetVector(0x61), PortInterruptHandler);
  ASSERT_EQ(Open(0), kStatusDone);
  peer1.Send('p', kLineParity);
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 1; }));
  EXPECT_EQ(Port(0).errorSummary, kLineParity) << "lost, not re-scanned";

  // From here on the vector leads to a routine that records its registers, so the second error is
  // seen where the first was not.
  SetVector(0x61, [](Registers& regs) { secondaryCalls.push_back(regs); });
  *HostDosBusyFlag() = 1;
  peer1.Send('f', kLineFraming);
  const bool arrived = RunUntil([&] { return !secondaryCalls.empty(); });
  *HostDosBusyFlag() = 0;
  ASSERT_TRUE(arrived);
  // Bit 7 of AH is the DOS busy mark, set because the flag was up at delivery.
  EXPECT_EQ(secondaryCalls[0].ah, kLineErrorEvent | 0x80);
  EXPECT_EQ(secondaryCalls[0].al, 0) << "the port index";
  // CH holds the whole summary, so the parity error from before is still in it next to the new
  // framing error.
  EXPECT_EQ(secondaryCalls[0].ch, kLineParity | kLineFraming);
  EXPECT_EQ(secondaryCalls[0].bl, 0x0B);
  EXPECT_EQ(Port(0).errorSummary, kLineParity | kLineFraming) << "nothing cleared";
  ASSERT_EQ(Close(0), kStatusDone);
  // A global that later tests would otherwise inherit.
  SecondaryInterrupt = 0;
}

TEST_F(SerialTest, EventsDuringDeliveryAreDroppedNotNested) {
  RegisterHandler();
  // COM2 in loopback: its ring line follows OUT1, so switching OUT1 off from
  // inside COM1's event ends a ring on COM2 at once, an interrupt of higher
  // priority than COM1's.
  ASSERT_EQ(Open(1, 256, 256, k115200 | kLsHardwareHandshake), kStatusDone);
  Registers loop = Request(1, kFnSetModemControl);
  loop.bl = 0x17;  // DTR, RTS, OUT1, loopback
  ASSERT_EQ(Call(loop), kStatusDone);
  // Entering loopback changes COM2's lines. Any events from that are let through and dropped here
  // so that the counts below start from zero.
  RunFor(2);
  Status(1);
  events.clear();
  int depth = 0;
  int deepest = 0;
  onEvent = [&](uint16_t port, uint16_t) {
    ++depth;
    deepest = std::max(deepest, depth);
    // Only COM1's event switches OUT1 off; the COM2 event at the end of the test just gets
    // recorded.
    if (port == 1) {
      Registers own = Request(1, kFnSetModemControl);
      own.bl = 0x13;  // OUT1 off
      EXPECT_EQ(Call(own), kStatusDone);
      // The next request enables interrupts: COM2's comes in here.
      Registers next = Request(1, kFnGetLineSettings);
      EXPECT_EQ(Call(next), kStatusDone);
      // Of the two ring bits, 0x40 is the level and 0x04 the end of a ring. 0x04 alone means the
      // ring is over and its interrupt was served.
      EXPECT_EQ(Port(1).modemStatus & 0x44, 0x04) << "served inside the handler";
    }
    --depth;
  };
  ASSERT_EQ(Open(0), kStatusDone);
  peer1.Send('p', kLineParity);
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 1; }));
  RunFor(2);
  // COM2's event came up during COM1's delivery and is gone for good: it is neither nested nor
  // queued.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].port, 1);
  EXPECT_EQ(deepest, 1) << "the handler is never re-entered";
  EXPECT_EQ(Port(1).modemStatus & 0x44, 0x04) << "COM2's ring ended and was served";
  EXPECT_EQ(SerialEngine().eventByte, kEventHandlerRegistered);

  // The next event is delivered again.
  loop = Request(1, kFnSetModemControl);
  loop.bl = 0x17;
  Call(loop);
  Registers off = Request(1, kFnSetModemControl);
  off.bl = 0x13;
  Call(off);
  ASSERT_TRUE(RunUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1].port, 2);
  EXPECT_EQ(events[1].word >> 8, kModemChangeEvent);
}

TEST_F(SerialTest, HandlerRequestsKeepTheirStatusApartFromAWaitingRequest) {
  RegisterHandler();
  // Differs from the expected status, so the last check fails if the handler never ran.
  uint8_t handlerStatus = 0xEE;
  onEvent = [&](uint16_t port, uint16_t) {
    Registers own = Request(static_cast<uint8_t>(port - 1), kFnGetPortStatus);
    handlerStatus = Call(own);  // collects the error: bit 6 of CH keeps it 0x80
  };
  ASSERT_EQ(Open(0, 256, 256, k115200 | kLsTransmitXonXoff), kStatusDone);
  peer1.Send('a');
  peer1.Send('e', kLineFraming);  // a frame later, while the read waits
  Registers regs = Request(0, kFnReadPort);
  regs.bh = 1;
  // 'a' alone does not satisfy the read. It is still waiting when 'e' brings the error and the
  // handler makes its own request inside it.
  regs.cx = 2;
  regs.ds = 0x0900;
  EXPECT_EQ(Call(regs), kStatusDone) << "the handler collected the error; its status stays its own";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(RealMemory(0x0900, 0)), 2), "ae");
  EXPECT_EQ(handlerStatus, kStatusErrorRecorded);
}

}  // namespace
}  // namespace lirvax
