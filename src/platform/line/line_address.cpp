// Parsing of the LIRVAX_COMn line addresses.
#include "platform/line/line_address.h"

#include <cstdlib>
#include <string>

namespace lirvax {

namespace {

bool ParseHostPort(std::string_view rest, LineAddress& out, std::string& reason) {
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= rest.size()) {
    reason = "expected HOST:PORT";
    return false;
  }
  std::string_view host = rest.substr(0, colon);
  std::string_view port = rest.substr(colon + 1);
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') {
      reason = "port is not a number";
      return false;
    }
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) break;
  }
  if (value == 0 || value > 65535) {
    reason = "port must be 1 to 65535";
    return false;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  out.host = std::string(host);
  out.port = static_cast<uint16_t>(value);
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool ParseLineAddress(std::string_view text, LineAddress& out, std::string& reason) {
  out = LineAddress{};
  reason.clear();
  if (text.empty()) {
    reason = "empty line address";
    return false;
  }
  if (text == "loopback") {
    out.kind = LineKind::Loopback;
    return true;
  }
  if (StartsWith(text, "rfc2217:")) {
    out.kind = LineKind::Rfc2217;
    return ParseHostPort(text.substr(8), out, reason);
  }
  if (StartsWith(text, "tcp:")) {
    out.kind = LineKind::Tcp;
    return ParseHostPort(text.substr(4), out, reason);
  }
  if (StartsWith(text, "pty:") || StartsWith(text, "machine:")) {
    bool pty = StartsWith(text, "pty:");
    out.kind = pty ? LineKind::Pty : LineKind::Machine;
    out.path = std::string(text.substr(pty ? 4 : 8));
    if (out.path.empty()) {
      reason = pty ? "pty: needs the path of the link to create" : "machine: needs a folder";
      return false;
    }
    return true;
  }
  out.kind = LineKind::Device;
  out.path = std::string(text);
  return true;
}

bool LineAddressForCom(int com, const char* value, LineAddress& out, std::string& reason) {
  if (com < 1 || com > 4) {
    reason = "no such port";
    return false;
  }
  if (value == nullptr) {
    out = LineAddress{};
    out.kind = LineKind::Device;
    out.path = "/dev/ttyS" + std::to_string(com - 1);
    return true;
  }
  return ParseLineAddress(value, out, reason);
}

bool LineAddressFromEnvironment(int com, LineAddress& out, std::string& reason) {
  std::string name = "LIRVAX_COM" + std::to_string(com);
  return LineAddressForCom(com, std::getenv(name.c_str()), out, reason);
}

}  // namespace lirvax
