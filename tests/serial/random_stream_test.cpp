// A long random stream through one port: random bytes, random line errors,
// modem lines flickering, a reader that is sometimes too slow, and the line
// vanishing and coming back in the middle. Nothing may crash or hang, every
// byte must be accounted for (stored, or reported by one overflow event),
// the stored bytes must keep their order, and the errors must reach the
// error summary.
#include <random>

#include "serial_fixture.h"

namespace lirvax {
namespace {

// True when got, leaving out 0x00 characters (breaks carry them, and a
// vanished line adds one), is in order a subsequence of sent.
bool InOrder(const std::vector<uint8_t>& sent, const std::string& got) {
  size_t s = 0;
  for (unsigned char c : got) {
    if (c == 0) continue;
    while (s < sent.size() && sent[s] != c) ++s;
    if (s == sent.size()) return false;
    ++s;
  }
  return true;
}

TEST_F(SerialTest, RandomStreamWithErrorsAndAVanishedLineIsAccountedFor) {
  RegisterHandler();
  for (uint32_t seed : {20261222u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    events.clear();
    peer1.lines = kLineCts | kLineDsr | kLineDcd;
    ASSERT_EQ(Open(0, 64, 64), kStatusDone);

    std::vector<uint8_t> sent;
    std::string taken;
    uint8_t injectedErrors = 0;
    uint8_t collectedErrors = 0;
    size_t vanishes = 0;
    constexpr int kBytes = 12000;
    constexpr uint8_t kErrorBits[] = {kLineParity, kLineFraming, kLineOverrun, kLineBreak};
    // The UART paces what the line delivered at one character per frame, so
    // after the peer has handed everything over some characters are still on
    // their way: take them until the ring stays empty for a while.
    auto drain = [&] {
      for (int quiet = 0; quiet < 10;) {
        RunFor(5);
        std::string more = TakeReceived(0);
        quiet = more.empty() ? quiet + 1 : 0;
        taken += more;
      }
    };

    for (int i = 0; i < kBytes; ++i) {
      uint8_t value = static_cast<uint8_t>(random());
      uint8_t errors = 0;
      if (random() % 40 == 0) errors = kErrorBits[random() % 4];
      if (errors == kLineBreak) value = 0;
      peer1.Send(value, errors);
      sent.push_back(value);
      injectedErrors |= errors;
      if (random() % 500 == 0) peer1.lines ^= static_cast<uint8_t>(kLineCts << (random() % 4));

      // The reader: usually keeps up, sometimes lets the ring overflow.
      if (i % 64 == 63) {
        RunFor(random() % 3 == 0 ? 20 : 2);
        if (random() % 4 != 0) taken += TakeReceived(0);
        collectedErrors |= Status(0).ch;
      }
      if (i == kBytes / 2) {
        // The line goes away mid-stream and comes back.
        ASSERT_TRUE(RunUntil([&] { return peer1.toUart.empty(); }, 5000));
        drain();
        peer1.vanish = true;
        RunFor(20);
        peer1.present = true;
        RunFor(20);
        ++vanishes;
        collectedErrors |= Status(0).ch;
      }
    }
    ASSERT_TRUE(RunUntil([&] { return peer1.toUart.empty(); }, 10000)) << "the stream must drain";
    drain();
    collectedErrors |= Status(0).ch;

    size_t overflowEvents = 0;
    for (const RecordedEvent& e : events)
      if (((e.word >> 8) & 0x7F) == kReceiveOverflowEvent) ++overflowEvents;
    EXPECT_EQ(taken.size() + overflowEvents, sent.size() + vanishes)
        << "every byte is stored or reported once (a vanished line adds one break character)";
    EXPECT_GT(overflowEvents, 0u) << "the slow reader must have overflowed the ring";
    EXPECT_TRUE(InOrder(sent, taken)) << "stored bytes keep their order";
    EXPECT_EQ(collectedErrors & injectedErrors, injectedErrors)
        << "every kind of line error reaches the summary";
    EXPECT_NE(collectedErrors & 0x01, 0) << "the overflow reaches the summary";

    EXPECT_EQ(Close(0), kStatusDone);
    Registers regs = Request(0, kFnReadPort);
    regs.bh = 3;
    EXPECT_EQ(Call(regs), kStatusNotOpen);
    EXPECT_EQ(regs.cx, 0) << "a closed port's count reads 0";
    EXPECT_EQ(SerialRxCount(1), 0);
    EXPECT_EQ(SerialTxCount(1), 0);
  }
}

}  // namespace
}  // namespace lirvax
