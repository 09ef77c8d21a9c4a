// The service entry, the status codes and the program-level operations.
#include "serial_fixture.h"

namespace lirvax {
namespace {

// A call whose AH lies below the driver's range goes on to the holder the driver found on
// interrupt 0x14. The values run up to 0xF5, the last one forwarded, and the holder must see every
// register and flag as the caller set them.
TEST_F(SerialTest, CodesBelowTheDriverReachThePreviousHolderUntouched) {
  for (uint8_t ah : {0x00, 0x03, 0x7F, 0xF5}) {
    previousCalls.clear();
    Registers regs{};
    regs.ah = ah;
    regs.al = 0x41;
    regs.bx = 0x1234;
    regs.cx = 0x5678;
    regs.dx = 0x0001;
    regs.bp = 0x1111;
    regs.si = 0x2222;
    regs.di = 0x3333;
    regs.ds = 0x4444;
    regs.es = 0x5555;
    regs.flags = kFlagCarry | kFlagZero;
    // The copy is taken before the call because IntCall works on regs itself and RecordingPrevious
    // overwrites AX after recording.
    const Registers sent = regs;
    IntCall(kSerialServiceInterrupt, regs);
    ASSERT_EQ(previousCalls.size(), 1u) << "AH " << int(ah);
    EXPECT_EQ(0, memcmp(&previousCalls[0], &sent, sizeof sent)) << "AH " << int(ah);
    EXPECT_EQ(regs.ax, 0x6060) << "the previous holder's answer comes back";
    EXPECT_EQ(regs.flags, sent.flags);
  }
  // The list still holds the one call from the last turn of the loop, so a forwarded request would
  // make it 2.
  Registers regs = Request(0, kFnGetLineSettings);
  Call(regs);
  EXPECT_EQ(previousCalls.size(), 1u) << "0xF6 and above stay with the driver";
}

// A request gives back its answer in AL, BX and CX here. AH, the flags and the registers that
// carry no answer must come back as they were sent.
TEST_F(SerialTest, DriverRestoresCallerFlagsAndUnmentionedRegisters) {
  Registers regs = Request(0, kFnGetLineSettings);
  regs.flags = kFlagCarry;
  regs.dx = 0xBEEF;
  regs.si = 0x0102;
  Call(regs);
  EXPECT_EQ(regs.flags, kFlagCarry);
  EXPECT_EQ(regs.ah, kFnGetLineSettings);
  EXPECT_EQ(regs.dx, 0xBEEF);
  EXPECT_EQ(regs.si, 0x0102);
  EXPECT_EQ(regs.bx, kDefaultLineSettings);
  EXPECT_EQ(regs.cx, kDefaultBreakMs);
}

TEST_F(SerialTest, StatusCodes) {
  // 1: index 8 or more, nothing looked at.
  for (uint8_t index : {8, 9, 0xFF}) {
    Registers regs = Request(index, kFnGetLineSettings);
    // The marker shows that a refused request writes no output, since a successful one would put
    // the line settings in BX.
    regs.bx = 0x7777;
    EXPECT_EQ(Call(regs), kStatusBadPort);
    EXPECT_EQ(regs.bx, 0x7777);
  }
  // 3: functions that need an open port, on a closed one, outputs unchanged.
  struct NotOpen {
    uint8_t ah, bh, bl;
  };
  const NotOpen closed[] = {
      {kFnGetPortSetup, 0, 0},  {kFnWritePort, 0, 'A'}, {kFnWritePort, 3, 0},
      {kFnReadPort, 0, 0},      {kFnReadPort, 3, 0},    {kFnSetModemControl, 0, 3},
      {kFnGetPortStatus, 0, 0}, {kFnPortControl, 0, 0}, {kFnPortControl, 0, 3},
      {kFnPortControl, 0, 4},   {kFnClosePort, 0, 1}};
  for (const NotOpen& c : closed) {
    Registers regs = Request(0, c.ah);
    regs.bh = c.bh;
    regs.bl = c.bl;
    // CX and DX carry markers, since a count or status written for a closed port would overwrite
    // them.
    regs.cx = 0x4242;
    regs.dx = 0x0FED;
    EXPECT_EQ(Call(regs), kStatusNotOpen) << std::hex << int(c.ah) << " " << int(c.bl);
    EXPECT_EQ(regs.cx, 0x4242);
    EXPECT_EQ(regs.dx, 0x0FED);
  }
  EXPECT_FALSE(peer1.isOpen);
  // Program-level calls number ports from 1 and requests from 0, so port 1 here is index 0. The
  // count of 0 looks like an empty ring; only DriverStatus tells that the port is closed.
  EXPECT_EQ(SerialRxCount(1), 0);
  EXPECT_EQ(DriverStatus, kStatusNotOpen);
  EXPECT_EQ(SerialTxCount(1), 0);

  // 4, 2, 6, 5.
  ASSERT_EQ(Open(0), kStatusDone);
  // Open sends the line settings first and expects them to be accepted, so they may be changed on
  // an open port; only the open request itself is refused.
  EXPECT_EQ(Open(0), kStatusAlreadyOpen);
  for (uint8_t ah : {kFnWritePort, kFnReadPort}) {
    Registers regs = Request(0, ah);
    regs.bh = 4;
    EXPECT_EQ(Call(regs), kStatusBadArgument);
  }
  Registers control = Request(0, kFnPortControl);
  control.bl = 7;
  EXPECT_EQ(Call(control), kStatusBadArgument);
  // Index 1 has not been opened in this test, so kStatusNotOpen would come back if the open check
  // ran first.
  control = Request(1, kFnPortControl);
  control.bl = 7;
  EXPECT_EQ(Call(control), kStatusBadArgument) << "checked before the open check";

  peer1.Send('x');
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 1; }));
  // With 2 in BL the close is refused while a character waits, and the port must go on working:
  // 'x' is still in the ring, so 'y' brings the count to 2. With 0 in BL the close below succeeds
  // despite both.
  EXPECT_EQ(Close(0, 2), kStatusCharsWaiting);
  EXPECT_TRUE(Port(0).IsOpen());
  peer1.Send('y');
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 2; })) << "still receiving";
  EXPECT_EQ(Close(0, 0), kStatusDone);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_FALSE(peer1.isOpen) << "the line is released at close";

  EXPECT_EQ(Open(4, 256, 256, 0x0183), kStatusNoUart) << "nothing at 0x280";
  EXPECT_FALSE(Port(4).IsOpen());
}

TEST_F(SerialTest, OpenPortIrqAboveSevenRefused) {
  // The top four bits of 0x8000 give IRQ 8, one past the highest accepted, and the low twelve bits
  // give a base of 0.
  EXPECT_EQ(Open(0, 256, 256, 0x0183, 0x8000), kStatusBadArgument);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_FALSE(peer1.isOpen);
}

TEST_F(SerialTest, NoUartKeepsTheLinesReason) {
  // The status code has no room for the cause, so the line's own text is kept for
  // SerialLastOpenError. A later successful open empties it again.
  peer1.openFailReason = "/dev/ttyS0: Device or resource busy";
  EXPECT_EQ(Open(0), kStatusNoUart);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_NE(SerialLastOpenError().find("busy"), std::string::npos) << SerialLastOpenError();
  peer1.openFailReason.clear();
  EXPECT_EQ(Open(0), kStatusDone);
  EXPECT_EQ(SerialLastOpenError(), "");
}

TEST_F(SerialTest, ErrorRecordedStatusRepeatsUntilCollected) {
  ASSERT_EQ(Open(0), kStatusDone);
  peer1.Send('p', kLineParity);
  // The damaged character is still stored and counted. RxCount drops the status in AL, and polling
  // with it does not collect the error.
  ASSERT_TRUE(RunUntil([&] { return RxCount(0) == 1; }));
  Registers regs = Request(0, kFnWritePort);
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusErrorRecorded) << "done, with an error waiting";
  EXPECT_EQ(regs.cx, 0);
  regs = Request(0, kFnReadPort);
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusErrorRecorded);
  EXPECT_EQ(regs.cx, 1);
  // Reading the port status hands over the error bits in CH and clears them, so the following
  // requests report kStatusDone again.
  Registers status = Status(0);
  EXPECT_EQ(status.al, kStatusErrorRecorded);
  EXPECT_EQ(status.ch, kLineParity);
  EXPECT_EQ(Status(0).al, kStatusDone) << "collected";
  regs = Request(0, kFnReadPort);
  regs.bh = 3;
  EXPECT_EQ(Call(regs), kStatusDone);
}

TEST_F(SerialTest, SerialSetLineComposesOrRefuses) {
  struct Case {
    uint8_t rate, parity, data, stop, options;
    uint16_t breakMs;
    bool accepted;
    uint16_t bx, cx;
  };
  // BX packs the rate from bit 5, parity from bit 3, stop bits less one in bit 2, data bits less
  // five in bits 0 and 1, and the options from bit 9 up. Rate 7, parity 3, 7 data bits and 1 stop
  // bit give 0xE0 + 0x18 + 0 + 2 = 0xFA. A break length of 0 reads back as 250.
  const Case cases[] = {
      {5, 0, 8, 1, 0, 0, true, 0x00A3, 250},
      {7, 3, 7, 1, 0, 100, true, 0x00FA, 100},
      {12, 1, 5, 2, 0, 0, true, 0x018C, 250},
      {0x1F, 0, 8, 1, 0, 0, true, 0x01E3, 250},  // rate cut to 4 bits
      {2, 0, 8, 1, 0xFF, 0, true, 0xFE43, 250},  // option bit 0 ignored
      {2, 0, 8, 1, 0x02, 0, true, 0x0243, 250},  // option bit 1 is bit 9
      {2, 2, 8, 1, 0, 0, false, 0, 0},
      {2, 4, 8, 1, 0, 0, false, 0, 0},
      {2, 0, 4, 1, 0, 0, false, 0, 0},
      {2, 0, 9, 1, 0, 0, false, 0, 0},
      {2, 0, 8, 0, 0, 0, false, 0, 0},
      {2, 0, 8, 3, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the defaults, so a refused one can be seen to leave them in place.
    SerialEngineReset();
    SerialSetLine(2, c.rate, c.parity, c.data, c.stop, c.options, c.breakMs);
    Registers regs = Request(1, kFnGetLineSettings);
    Call(regs);
    if (c.accepted) {
      EXPECT_EQ(DriverStatus, 0) << int(c.rate) << "," << int(c.parity) << "," << int(c.data);
      EXPECT_EQ(regs.bx, c.bx) << std::hex << int(c.rate) << "," << int(c.options);
      EXPECT_EQ(regs.cx, c.cx);
    } else {
      EXPECT_EQ(DriverStatus, kStatusBadArgument)
          << int(c.parity) << "," << int(c.data) << "," << int(c.stop);
      EXPECT_EQ(regs.bx, kDefaultLineSettings) << "settings unchanged";
    }
  }
  // Port numbers run from 1 to 8, so 0 and 9 are the nearest values outside on either side.
  SerialSetLine(0, 5, 0, 8, 1, 0, 0);
  EXPECT_EQ(DriverStatus, kStatusBadPort) << "port number 0";
  SerialSetLine(9, 5, 0, 8, 1, 0, 0);
  EXPECT_EQ(DriverStatus, kStatusBadPort);
}

TEST_F(SerialTest, SerialOpenChecksBaseAndIrqBeforeAnyRequest) {
  struct Case {
    int base;
    uint8_t irq;
  };
  // The base must fit in twelve bits and the IRQ in 0 to 7; 0x1000 and 8 are the first values too
  // large.
  for (const Case& c : {Case{-1, 4}, Case{0x1000, 4}, Case{0x3F8, 8}}) {
    DriverStatus = 0;
    // The program-level calls share DriverRequest. The marker in AX and the 0 in DX would be
    // overwritten if SerialOpen filled the request before checking its arguments.
    DriverRequest = Registers{};
    DriverRequest.ax = 0x5A5A;
    SerialOpen(1, rxBuffer, 256, txBuffer, 16, c.base, c.irq);
    EXPECT_EQ(DriverStatus, kStatusBadArgument) << c.base << " " << int(c.irq);
    EXPECT_EQ(DriverRequest.ax, 0x5A5A) << "no request filled or issued";
    EXPECT_EQ(DriverRequest.dx, 0);
    EXPECT_FALSE(Port(0).IsOpen());
  }
  EXPECT_FALSE(peer1.isOpen);
}

TEST_F(SerialTest, ProgramLevelOperationsCarryATransfer) {
  SerialSetLine(1, kRate115200, 0, 8, 1, 0, 0);
  ASSERT_EQ(DriverStatus, 0);
  SerialOpen(1, rxBuffer, 8192, txBuffer, 16, ComPortTable[0].base, ComPortTable[0].irq);
  ASSERT_EQ(DriverStatus, 0);
  EXPECT_TRUE(peer1.dtr);
  EXPECT_TRUE(peer1.rts);
  for (char c : std::string("%\nO1234\n")) SerialWriteChar(1, static_cast<uint8_t>(c));
  // Both ends are checked: the driver's ring must be empty and all 8 characters must have reached
  // the peer.
  ASSERT_TRUE(RunUntil([&] { return SerialTxCount(1) == 0 && peer1.sent.size() == 8; }));
  EXPECT_EQ(Sent(peer1), "%\nO1234\n");

  peer1.Send("G1");
  ASSERT_TRUE(RunUntil([&] { return SerialRxCount(1) == 2; }));
  uint8_t ch = 0;
  SerialReadChar(1, ch);
  EXPECT_EQ(ch, 'G');
  SerialReadChar(1, ch);
  EXPECT_EQ(ch, '1');

  SerialSetModem(1, false, true, false);
  EXPECT_FALSE(peer1.dtr);
  // The variables start with values other than those expected, so a call that left them alone
  // would fail.
  bool dtr = true, rts = false, loopback = true;
  uint16_t line = 0xFFFF, modem = 0xFFFF;
  SerialGetStatus(1, dtr, rts, loopback, line, modem);
  EXPECT_FALSE(dtr);
  EXPECT_TRUE(rts);
  EXPECT_FALSE(loopback);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(modem & MsrLines, kLineCts | kLineDsr | kLineDcd);

  SerialClose(1, false, false);
  EXPECT_EQ(DriverStatus, 0);
  EXPECT_FALSE(peer1.isOpen);
  SerialWriteChar(1, 'Q');
  EXPECT_EQ(DriverStatus, kStatusNotOpen);
  // SerialReadChar copies BL to ch even when the request fails, and the write before it left 'Q'
  // there. A caller must look at DriverStatus before using the character.
  ch = 0x55;
  SerialReadChar(1, ch);
  EXPECT_EQ(DriverStatus, kStatusNotOpen);
  EXPECT_EQ(ch, 'Q') << "BL left from the previous request";
}

TEST_F(SerialTest, EventHandlerRegistrationUsesProgramDataSegment) {
  RegisterHandler();
  EXPECT_EQ(SerialEngine().eventDataSegment, ProgramDataSegment());
  EXPECT_EQ(SerialEngine().eventByte, kEventHandlerRegistered);
  // A null handler address removes the registration and sets the event byte back to 0.
  SerialSetEventHandler(FarPtr{}, nullptr);
  EXPECT_EQ(DriverStatus, 0);
  EXPECT_EQ(SerialEngine().eventByte, 0);
}

TEST_F(SerialTest, InstallRemoveAndInterruptNumbers) {
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), DriverService);
  SerialInstall();  // again: puts back first, so the previous holder stays ours
  // Without putting the vector back first, the second install would find DriverService there and
  // record the driver as its own previous holder.
  EXPECT_EQ(SerialEngine().servicePrevious, RecordingPrevious);

  // PortControl 6 moves both interrupts; the old vectors are put back.
  Registers regs = Request(0, kFnPortControl);
  regs.bl = 6;
  // CL gives the new service interrupt and CH the secondary one, which leads to
  // PortInterruptHandler.
  regs.cl = 0x60;
  regs.ch = 0x61;
  EXPECT_EQ(Call(regs), kStatusDone);
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), RecordingPrevious);
  EXPECT_EQ(GetVector(0x60), DriverService);
  EXPECT_EQ(GetVector(0x61), PortInterruptHandler);
  // The program-level operations go on reaching the driver, and installing
  // again keeps the new numbers.
  EXPECT_EQ(ServiceNumber, 0x60);
  EXPECT_EQ(SecondaryInterrupt, 0x61);
  // Interrupt 0x14 belongs to RecordingPrevious again, so a program-level call still using the old
  // number would be recorded here.
  previousCalls.clear();
  SerialSetLine(1, kRate9600, 0, 8, 1, 0, 0);
  EXPECT_EQ(DriverStatus, 0);
  EXPECT_TRUE(previousCalls.empty());
  EXPECT_EQ(Port(0).lineSettings, 0x00E3);
  SerialInstall();
  EXPECT_EQ(GetVector(0x60), DriverService);
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), RecordingPrevious);

  RegisterHandler();
  SerialRemove();
  EXPECT_EQ(SerialEngine().eventByte, 0) << "the handler was removed first";
  EXPECT_EQ(GetVector(0x60), nullptr);
  EXPECT_EQ(GetVector(0x61), nullptr);
  SerialRemove();  // nothing hooked: nothing changes
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), RecordingPrevious);
}

// Keeps the exit hook the host had before the test, to be put back at its end.
ExitHook g_earlierHook = nullptr;
int g_earlierHookRuns = 0;
void EarlierHook() {
  ++g_earlierHookRuns;
}

TEST_F(SerialTest, DriverStartChainsAnExitHookThatGivesEverythingBack) {
  static int runs = 0;
  // A repeated run in the same process would find no newly chained hook, so it is skipped.
  if (runs++ != 0) GTEST_SKIP() << "the driver chains its exit hook once per process";
  SerialRemove();
  // EarlierHook must be in place before SerialDriverStart, as the driver chains to the hook it
  // finds then.
  g_earlierHook = HostSwapExitHook(EarlierHook);
  SerialDriverStart();
  EXPECT_EQ(ServiceNumber, kSerialServiceInterrupt);
  EXPECT_EQ(SecondaryInterrupt, 0);
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), DriverService);
  ASSERT_EQ(Open(0), kStatusDone);
  // IRQ 4 arrives on vector 8 + 4 = 12, which the open has hooked for COM1.
  EXPECT_EQ(GetVector(8 + 4), PortInterruptHandler);

  // The hook the driver chained is now the host's; run the chain once.
  ExitHook driverHook = HostSwapExitHook(nullptr);
  ASSERT_NE(driverHook, nullptr);
  ASSERT_NE(driverHook, EarlierHook);
  driverHook();
  // One call of the driver's hook also runs the hook it replaced, so the count shows that the
  // chain is intact.
  EXPECT_EQ(g_earlierHookRuns, 1);
  EXPECT_EQ(GetVector(kSerialServiceInterrupt), RecordingPrevious);
  EXPECT_FALSE(Port(0).IsOpen()) << "a port left open is closed on the way out";
  EXPECT_FALSE(peer1.isOpen);
  EXPECT_EQ(GetVector(8 + 4), nullptr);
  driverHook();  // nothing hooked any more: a no-op apart from the chain
  EXPECT_EQ(g_earlierHookRuns, 2);
  HostSwapExitHook(g_earlierHook);
}

}  // namespace
}  // namespace lirvax
