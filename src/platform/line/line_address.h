// Line addresses: where the value of LIRVAX_COM1 to LIRVAX_COM4 says a
// UART's line goes on this computer.
//
//   a path            a serial device (/dev/ttyUSB0, /dev/serial/by-id/...)
//   rfc2217:HOST:PORT a device server speaking Telnet Com Port Control
//   tcp:HOST:PORT     raw TCP
//   pty:LINK          a new pseudo-terminal whose slave is linked at LINK
//   loopback          a loopback plug
//   machine:DIR       a simulated machine tool whose program memory is DIR
//
// The parser is pure: it only reads the text. Whether the device exists,
// the host answers or the folder can be written is found out when the line
// is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lirvax {

enum class LineKind { Device, Rfc2217, Tcp, Pty, Loopback, Machine };

struct LineAddress {
  LineKind kind = LineKind::Device;
  std::string path;  // Device: the device path; Pty: the link; Machine: the folder
  std::string host;  // Rfc2217, Tcp
  uint16_t port = 0;
};

// The longest path (a device, a link, a folder) an address may name: what
// Linux opens (PATH_MAX less its NUL).
inline constexpr size_t kLineAddressMaxPath = 4095;
// The longest host name: a DNS name's limit.
inline constexpr size_t kLineAddressMaxHost = 253;

// Parses an address text. Returns false with a reason the operator can read
// when the text names no line (empty, a NUL byte in it, a path or host name
// too long, HOST:PORT missing or malformed, a port outside 1 to 65535).
bool ParseLineAddress(std::string_view text, LineAddress& out, std::string& reason);
// The address of COMn (1 to 4) from the value of LIRVAX_COMn, or
// /dev/ttyS(n-1) when value is null (pure); LineAddressFromEnvironment reads
// the variable.
bool LineAddressForCom(int com, const char* value, LineAddress& out, std::string& reason);
bool LineAddressFromEnvironment(int com, LineAddress& out, std::string& reason);

}  // namespace lirvax
