// The event handler, the ready wait, the handshaked send and the report of
// a port that does not open, against the driver and a line peer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "transfer/send_ascii.h"
#include "transfer/transfer_fixture.h"

namespace lirvax::test {
namespace {

class TransferSupport : public TransferTest {
 protected:
  // Sets the peer's modem lines to `lines` once model time reaches atNs.
  struct LineChange {
    LinePeer* peer;
    uint64_t atNs;
    uint8_t lines;
    bool done;
  };
  LineChange change{};
  int changeHandle = -1;

  void ChangeLinesAt(uint64_t atNs, uint8_t lines) {
    change = LineChange{&peer1, atNs, lines, false};
    HostDevice device;
    device.context = &change;
    device.service = [](void* context, uint64_t nowNs) {
      auto* c = static_cast<LineChange*>(context);
      if (c->done || nowNs < c->atNs) return false;
      c->peer->lines = c->lines;
      c->done = true;
      return true;
    };
    device.nextDeadlineNs = [](void* context) {
      auto* c = static_cast<LineChange*>(context);
      return c->done ? UINT64_MAX : c->atNs;
    };
    device.pollFds = [](void*, pollfd*, int) { return 0; };
    changeHandle = HostRegisterDevice(device);
  }

  void TearDown() override {
    if (changeHandle >= 0) HostUnregisterDevice(changeHandle);
    TransferTest::TearDown();
  }

  // Opens COM1 for a reception: 8N1, the whole buffers.
  void OpenForReception(uint16_t rxSize = kTransferBufferBytes) {
    SerialSetLine(1, kRate57600, 0, 8, 1, 0, 0);
    SerialOpen(1, Transfer.TransferRxBuffer, rxSize, Transfer.TransferTxBuffer,
               kTransferBufferBytes, 0x3F8, 4);
    ASSERT_EQ(DriverStatus, 0);
  }
};

TEST_F(TransferSupport, EventTextNamesTheHighestErrorBitOrTheOverflow) {
  struct Case {
    uint16_t word;
    bool lineLost;  // the host found the line gone
    const char* text;
  };
  const Case cases[] = {
      {0x011E, false, "BREAK detected"},
      {0x010E, false, "Framing Error"},
      {0x0106, false, "Parity Error"},
      {0x0102, false, "Overrun Error"},
      {0x8104, false, "Parity Error"},
      {0x0241, false, "Receive Buffer Overflow "},
      {0x8241, false, "Receive Buffer Overflow "},
      {0x04B0, false, ""},
      // A vanished line arrives as a break; other errors keep their names.
      {0x0110, true, kLineLostText},
      {0x811E, true, kLineLostText},
      {0x010E, true, "Framing Error"},
      {0x0241, true, "Receive Buffer Overflow "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EventText(c.word, c.lineLost).Str(), c.text)
        << std::hex << c.word << " " << c.lineLost;
}

TEST_F(TransferSupport, LineErrorDuringTextReceptionStopsItClosesThePortAndLeavesTheKey) {
  Session.MenuChoice = kReceiveAsciiEntry;
  OpenForReception();
  TimedKeySourceInstall({{Chr('k'), 500}});
  KeyBufferPush(Chr('a'));  // typed before the error: dropped by the handler
  peer1.Send("ab");
  peer1.Send('c', kLineParity | kLineFraming);
  ASSERT_TRUE(RunUntil([] { return Transfer.StopReception; }, 3000));

  ASSERT_EQ(TimedKeys().screens.size(), 1u);  // the screen while the box waited
  const std::string& boxed = TimedKeys().screens[0];
  EXPECT_NE(boxed.find("Framing Error"), std::string::npos) << boxed;
  EXPECT_NE(boxed.find("#12|"), std::string::npos) << boxed;
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_FALSE(peer1.dtr);
  EXPECT_FALSE(peer1.rts);
  EXPECT_EQ(SerialRxCount(1), 0);
  // The key that dismissed the box is left for the reception.
  EXPECT_EQ(KeyBufferCount(), 1u);
  EXPECT_EQ(ReadKey(), 'k');
}

TEST_F(TransferSupport, OverflowDuringBinaryReceptionIsShownAndEndsIt) {
  Session.MenuChoice = kReceiveBinaryEntry;
  OpenForReception(16);
  TimedKeySourceInstall({{Chr(' '), 500}});
  peer1.Send(std::string(40, 'x'));
  ASSERT_TRUE(RunUntil([] { return Transfer.StopReception; }, 3000));
  ASSERT_EQ(TimedKeys().screens.size(), 1u);
  EXPECT_NE(TimedKeys().screens[0].find("Receive Buffer Overflow"), std::string::npos);
  EXPECT_FALSE(Port(0).IsOpen());
  EXPECT_EQ(Transfer.CurrentChar, 'x');
}

TEST_F(TransferSupport, AnEventWithoutATextLeavesTheReceptionAlone) {
  Session.MenuChoice = kReceiveAsciiEntry;
  OpenForReception();
  SerialEventHandler(1, 0x04B0);  // a modem change
  EXPECT_FALSE(Transfer.StopReception);
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_TRUE(Port(0).IsOpen());
}

TEST_F(TransferSupport, LineErrorWhileSendingIsNotShownAndChangesNothing) {
  Session.MenuChoice = 4;
  ASSERT_TRUE(OpenTextSendPort());
  peer1.Send('c', kLineParity);
  RunFor(50);
  EXPECT_FALSE(Transfer.StopReception);
  EXPECT_FALSE(Toolkit.BoxShown);
  EXPECT_TRUE(Port(0).IsOpen());
  EXPECT_TRUE(peer1.dtr);
}

TEST_F(TransferSupport, CtsLowTimesOutAfter36TicksAndTheCharacterGoesWhenCtsRises) {
  Settings.ControlSignals = 2;
  peer1.lines = kLineDsr | kLineDcd;
  ASSERT_TRUE(OpenTextSendPort());
  const uint32_t start = ClockTickCount();
  EXPECT_EQ(SendHandshaked('A'), kSendTimedOut);
  const uint32_t waited = ClockTickCount() - start;
  EXPECT_GE(waited, 36u);
  EXPECT_LE(waited, 37u);
  EXPECT_TRUE(Toolkit.BoxShown);
  EXPECT_NE(ScreenRowText(21).find("#42|"), std::string::npos) << ScreenDumpText();
  EXPECT_TRUE(peer1.sent.empty());

  // Retried at once, as the callers do: CTS rises 0.5 s into the retry.
  const uint64_t rise = ClockNowNs() + 500'000'000ull;
  ChangeLinesAt(rise, kLineCts | kLineDsr | kLineDcd);
  EXPECT_EQ(SendHandshaked('A'), kSendDone);
  EXPECT_GE(ClockNowNs(), rise);
  EXPECT_FALSE(Toolkit.BoxShown);  // the first character out closes the notice
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 1; }));
  EXPECT_EQ(Wire7E1(peer1), "A");
}

TEST_F(TransferSupport, EscAbandonsTheCharacterWhileCtsIsLow) {
  Settings.ControlSignals = 2;
  peer1.lines = kLineDsr;
  ASSERT_TRUE(OpenTextSendPort());
  TimedKeySourceInstall({{Chr(kKeyEsc), 300}});
  EXPECT_EQ(SendHandshaked('Z'), kSendAbandoned);
  EXPECT_EQ(Session.LastKey, kKeyEsc);
  EXPECT_FALSE(Toolkit.BoxShown);  // before the time-out: no notice
  RunFor(20);
  EXPECT_TRUE(peer1.sent.empty());
}

TEST_F(TransferSupport, AnyOfDsrRiOrDcdIsTheReadySignButCtsAloneIsNot) {
  Settings.ControlSignals = 2;
  struct Case {
    uint8_t lines;
    bool ready;
  };
  const Case cases[] = {
      {kLineDsr, true}, {kLineRi, true}, {kLineDcd, true}, {kLineCts, false}, {0, false}};
  for (const Case& c : cases) {
    peer1.lines = c.lines;
    ASSERT_TRUE(OpenTextSendPort());
    RunFor(5);
    TimedKeySourceInstall({{Chr('x'), 100}, {Chr(kKeyEsc), 100}});
    Toolkit.BoxBellDone = false;
    const uint32_t bells = ScreenBellCount();
    EXPECT_EQ(WaitDeviceReady(1), c.ready) << int(c.lines);
    EXPECT_FALSE(Toolkit.BoxShown);
    if (c.ready) {
      EXPECT_TRUE(TimedKeys().screens.empty());
      EXPECT_EQ(ScreenBellCount(), bells);
    } else {
      // A key other than Esc does not end the wait; the notice stood meanwhile.
      ASSERT_EQ(TimedKeys().screens.size(), 2u);
      EXPECT_NE(TimedKeys().screens[1].find("#46|"), std::string::npos);
      EXPECT_EQ(Session.LastKey, kKeyEsc);
      EXPECT_EQ(ScreenBellCount(), bells + 1);
    }
    SerialClose(1, false, false);
  }
}

TEST_F(TransferSupport, WithoutControlSignalsNothingIsAwaited) {
  Settings.ControlSignals = 1;
  peer1.lines = 0;
  ASSERT_TRUE(OpenTextSendPort());
  const uint64_t start = ClockNowNs();
  EXPECT_TRUE(WaitDeviceReady(1));
  EXPECT_EQ(SendHandshaked('Q'), kSendDone);
  EXPECT_EQ(ClockNowNs(), start);
  EXPECT_FALSE(Toolkit.BoxShown);
  ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == 1; }));
  EXPECT_EQ(Wire7E1(peer1), "Q");
}

// Over a line the host watches through fds (a device, a pty), the bytes
// go out in batches: at most a FIFO's worth ahead while the control signals
// are in use, so that a device that drops CTS gets little more; bigger
// without them, where nothing stops the sending.
TEST_F(TransferSupport, OnlyASendingWithoutControlSignalsTakesBatchesBeyondAFifo) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  peer1.pollFd = fds[0];  // never readable: the host watches it and sleeps
  for (int16_t signals : {int16_t{2}, int16_t{1}}) {
    SCOPED_TRACE(signals);
    Settings.ControlSignals = signals;
    peer1.sent.clear();
    peer1.sentAtNs.clear();
    ASSERT_TRUE(OpenTextSendPort());
    const size_t count = 1500;
    for (size_t i = 0; i < count; ++i) SendRetrying(static_cast<uint8_t>('A' + i % 26));
    ASSERT_TRUE(RunUntil([&] { return peer1.sent.size() == count; }));
    // One write hands its bytes over at one moment.
    size_t largest = 0, run = 0;
    for (size_t i = 0; i < peer1.sentAtNs.size(); ++i) {
      run = (i > 0 && peer1.sentAtNs[i] == peer1.sentAtNs[i - 1]) ? run + 1 : 1;
      largest = std::max(largest, run);
    }
    if (signals == 2)
      EXPECT_LE(largest, 15u);
    else
      EXPECT_GT(largest, 20u);
    SerialClose(1, false, false);
  }
  peer1.pollFd = -1;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(TransferSupport, APortThatDoesNotOpenIsReportedWithTheHostsReason) {
  struct Case {
    int port;
    std::string reason;
    std::vector<std::string> rows;  // rows 21 to 23 of the box begin with these (column 33)
  };
  const Case cases[] = {
      {3,
       "COM3: /dev/ttyS2: No such file or directory",
       {"COM3: /dev/ttyS2: No such file or directory", "#12|"}},
      {1,
       "COM1: /dev/ttyUSB0 is in use by process 4242 (picocom)",
       {"COM1: /dev/ttyUSB0 is in use by process 4242", "(picocom)", "#12|"}},
      {2, "/dev/ttyS1: Permission denied", {"COM2: /dev/ttyS1: Permission denied", "#12|"}},
      // Too long for two rows: cut at a word, with "...".
      {1,
       "COM1: LIRVAX_COM1: empty; expected a device path, rfc2217:HOST:PORT, tcp:HOST:PORT, "
       "pty:LINK, loopback or machine:DIR",
       {"COM1: LIRVAX_COM1: empty; expected a device",
        "path, rfc2217:HOST:PORT, tcp:HOST:PORT...  ", "#12|"}},
  };
  for (const Case& c : cases) {
    LinePeer* peers[] = {&peer1, &peer2, &peer3};
    LinePeer& peer = *peers[c.port - 1];
    peer.openFailReason = c.reason;
    Settings.PortNumber = static_cast<int16_t>(c.port);
    TimedKeySourceInstall({{Chr(' '), 200}});
    EXPECT_FALSE(OpenTextSendPort()) << c.reason;
    EXPECT_EQ(DriverStatus, kStatusNoUart);
    ASSERT_EQ(TimedKeys().screens.size(), 1u);
    // The screen as the key was typed, row by row.
    std::vector<std::string> rows;
    std::string shown = TimedKeys().screens[0];
    for (size_t at = 0; at <= shown.size();) {
      size_t end = shown.find('\n', at);
      if (end == std::string::npos) end = shown.size();
      rows.push_back(shown.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GE(rows.size(), 23u);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_NE(rows[20 + i].find("\xE2\x95\x91  " + c.rows[i]), std::string::npos)
          << "row " << 21 + i << "\n"
          << shown;
    }
    EXPECT_FALSE(Toolkit.BoxShown);
    EXPECT_TRUE(peer.sent.empty());
    peer.openFailReason.clear();
  }
}

// A port number outside COM1 to COM4 (a patched executable can hold any)
// opens nothing and is reported as such, never with the reason an earlier
// failure left behind, and nothing is sent.
TEST_F(TransferSupport, APortOutsideTheTableIsReportedAndNothingIsSent) {
  peer3.openFailReason = "COM3: /dev/ttyS2: No such file or directory";
  Settings.PortNumber = 3;
  TimedKeySourceInstall({{Chr(' '), 200}});
  ASSERT_FALSE(OpenTextSendPort());
  peer3.openFailReason.clear();
  for (int16_t port : {0, 5, 9, -1}) {
    Settings.PortNumber = port;
    TimedKeySourceInstall({{Chr(' '), 200}});
    EXPECT_FALSE(OpenTextSendPort()) << port;
    ASSERT_EQ(TimedKeys().screens.size(), 1u) << port;
    const std::string& shown = TimedKeys().screens[0];
    const std::string name = "COM" + std::to_string(static_cast<uint8_t>(port)) + ":";
    EXPECT_NE(shown.find(name + " no such port (COM1 to COM4)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("/dev/ttyS2"), std::string::npos) << shown;
    EXPECT_FALSE(Toolkit.BoxShown);
  }
  for (LinePeer* peer : {&peer1, &peer2, &peer3}) EXPECT_TRUE(peer->sent.empty());
}

}  // namespace
}  // namespace lirvax::test
