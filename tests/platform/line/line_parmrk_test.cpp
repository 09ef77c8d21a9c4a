/*
 * Runs byte sequences with FF marks through a ParmrkDecoder and checks the values and error flags
 * that come out. DecodeInPieces keeps one decoder across successive reads, so a mark cut by a read
 * boundary has to be finished from state the decoder carries over. The other inputs to a decision
 * are the parity setting, the error counts passed to each call, and pendingErrors, which a test
 * sets directly.
 */
#include "platform/line/line_parmrk.h"

#include <gtest/gtest.h>

#include <vector>

namespace lirvax {
namespace {

std::vector<LineInput> DecodeInPieces(const std::vector<uint8_t>& bytes, size_t piece,
                                      ParmrkCounts counts = {}, bool parity = false) {
  ParmrkDecoder decoder;
  decoder.frameHasParity = parity;
  std::vector<LineInput> out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    int n = static_cast<int>(std::min(piece, bytes.size() - at));
    LineInput buffer[16];
    // One entry more than the input is allowed: with FF 41 cut after the FF, the second call takes
    // one byte but yields both FF and 41.
    int got = decoder.Decode(bytes.data() + at, n, buffer, counts);
    EXPECT_LE(got, n + 1);
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

TEST(Parmrk, MarksDecodeWhateverTheReadBoundaries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    std::vector<LineInput> expect;
    bool parity;
  } const cases[] = {
      {"plain", {0x41, 0x00, 0x13}, {{0x41, 0}, {0x00, 0}, {0x13, 0}}, false},
      {"real FF", {0xFF, 0xFF, 0x42}, {{0xFF, 0}, {0x42, 0}}, false},
      {"break", {0x41, 0xFF, 0x00, 0x00, 0x42}, {{0x41, 0}, {0, kLineBreak}, {0x42, 0}}, false},
      {"error without parity is framing", {0xFF, 0x00, 0x43}, {{0x43, kLineFraming}}, false},
      {"error with parity is parity", {0xFF, 0x00, 0x43}, {{0x43, kLineParity}}, true},
      {"FF FF FF 00 00", {0xFF, 0xFF, 0xFF, 0x00, 0x00}, {{0xFF, 0}, {0, kLineBreak}}, false},
      {"stray FF is data", {0xFF, 0x41}, {{0xFF, 0}, {0x41, 0}}, false},
  };
  for (const auto& c : cases) {
    // Size 1 cuts between every two bytes of the wire; the last size passes it whole, so each case
    // also runs without a cut.
    for (size_t piece = 1; piece <= c.wire.size(); ++piece) {
      auto got = DecodeInPieces(c.wire, piece, {}, c.parity);
      ASSERT_EQ(got.size(), c.expect.size()) << c.name << " piece " << piece;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].value, c.expect[i].value) << c.name << " piece " << piece << " #" << i;
        EXPECT_EQ(got[i].errors, c.expect[i].errors) << c.name << " piece " << piece << " #" << i;
      }
    }
  }
}

TEST(Parmrk, CountsTellFramingFromBreakAndParity) {
  // A marked 00 with a framing count and no break count is a framing error on
  // a 00 byte; a marked byte with a parity count is a parity error even when
  // the frame is said to have none.
  ParmrkCounts counts;
  counts.framing = 1;
  counts.parity = 1;
  // Piece 6 puts both three-byte marks into one call, under the same counts.
  auto got = DecodeInPieces({0xFF, 0x00, 0x00, 0xFF, 0x00, 0x55}, 6, counts);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, 0x00);
  EXPECT_EQ(got[0].errors, kLineParity);
  EXPECT_EQ(got[1].value, 0x55);
  EXPECT_EQ(got[1].errors, kLineFraming);
}

TEST(Parmrk, PendingOverrunGoesOnTheNextByteOnly) {
  ParmrkDecoder decoder;
  decoder.pendingErrors = kLineOverrun;
  ParmrkCounts counts;
  const uint8_t wire[] = {0x31, 0x32};
  LineInput out[3];
  ASSERT_EQ(decoder.Decode(wire, 2, out, counts), 2);
  EXPECT_EQ(out[0].errors, kLineOverrun);
  EXPECT_EQ(out[1].errors, 0);
}

}  // namespace
}  // namespace lirvax
