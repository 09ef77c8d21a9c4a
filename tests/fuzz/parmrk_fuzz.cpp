// The PARMRK decoder of the termios lines: the bytes a serial driver hands
// over with its error marks. Beyond not crashing: the result is the same
// whether the bytes come whole or in pieces; no call writes more than its
// count + 1 entries; without error counts it agrees with a plain reference
// decoding (each data byte once, an FF FF one FF, a mark one byte with one
// error, a break a 0); with counts, the counts only go down and every
// marked byte still carries exactly one error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/line/line_parmrk.h"

namespace lirvax {
namespace {

// Decodes bytes in pieces whose sizes come from the input; each call gets
// an output of exactly count + 1 entries, so writing beyond it shows.
std::vector<LineInput> Decode(const uint8_t* wire, size_t n, FuzzBytes& cuts, bool parity,
                              ParmrkCounts& counts) {
  ParmrkDecoder decoder;
  decoder.frameHasParity = parity;
  std::vector<LineInput> all;
  size_t at = 0;
  while (at < n) {
    size_t piece = cuts.Left() > 0 ? 1 + cuts.Byte() % 8 : n - at;
    if (piece > n - at) piece = n - at;
    std::vector<LineInput> out(piece + 1);
    const ParmrkCounts before = counts;
    const int got = decoder.Decode(wire + at, static_cast<int>(piece), out.data(), counts);
    FUZZ_CHECK(got >= 0 && static_cast<size_t>(got) <= piece + 1, "%d entries from %zu bytes", got,
               piece);
    FUZZ_CHECK(counts.breaks <= before.breaks && counts.framing <= before.framing &&
                   counts.parity <= before.parity,
               "a count went up");
    all.insert(all.end(), out.begin(), out.begin() + got);
    at += piece;
  }
  return all;
}

// The marks as the kernel writes them, decoded the plain way; a mark cut
// by the end of the bytes is still waiting and gives nothing yet.
std::vector<LineInput> Reference(const uint8_t* wire, size_t n, bool parity) {
  std::vector<LineInput> out;
  size_t i = 0;
  while (i < n) {
    if (wire[i] != 0xFF) {
      out.push_back({wire[i], 0});
      i += 1;
    } else if (i + 1 >= n) {
      break;
    } else if (wire[i + 1] == 0xFF) {
      out.push_back({0xFF, 0});
      i += 2;
    } else if (wire[i + 1] == 0x00) {
      if (i + 2 >= n) break;
      const uint8_t c = wire[i + 2];
      if (c == 0)
        out.push_back({0, kLineBreak});
      else
        out.push_back({c, parity ? kLineParity : kLineFraming});
      i += 3;
    } else {
      out.push_back({0xFF, 0});  // no mark: the FF is data, the next byte read afresh
      i += 1;
    }
  }
  return out;
}

bool SameInputs(const std::vector<LineInput>& a, const std::vector<LineInput>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].value != b[i].value || a[i].errors != b[i].errors) return false;
  return true;
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  FuzzBytes in(data, size);
  const uint8_t flags = in.Byte();
  const bool parity = flags & 1;
  ParmrkCounts given;
  given.breaks = in.Byte() % 4;
  given.framing = in.Byte() % 4;
  given.parity = in.Byte() % 4;
  size_t cutBytes = 0;
  const uint8_t* cutData = in.Take(in.Byte() % 32, cutBytes);
  size_t n = 0;
  const uint8_t* wire = in.Rest(n);

  ParmrkCounts none;
  FuzzBytes wholeCuts(nullptr, 0);
  const std::vector<LineInput> whole = Decode(wire, n, wholeCuts, parity, none);
  FUZZ_CHECK(SameInputs(whole, Reference(wire, n, parity)), "differs from the reference");

  ParmrkCounts piecesCounts;
  FuzzBytes cuts(cutData, cutBytes);
  FUZZ_CHECK(SameInputs(Decode(wire, n, cuts, parity, piecesCounts), whole),
             "pieces differ from the whole");

  // With counts: the same bytes, each mark still one byte with one error.
  ParmrkCounts counted = given;
  FuzzBytes cuts2(cutData, cutBytes);
  const std::vector<LineInput> withCounts = Decode(wire, n, cuts2, parity, counted);
  FUZZ_CHECK(withCounts.size() == whole.size(), "counts changed the number of bytes");
  for (size_t i = 0; i < whole.size(); ++i) {
    const uint8_t e = withCounts[i].errors;
    FUZZ_CHECK(withCounts[i].value == whole[i].value, "byte %zu changed by the counts", i);
    if (whole[i].errors == 0) {
      FUZZ_CHECK(e == 0, "data byte %zu given errors %02x", i, e);
    } else {
      FUZZ_CHECK(e == kLineBreak || e == kLineParity || e == kLineFraming, "errors %02x", e);
      FUZZ_CHECK(e != kLineBreak || withCounts[i].value == 0, "a break that is not 0");
    }
  }
  return 0;
}
