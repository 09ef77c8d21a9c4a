// The Telnet client with the Com Port Control option: what a device server
// (or anything listening on its port) sends. The input is a script of
// operations: bytes from the server, data to send, port settings, modem
// control and break. Beyond not crashing: one object fed every piece whole
// and one fed byte by byte end with the same data, replies, modem lines
// and state; every reply is well-formed Telnet; received bytes carry only
// line-error bits; data sent reads back exactly from its escaped form, and
// data from the server reads back exactly before and after binary mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/line/line_telnet.h"

namespace lirvax {
namespace {

using namespace telnet;

constexpr uint8_t kErrorBits = kLineOverrun | kLineParity | kLineFraming | kLineBreak;

// The server's view of what we sent: commands well-formed (IAC then a verb
// and its option, SB ... IAC SE with IACs doubled inside, or IAC IAC), and
// the data bytes between them.
void CheckReplies(const std::string& out, size_t from) {
  size_t i = from;
  auto at = [&](size_t k) { return static_cast<uint8_t>(out[k]); };
  while (i < out.size()) {
    if (at(i) != kIac) {
      ++i;
      continue;
    }
    FUZZ_CHECK(i + 1 < out.size(), "IAC at the end of the replies");
    const uint8_t v = at(i + 1);
    if (v == kIac) {
      i += 2;
    } else if (v == kWill || v == kWont || v == kDo || v == kDont) {
      FUZZ_CHECK(i + 2 < out.size(), "a verb without its option");
      i += 3;
    } else if (v == kSb) {
      FUZZ_CHECK(i + 3 < out.size() && at(i + 2) == kComPort, "a subnegotiation not of COM-PORT");
      size_t k = i + 3;
      for (;;) {
        FUZZ_CHECK(k + 1 < out.size(), "a subnegotiation without IAC SE");
        if (at(k) == kIac) {
          if (at(k + 1) == kSe) break;
          FUZZ_CHECK(at(k + 1) == kIac, "IAC %u inside a subnegotiation", at(k + 1));
          k += 2;
        } else {
          ++k;
        }
      }
      i = k + 2;
    } else {
      FUZZ_CHECK(false, "IAC followed by %u", v);
    }
  }
}

// What SendData must have queued for data: IAC doubled, and outside binary
// mode a CR followed by a NUL.
std::string Escaped(const uint8_t* data, size_t n, bool binary) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(data[i]));
    if (data[i] == kIac) s.push_back(static_cast<char>(kIac));
    if (data[i] == '\r' && !binary) s.push_back('\0');
  }
  return s;
}

struct Pair {
  TelnetComPort whole;
  TelnetComPort bytewise;
};

void CheckSame(const TelnetComPort& a, const TelnetComPort& b) {
  FUZZ_CHECK(a.out == b.out, "replies differ whole and byte by byte");
  FUZZ_CHECK(a.in.size() == b.in.size(), "%zu bytes received whole, %zu byte by byte", a.in.size(),
             b.in.size());
  for (size_t i = 0; i < a.in.size(); ++i)
    FUZZ_CHECK(a.in[i].value == b.in[i].value && a.in[i].errors == b.in[i].errors,
               "received byte %zu differs", i);
  FUZZ_CHECK(a.modem.lines == b.modem.lines && a.modem.changedOnce == b.modem.changedOnce &&
                 a.modem.changedTwice == b.modem.changedTwice,
             "modem lines differ");
  FUZZ_CHECK(a.suspended == b.suspended && a.comPort == b.comPort &&
                 a.BinaryBothWays() == b.BinaryBothWays(),
             "state differs");
  FUZZ_CHECK(a.ackedBaud == b.ackedBaud && a.ackedDataSize == b.ackedDataSize &&
                 a.ackedParity == b.ackedParity && a.ackedStopSize == b.ackedStopSize,
             "acknowledged settings differ");
}

// Data from the server on a fresh connection, escaped as a server does
// (IAC doubled; outside binary mode CR NUL for a CR), reads back exactly.
void CheckServerData(const uint8_t* data, size_t n, bool binary) {
  TelnetComPort port;
  port.Start();
  if (binary) {
    const uint8_t agree[] = {kIac, kDo, kBinary, kIac, kWill, kBinary};
    port.Feed(agree, sizeof agree);
    FUZZ_CHECK(port.BinaryBothWays(), "binary mode not agreed");
  }
  const std::string wire = Escaped(data, n, binary);
  port.Feed(reinterpret_cast<const uint8_t*>(wire.data()), static_cast<int>(wire.size()));
  FUZZ_CHECK(port.in.size() == n, "%zu data bytes became %zu (binary %d)", n, port.in.size(),
             binary);
  for (size_t i = 0; i < n; ++i)
    FUZZ_CHECK(port.in[i].value == data[i] && port.in[i].errors == 0, "data byte %zu changed", i);
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  FuzzBytes in(data, size);
  Pair pair;
  pair.whole.Start();
  pair.bytewise.Start();
  CheckReplies(pair.whole.out, 0);
  while (in.Left() > 0) {
    const uint8_t op = in.Byte();
    const size_t before = pair.whole.out.size();
    switch (op % 6) {
      case 0:
      case 1: {  // bytes from the server
        size_t n = 0;
        const uint8_t* bytes = in.Take(1 + in.Byte() % 64, n);
        pair.whole.Feed(bytes, static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) pair.bytewise.Feed(bytes + i, 1);
        break;
      }
      case 2: {  // data to send
        size_t n = 0;
        const uint8_t* bytes = in.Take(in.Byte() % 32, n);
        pair.whole.SendData(bytes, static_cast<int>(n));
        pair.bytewise.SendData(bytes, static_cast<int>(n));
        const std::string queued = pair.whole.out.substr(before);
        const bool binary = queued == Escaped(bytes, n, true);
        FUZZ_CHECK(binary || queued == Escaped(bytes, n, false), "data queued wrongly");
        FUZZ_CHECK(binary || !pair.whole.BinaryBothWays(), "NVT escaping in binary mode");
        break;
      }
      case 3: {  // port settings
        LineFormat format;
        format.baud = static_cast<uint32_t>(in.Word()) * (1 + in.Byte() % 4);
        format.dataBits = static_cast<uint8_t>(5 + in.Byte() % 4);
        const char parities[] = "NOEMS";
        format.parity = parities[in.Byte() % 5];
        format.stopBits = static_cast<uint8_t>(1 + in.Byte() % 2);
        const bool a = pair.whole.SetFormat(format);
        const bool b = pair.bytewise.SetFormat(format);
        FUZZ_CHECK(a == b, "SetFormat answers differ");
        break;
      }
      case 4: {
        const uint8_t lines = in.Byte();
        pair.whole.SetModemControl(lines & 1, lines & 2);
        pair.bytewise.SetModemControl(lines & 1, lines & 2);
        break;
      }
      case 5: {
        const bool on = in.Byte() & 1;
        pair.whole.SetBreak(on);
        pair.bytewise.SetBreak(on);
        break;
      }
    }
    CheckSame(pair.whole, pair.bytewise);
    for (const LineInput& got : pair.whole.in)
      FUZZ_CHECK((got.errors & ~kErrorBits) == 0, "error bits %02x", got.errors);
    // Every operation queues whole commands, so its output starts at a
    // command boundary.
    CheckReplies(pair.whole.out, before);
  }
  // The input itself as server data, before and after binary mode.
  CheckServerData(data, size < 256 ? size : 256, false);
  CheckServerData(data, size < 256 ? size : 256, true);
  return 0;
}
