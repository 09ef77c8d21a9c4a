// The line address a user types into LIRVAX_COMn. Beyond not crashing: a
// refusal gives a reason; an accepted address keeps its parts within their
// bounds (path, host, port 1 to 65535), a device path or link exactly as
// typed; the address written back out reads as the same line; and the COMn
// form agrees with the plain parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/line/line_address.h"

namespace lirvax {
namespace {

// The address as a user would write it for this line.
std::string Written(const LineAddress& a) {
  switch (a.kind) {
    case LineKind::Device:
      return a.path;
    case LineKind::Pty:
      return "pty:" + a.path;
    case LineKind::Machine:
      return "machine:" + a.path;
    case LineKind::Loopback:
      return "loopback";
    case LineKind::Rfc2217:
    case LineKind::Tcp: {
      // A host that begins with '[' only came from the bracketed form.
      std::string host = !a.host.empty() && a.host.front() == '[' ? "[" + a.host + "]" : a.host;
      return (a.kind == LineKind::Tcp ? "tcp:" : "rfc2217:") + host + ":" + std::to_string(a.port);
    }
  }
  return {};
}

// The number after the text's last ':', as written (0 when it is no
// number or beyond 65535).
unsigned PortWritten(std::string_view text) {
  const std::string_view digits = text.substr(text.rfind(':') + 1);
  unsigned long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return 0;
  }
  return static_cast<unsigned>(value);
}

bool Same(const LineAddress& a, const LineAddress& b) {
  return a.kind == b.kind && a.path == b.path && a.host == b.host && a.port == b.port;
}

}  // namespace
}  // namespace lirvax

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lirvax;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LineAddress address;
  std::string reason;
  const bool ok = ParseLineAddress(text, address, reason);
  if (!ok) {
    FUZZ_CHECK(!reason.empty(), "a refusal without a reason");
    // Any other text short enough and without a NUL is a device path.
    const bool prefixed = text.starts_with("rfc2217:") || text.starts_with("tcp:") ||
                          text.starts_with("pty:") || text.starts_with("machine:");
    FUZZ_CHECK(prefixed || text.empty() || text.size() > kLineAddressMaxPath ||
                   text.find('\0') != std::string_view::npos,
               "a device path refused: %s", reason.c_str());
  } else {
    FUZZ_CHECK(reason.empty(), "an accepted address with a reason: %s", reason.c_str());
    FUZZ_CHECK(address.path.size() <= kLineAddressMaxPath, "path of %zu bytes",
               address.path.size());
    FUZZ_CHECK(address.host.size() <= kLineAddressMaxHost, "host of %zu bytes",
               address.host.size());
    FUZZ_CHECK(address.path.find('\0') == std::string::npos &&
                   address.host.find('\0') == std::string::npos,
               "a NUL kept");
    switch (address.kind) {
      case LineKind::Device:
        FUZZ_CHECK(address.path == text, "a device path not kept as typed");
        break;
      case LineKind::Pty:
      case LineKind::Machine:
        FUZZ_CHECK(!address.path.empty() && text.ends_with(address.path), "link or folder changed");
        break;
      case LineKind::Rfc2217:
      case LineKind::Tcp:
        FUZZ_CHECK(address.port >= 1 && !address.host.empty(), "port %u, host '%s'", address.port,
                   address.host.c_str());
        FUZZ_CHECK(text.find(address.host) != std::string_view::npos, "a host not in the text");
        FUZZ_CHECK(PortWritten(text) == address.port, "port %u from '%.*s'", address.port,
                   static_cast<int>(text.size()), text.data());
        break;
      case LineKind::Loopback:
        FUZZ_CHECK(text == "loopback", "loopback from another text");
        break;
    }
    const std::string written = Written(address);
    LineAddress again;
    std::string againReason;
    FUZZ_CHECK(ParseLineAddress(written, again, againReason) && Same(address, again),
               "'%s' does not read back as the same line (%s)", written.c_str(),
               againReason.c_str());
  }
  // The COMn form: the value of the variable parses as the plain text does.
  const int com = size > 0 ? 1 + data[0] % 4 : 1;
  const std::string value(text);
  LineAddress fromCom;
  std::string comReason;
  const bool comOk = LineAddressForCom(com, value.c_str(), fromCom, comReason);
  // A C string ends at its first NUL; what is before it is what the
  // environment can hold.
  LineAddress cut;
  std::string cutReason;
  const bool cutOk = ParseLineAddress(std::string_view(value.c_str()), cut, cutReason);
  FUZZ_CHECK(comOk == cutOk && (!comOk || Same(fromCom, cut)), "COM%d disagrees", com);
  FUZZ_CHECK(LineAddressForCom(com, nullptr, fromCom, comReason) &&
                 fromCom.path == "/dev/ttyS" + std::to_string(com - 1),
             "the default of COM%d", com);
  FUZZ_CHECK(!LineAddressForCom(0, value.c_str(), fromCom, comReason) && !comReason.empty(),
             "COM0 accepted");
  return 0;
}
