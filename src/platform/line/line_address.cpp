// Parsing of the LIRVAX_COMn line addresses.
//
// The prefixes are matched as written (a device path is case-sensitive, so
// "TCP:..." is a path). A text is never trimmed: a blank is part of a path.
#include "platform/line/line_address.h"

#include <cstdlib>
#include <string>

namespace lirvax {

namespace {

// substr clamps to the text's own length, so a text shorter than the prefix compares unequal
// instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Writes reason only on failure. Exactly kLineAddressMaxPath bytes still pass.
bool CheckPath(std::string_view path, std::string& reason) {
  if (path.size() > kLineAddressMaxPath) {
    reason = "path longer than " + std::to_string(kLineAddressMaxPath) + " bytes";
    return false;
  }
  return true;
}

// HOST:PORT, the port after the last colon, so that an IPv6 host may be
// written bare (tcp:::1:4000) or in brackets (tcp:[::1]:4000).
bool ParseHostPort(std::string_view form, std::string_view rest, LineAddress& out,
                   std::string& reason) {
  std::string expected = "expected " + std::string(form) + "HOST:PORT";
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      reason = "unmatched bracket in the host";
      return false;
    }
    // For "[::1]:4000" close is 4, so the host is "::1" without its brackets and after is ":4000".
    host = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (after.empty() || after.front() != ':') {
      reason = expected;
      return false;
    }
    port = after.substr(1);
  } else {
    // The last colon splits bare IPv6 too: "::1:4000" splits at index 3 into "::1" and "4000".
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      reason = expected;
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  // Catches ":4000", "host:" and "[]:4000", which all got past the colon search.
  if (host.empty() || port.empty()) {
    reason = expected;
    return false;
  }
  if (host.size() > kLineAddressMaxHost) {
    reason = "host name longer than " + std::to_string(kLineAddressMaxHost) + " characters";
    return false;
  }
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') {
      reason = "port is not a number";
      return false;
    }
    // Growth stops once value passes 65535, so it never exceeds 655359 and a long run of digits
    // cannot wrap round to a valid port. The loop still runs on, so "99999x" is reported as not a
    // number.
    if (value <= 65535) value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) {
    reason = "port must be 1 to 65535";
    return false;
  }
  // Host and port are stored only after every check has passed.
  out.host = std::string(host);
  out.port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// Resets out first, so text must not view a string inside out. After a failure out may already
// hold the kind, so use it only when the result is true.
bool ParseLineAddress(std::string_view text, LineAddress& out, std::string& reason) {
  out = LineAddress{};
  reason.clear();
  if (text.empty()) {
    reason =
        "empty; expected a device path, rfc2217:HOST:PORT, tcp:HOST:PORT, pty:LINK, loopback "
        "or machine:DIR";
    return false;
  }
  // A NUL would cut the path the system opens short of the one written.
  if (text.find('\0') != std::string_view::npos) {
    reason = "contains a NUL byte";
    return false;
  }
  // Only the whole word matches; "loopback2" falls through to the device path.
  if (text == "loopback") {
    out.kind = LineKind::Loopback;
    return true;
  }
  if (StartsWith(text, "rfc2217:")) {
    out.kind = LineKind::Rfc2217;
    return ParseHostPort("rfc2217:", text.substr(8), out, reason);
  }
  if (StartsWith(text, "tcp:")) {
    out.kind = LineKind::Tcp;
    return ParseHostPort("tcp:", text.substr(4), out, reason);
  }
  if (StartsWith(text, "pty:") || StartsWith(text, "machine:")) {
    bool pty = StartsWith(text, "pty:");
    out.kind = pty ? LineKind::Pty : LineKind::Machine;
    // 4 and 8 are the lengths of "pty:" and "machine:".
    std::string_view path = text.substr(pty ? 4 : 8);
    if (path.empty()) {
      reason = pty ? "pty: needs the path of the link to create" : "machine: needs a folder";
      return false;
    }
    if (!CheckPath(path, reason)) return false;
    out.path = std::string(path);
    return true;
  }
  // Whatever matched no prefix is taken as a device path, so a mistyped prefix is not refused
  // here.
  if (!CheckPath(text, reason)) return false;
  out.kind = LineKind::Device;
  out.path = std::string(text);
  return true;
}

bool LineAddressForCom(int com, const char* value, LineAddress& out, std::string& reason) {
  if (com < 1 || com > 4) {
    reason = "no such port";
    return false;
  }
  // Only an unset variable gets the default, /dev/ttyS0 for COM1; one set to an empty text is
  // refused by ParseLineAddress.
  if (value == nullptr) {
    out = LineAddress{};
    out.kind = LineKind::Device;
    out.path = "/dev/ttyS" + std::to_string(com - 1);
    reason.clear();
    return true;
  }
  return ParseLineAddress(value, out, reason);
}

// The range of com is checked in LineAddressForCom, after the lookup.
bool LineAddressFromEnvironment(int com, LineAddress& out, std::string& reason) {
  std::string name = "LIRVAX_COM" + std::to_string(com);
  return LineAddressForCom(com, std::getenv(name.c_str()), out, reason);
}

}  // namespace lirvax
