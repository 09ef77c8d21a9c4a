/*
 * Drives TelnetComPort in memory, without a socket. Server bytes enter through Feed; what the
 * session wants to send gathers in port.out, received bytes and their errors in port.in, and the
 * modem lines in port.modem. Start must come first, and settings are held until the server agrees
 * to COM-PORT, so Negotiated brings a session to that point for the tests that need it. The
 * buffers grow until they are cleared, which is why tests empty them between steps and compare
 * only what one step produced.
 */
#include "platform/line/line_telnet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lirvax {
namespace {

using namespace telnet;

constexpr uint8_t kNop = 241;

// Built value by value because the sequences contain 00, at which a string made from a plain
// literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

void Feed(TelnetComPort& port, const std::string& bytes) {
  port.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Clears what it returns, so an empty result means that nothing was sent since the last call.
std::string Take(TelnetComPort& port) {
  std::string out = port.out;
  port.out.clear();
  return out;
}

std::vector<uint8_t> TakeData(TelnetComPort& port) {
  std::vector<uint8_t> data;
  for (const auto& in : port.in) data.push_back(in.value);
  port.in.clear();
  return data;
}

// What a device server sends first: WILL SGA, DO SGA, WILL ECHO, DONT ECHO,
// DO BINARY, WILL BINARY, DO COM-PORT.
const std::string kServerOpening =
    Bytes({kIac,  kWill, kSga, kIac,    kDo,  kSga,  kIac,    kWill, kEcho, kIac,    kDont,
           kEcho, kIac,  kDo,  kBinary, kIac, kWill, kBinary, kIac,  kDo,   kComPort});

// Wraps a value as IAC SB COM-PORT command ... IAC SE. An FF within the value is doubled, as it
// would otherwise be read as the start of a command: the mask {0xFF} goes out as FF FF.
std::string Command(int command, std::initializer_list<int> value) {
  std::string s = Bytes({kIac, kSb, kComPort, command});
  for (int v : value) {
    if (v == kIac) s.push_back(static_cast<char>(kIac));
    s.push_back(static_cast<char>(v));
  }
  return s + Bytes({kIac, kSe});
}

// A session that has negotiated with a device server, settings flushed.
TelnetComPort Negotiated() {
  TelnetComPort port;
  port.Start();
  Feed(port, kServerOpening);
  // Throws away the offers and the first settings, so a later Take shows only what the test itself
  // caused.
  port.out.clear();
  return port;
}

TEST(TelnetComPort, NegotiatesComPortBinaryAndRefusesEcho) {
  TelnetComPort port;
  port.Start();
  EXPECT_EQ(Take(port), Bytes({kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary,
                               kIac, kWill, kSga, kIac, kDo, kSga}));
  port.SetFormat(LineFormat{19200, 8, 'N', 1});
  EXPECT_EQ(Take(port), "");  // nothing before the server agrees
  Feed(port, kServerOpening);
  EXPECT_EQ(port.comPort, TelnetComPort::ComPort::Agreed);
  EXPECT_TRUE(port.BinaryBothWays());
  // Only ECHO gets an answer; the rest answer our own offers. Then the
  // settings, in the protocol's order, and the state masks.
  EXPECT_EQ(Take(port), Bytes({kIac, kDont, kEcho}) + Command(kSetBaudRate, {0, 0, 0x4B, 0x00}) +
                            Command(kSetDataSize, {8}) + Command(kSetParity, {1}) +
                            Command(kSetStopSize, {1}) + Command(kSetControl, {kDtrOff}) +
                            Command(kSetControl, {kRtsOff}) + Command(kSetModemStateMask, {0xFF}) +
                            Command(kSetLineStateMask, {kLineStateMask}));
  // Unknown options are refused, and a refusal is not answered again.
  Feed(port, Bytes({kIac, kDo, 24, kIac, kWill, 31, kIac, kWont, 31}));
  EXPECT_EQ(Take(port), Bytes({kIac, kWont, 24, kIac, kDont, 31}));
  EXPECT_TRUE(port.in.empty());
}

TEST(TelnetComPort, DoublesIacInDataAndInsideSettings) {
  TelnetComPort port = Negotiated();
  const uint8_t data[] = {0x41, 0xFF, 0x0D, 0x00};
  port.SendData(data, 4);
  // Only the FF is doubled. Binary is agreed, so the 0D gets no added 00, and the 00 after it is
  // the one from the data.
  EXPECT_EQ(Take(port), Bytes({0x41, 0xFF, 0xFF, 0x0D, 0x00}));
  port.SetFormat(LineFormat{0x0001FFFF, 8, 'N', 1});
  EXPECT_EQ(Take(port),
            Bytes({kIac, kSb, kComPort, kSetBaudRate, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
  // Received: IAC IAC is one FF, split anywhere.
  const std::string wire = Bytes({0x31, kIac, kIac, 0x32});
  // With one byte per call, the first IAC ends a call and must be remembered until the next shows
  // whether it was data or a command.
  for (char c : wire) Feed(port, std::string(1, c));
  EXPECT_EQ(TakeData(port), (std::vector<uint8_t>{0x31, 0xFF, 0x32}));
}

TEST(TelnetComPort, CarriageReturnFollowsNvtRulesUntilBinary) {
  TelnetComPort port;
  port.Start();
  port.out.clear();
  const uint8_t cr[] = {0x0D, 0x0A};
  port.SendData(cr, 2);
  // Before binary is agreed, a bare CR must be followed by 00. The 0A is data of its own and comes
  // after that pair.
  EXPECT_EQ(Take(port), Bytes({0x0D, 0x00, 0x0A}));
  Feed(port, Bytes({0x0D, 0x00, 0x0D, 0x0A, 0x00}));
  // In the order received: 0D 00 gives 0D, 0D 0A stays as it is, and the last 00 is kept because
  // it does not follow a CR.
  EXPECT_EQ(TakeData(port), (std::vector<uint8_t>{0x0D, 0x0D, 0x0A, 0x00}));
  Feed(port, kServerOpening);
  port.out.clear();
  Feed(port, Bytes({0x0D, 0x00}));
  // Once binary holds in both directions, the same 0D 00 is two data bytes.
  EXPECT_EQ(TakeData(port), (std::vector<uint8_t>{0x0D, 0x00}));
}

TEST(TelnetComPort, AckThatDiffersIsTheNextFormatAnswer) {
  TelnetComPort port = Negotiated();
  EXPECT_TRUE(port.SetFormat(LineFormat{57600, 8, 'N', 1}));
  // 96 00 is 150 x 256 = 38400, where 57600 was asked for. Answers carry the command code plus
  // kServerOffset.
  Feed(port, Command(kServerOffset + kSetBaudRate, {0, 0, 0x96, 0x00}));  // 38400
  EXPECT_EQ(port.ackedBaud, 38400u);
  EXPECT_FALSE(port.SetFormat(LineFormat{57600, 8, 'N', 1}));
  Feed(port, Command(kServerOffset + kSetParity, {3}));  // asked none, got even
  EXPECT_FALSE(port.SetFormat(LineFormat{57600, 8, 'N', 1}));
  Feed(port, Command(kServerOffset + kSetBaudRate, {0, 0, 0xE1, 0x00}));
  // The even parity was never corrected, yet this is true: the call before has already told of it,
  // and a difference is not told twice.
  EXPECT_TRUE(port.SetFormat(LineFormat{57600, 8, 'N', 1}));
  // Answers come in order: the answer to an older request that arrives
  // after a newer one was sent is compared with the older request.
  port.SetFormat(LineFormat{1200, 8, 'N', 1});
  port.SetFormat(LineFormat{57600, 8, 'N', 1});
  Feed(port, Command(kServerOffset + kSetBaudRate, {0, 0, 0x04, 0xB0}));  // 1200
  Feed(port, Command(kServerOffset + kSetBaudRate, {0, 0, 0xE1, 0x00}));  // 57600
  // Measured against the newest request, the 1200 answer would count as a difference and make this
  // false.
  EXPECT_TRUE(port.SetFormat(LineFormat{57600, 8, 'N', 1}));
  // Unchanged settings are not sent again; a changed one alone is.
  port.out.clear();
  port.SetFormat(LineFormat{57600, 7, 'N', 1});
  EXPECT_EQ(Take(port), Command(kSetDataSize, {7}));
}

TEST(TelnetComPort, ControlLinesAndBreakBecomeSetControl) {
  TelnetComPort port = Negotiated();
  port.SetModemControl(true, false);
  // RTS was already off, so only the line that changed is sent; the next step likewise leaves DTR
  // out.
  EXPECT_EQ(Take(port), Command(kSetControl, {kDtrOn}));
  port.SetModemControl(true, true);
  EXPECT_EQ(Take(port), Command(kSetControl, {kRtsOn}));
  port.SetBreak(true);
  port.SetBreak(false);
  // Nothing was taken between the two calls, so both ends of the break must be queued, in order.
  EXPECT_EQ(Take(port), Command(kSetControl, {kBreakOn}) + Command(kSetControl, {kBreakOff}));
}

TEST(TelnetComPort, NotificationsGiveLinesPulsesErrorsAndBreaks) {
  TelnetComPort port = Negotiated();
  Feed(port, Command(kServerOffset + kNotifyModemState, {0xB0}));  // DCD DSR CTS
  LineModemState state = port.modem.Take();
  EXPECT_EQ(state.lines, kLineDcd | kLineDsr | kLineCts);
  // CTS went away and came back (delta set, level the same): a pulse. RI
  // rang and stopped (TERI with RI low).
  Feed(port, Command(kServerOffset + kNotifyModemState, {0xB5}));
  state = port.modem.Take();
  EXPECT_EQ(state.lines, kLineDcd | kLineDsr | kLineCts);
  EXPECT_EQ(state.pulses, kLineCts | kLineRi);
  Feed(port, Command(kServerOffset + kNotifyModemState, {0x20}));
  state = port.modem.Take();
  EXPECT_EQ(state.lines, kLineDsr);
  // DCD and CTS fell here, but 20 has no change bits set. New levels alone make no pulse, and
  // those taken before do not come back.
  EXPECT_EQ(state.pulses, 0);

  Feed(port, Command(kServerOffset + kNotifyLineState, {0x04}) + "A" +
                 Command(kServerOffset + kNotifyLineState, {0x10}) + "B");
  // Two data bytes give three entries: 04 waits and marks the A, while 10 adds a break entry that
  // leaves the B unmarked.
  ASSERT_EQ(port.in.size(), 3u);
  EXPECT_EQ(port.in[0].value, 'A');
  EXPECT_EQ(port.in[0].errors, kLineParity);
  EXPECT_EQ(port.in[1].errors, kLineBreak);
  EXPECT_EQ(port.in[2].value, 'B');
  EXPECT_EQ(port.in[2].errors, 0);
}

TEST(TelnetComPort, SuspendAndResumeInBothCodings) {
  // The server may send the codes plain or with its offset added. int{...} gives both list
  // elements the same type.
  for (int offset : {0, int{kServerOffset}}) {
    TelnetComPort port = Negotiated();
    Feed(port, Command(offset + kFlowSuspend, {}));
    EXPECT_TRUE(port.suspended) << offset;
    Feed(port, Command(offset + kFlowResume, {}));
    EXPECT_FALSE(port.suspended) << offset;
  }
}

TEST(TelnetComPort, DontComPortLeavesPlainData) {
  TelnetComPort port;
  port.Start();
  port.SetFormat(LineFormat{9600, 8, 'N', 1});
  port.out.clear();
  Feed(port, Bytes({kIac, kDont, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary}) + "xy");
  EXPECT_EQ(port.comPort, TelnetComPort::ComPort::Refused);
  // Neither the refusal nor the two binary answers call for a reply, and the format set earlier
  // must not be sent to a server without COM-PORT.
  EXPECT_EQ(Take(port), "");
  EXPECT_EQ(TakeData(port), (std::vector<uint8_t>{'x', 'y'}));
}

TEST(TelnetComPort, MalformedSubnegotiationsLoseNoDataAfterThem) {
  struct Case {
    const char* name;
    std::string wire;
  } const cases[] = {
      {"SB without option", Bytes({kIac, kSb, kIac, kSe}) + "AB"},
      {"SB cut short by a command", Bytes({kIac, kSb, kComPort, 107, kIac, kNop}) + "AB"},
      {"SB too long",
       Bytes({kIac, kSb, kComPort, 107}) + std::string(40, 'x') + Bytes({kIac, kSe}) + "AB"},
  };
  for (const auto& c : cases) {
    // Once byte by byte and once in a single call, as the parser has to recover in either case.
    for (size_t piece : {size_t{1}, c.wire.size()}) {
      TelnetComPort port = Negotiated();
      for (size_t at = 0; at < c.wire.size(); at += piece) Feed(port, c.wire.substr(at, piece));
      EXPECT_EQ(TakeData(port), (std::vector<uint8_t>{'A', 'B'})) << c.name << " piece " << piece;
      // 107 is a modem state report. Had the x of the overlong one, 78, been taken as its value,
      // RI, DSR and CTS would now be up.
      EXPECT_EQ(port.modem.lines, 0) << c.name;
    }
  }
}

TEST(TelnetComPort, FuzzSmokeRandomBytesNeverHangOrCrash) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(2217);
  // Bytes biased towards the protocol's own codes, so that deep states are
  // reached, in pieces of random size.
  const uint8_t interesting[] = {kIac, kSb, kSe, kWill, kWont, kDo, kDont, kComPort, 0,
                                 1,    3,   106, 107,   108,   109, 101,   0x0D};
  for (int round = 0; round < 2000; ++round) {
    TelnetComPort port;
    port.Start();
    std::vector<uint8_t> bytes(static_cast<size_t>(random() % 200));
    for (auto& b : bytes)
      b = random() % 2 ? interesting[random() % sizeof interesting]
                       : static_cast<uint8_t>(random());
    size_t at = 0;
    while (at < bytes.size()) {
      // Pieces of 1 to 17 bytes, the last cut to what remains, so commands get split at many
      // different points.
      size_t piece = std::min<size_t>(1 + random() % 17, bytes.size() - at);
      port.Feed(bytes.data() + at, static_cast<int>(piece));
      at += piece;
      // port.in is not cleared within a round, so this bounds the total: input must not multiply
      // into more entries.
      ASSERT_LE(port.in.size(), bytes.size() + 1);
      // Changing the lines between pieces makes the session send while a received command may be
      // half read.
      port.SetModemControl(random() % 2, random() % 2);
    }
    // The 256 leaves room for the opening offers, which are sent even when bytes is empty; beyond
    // that the output may grow only in proportion to the input.
    ASSERT_LE(port.out.size(), 64 * bytes.size() + 256);
  }
}

}  // namespace
}  // namespace lirvax
