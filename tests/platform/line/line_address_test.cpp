/*
 * Checks how the text of a line address becomes a LineAddress, and which reason comes back when it
 * cannot. The first test runs ParseLineAddress over one table whose rows either parse into kind,
 * path, host and port or fail with an exact message. The second asks LineAddressForCom for a port
 * number plus an optional setting, where null means not set.
 */
#include "platform/line/line_address.h"

#include <gtest/gtest.h>

#include <string>

namespace lirvax {
namespace {

// On a failing row only ok and reason are compared; kind, path, host and port are fillers there. A
// row that parses must match all four and leave the reason empty.
struct AddressCase {
  // A std::string built with a length can hold a NUL: 10 bytes, the NUL and 11 more make the 22
  // given in the last row.
  std::string text;
  bool ok;
  LineKind kind;
  std::string path;
  std::string host;
  uint16_t port;
  std::string reason;  // when !ok
};

// Keeps failure output short: longPath prints as its first 60 bytes and then "... (10245)".
std::string Describe(const AddressCase& c) {
  return c.text.size() > 60 ? c.text.substr(0, 60) + "... (" + std::to_string(c.text.size()) + ")"
                            : "\"" + c.text + "\"";
}

TEST(LineAddress, ParsesEveryFormAndNamesWhatIsWrong) {
  const std::string hostPortForms = "expected tcp:HOST:PORT";
  const std::string longPath = "/dev/" + std::string(10 * 1024, 'x');
  // The slash plus kLineAddressMaxPath - 1 letters is exactly the limit and must parse; the row
  // that appends one x must not.
  const std::string longestPath = "/" + std::string(kLineAddressMaxPath - 1, 'd');
  // An IPv6 host may come with or without brackets: tcp:::1:4000 splits at its last colon into ::1
  // and 4000. Leading zeros in a port do not count, so 00080 is 80.
  const AddressCase cases[] = {
      // The forms.
      {"/dev/ttyS0", true, LineKind::Device, "/dev/ttyS0", "", 0, ""},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", true, LineKind::Device,
       "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "", 0, ""},
      {"ttyUSB0", true, LineKind::Device, "ttyUSB0", "", 0, ""},
      {"TCP:host:80", true, LineKind::Device, "TCP:host:80", "", 0, ""},  // prefixes as written
      {"loopback ", true, LineKind::Device, "loopback ", "", 0, ""},      // never trimmed
      {"rfc2217:portserver:2217", true, LineKind::Rfc2217, "", "portserver", 2217, ""},
      {"rfc2217:[::1]:2217", true, LineKind::Rfc2217, "", "::1", 2217, ""},
      {"tcp:127.0.0.1:4000", true, LineKind::Tcp, "", "127.0.0.1", 4000, ""},
      {"tcp:::1:4000", true, LineKind::Tcp, "", "::1", 4000, ""},
      {"tcp:host:1", true, LineKind::Tcp, "", "host", 1, ""},
      {"tcp:host:65535", true, LineKind::Tcp, "", "host", 65535, ""},
      {"tcp:host:00080", true, LineKind::Tcp, "", "host", 80, ""},
      {"pty:/tmp/lirvax-com1", true, LineKind::Pty, "/tmp/lirvax-com1", "", 0, ""},
      {"loopback", true, LineKind::Loopback, "", "", 0, ""},
      {"machine:demo/machine", true, LineKind::Machine, "demo/machine", "", 0, ""},
      {"machine:/srv/mill 1", true, LineKind::Machine, "/srv/mill 1", "", 0, ""},
      {longestPath, true, LineKind::Device, longestPath, "", 0, ""},
      // What is wrong, said so.
      {"", false, LineKind::Device, "", "", 0,
       "empty; expected a device path, rfc2217:HOST:PORT, tcp:HOST:PORT, pty:LINK, loopback or "
       "machine:DIR"},
      {"rfc2217:", false, LineKind::Device, "", "", 0, "expected rfc2217:HOST:PORT"},
      {"rfc2217::2217", false, LineKind::Device, "", "", 0, "expected rfc2217:HOST:PORT"},
      {"tcp:host", false, LineKind::Device, "", "", 0, hostPortForms},
      {"tcp:host:", false, LineKind::Device, "", "", 0, hostPortForms},
      {"tcp:[]:80", false, LineKind::Device, "", "", 0, hostPortForms},
      {"tcp:[::1]", false, LineKind::Device, "", "", 0, hostPortForms},
      {"tcp:[::1]80", false, LineKind::Device, "", "", 0, hostPortForms},
      {"tcp:[::1:80", false, LineKind::Device, "", "", 0, "unmatched bracket in the host"},
      {"tcp:host:0", false, LineKind::Device, "", "", 0, "port must be 1 to 65535"},
      {"tcp:host:65536", false, LineKind::Device, "", "", 0, "port must be 1 to 65535"},
      {"tcp:host:99999999999999999999999", false, LineKind::Device, "", "", 0,
       "port must be 1 to 65535"},
      {"tcp:host:80x", false, LineKind::Device, "", "", 0, "port is not a number"},
      {"tcp:host:-1", false, LineKind::Device, "", "", 0, "port is not a number"},
      {"tcp:host: 80", false, LineKind::Device, "", "", 0, "port is not a number"},
      {"pty:", false, LineKind::Device, "", "", 0, "pty: needs the path of the link to create"},
      {"machine:", false, LineKind::Device, "", "", 0, "machine: needs a folder"},
      {longPath, false, LineKind::Device, "", "", 0, "path longer than 4095 bytes"},
      {longestPath + "x", false, LineKind::Device, "", "", 0, "path longer than 4095 bytes"},
      {"machine:" + longPath, false, LineKind::Device, "", "", 0, "path longer than 4095 bytes"},
      {"pty:" + longPath, false, LineKind::Device, "", "", 0, "path longer than 4095 bytes"},
      {"tcp:" + std::string(10 * 1024, 'h') + ":80", false, LineKind::Device, "", "", 0,
       "host name longer than 253 characters"},
      {std::string("/dev/ttyS0\0/etc/passwd", 22), false, LineKind::Device, "", "", 0,
       "contains a NUL byte"},
  };
  for (const AddressCase& c : cases) {
    LineAddress address;
    // Stale contents on purpose: a tcp row expects an empty path, so the parser has to clear what
    // it does not set, and the reason as well on success.
    address.path = "left over";
    std::string reason = "left over";
    bool ok = ParseLineAddress(c.text, address, reason);
    // Stops at the first wrong verdict, since the field checks below depend on it; those use
    // EXPECT and let later rows run.
    ASSERT_EQ(ok, c.ok) << Describe(c) << ": " << reason;
    if (c.ok) {
      EXPECT_EQ(reason, "") << Describe(c);
      EXPECT_EQ(address.kind, c.kind) << Describe(c);
      EXPECT_EQ(address.path, c.path) << Describe(c);
      EXPECT_EQ(address.host, c.host) << Describe(c);
      EXPECT_EQ(address.port, c.port) << Describe(c);
    } else {
      EXPECT_EQ(reason, c.reason) << Describe(c);
    }
  }
}

TEST(LineAddress, EachComHasItsDefaultDeviceUnlessItsVariableIsSet) {
  LineAddress address;
  std::string reason;
  // COM numbers start at 1 and the devices at 0, so COM3 gets /dev/ttyS2.
  for (int com = 1; com <= 4; ++com) {
    ASSERT_TRUE(LineAddressForCom(com, nullptr, address, reason));
    EXPECT_EQ(address.kind, LineKind::Device);
    EXPECT_EQ(address.path, "/dev/ttyS" + std::to_string(com - 1));
  }
  // A setting replaces the default and is parsed like any other address: COM3 is now the folder
  // "machine".
  ASSERT_TRUE(LineAddressForCom(3, "machine:machine", address, reason));
  EXPECT_EQ(address.kind, LineKind::Machine);
  EXPECT_EQ(address.path, "machine");
  // Set but empty is a mistake to show, not the default.
  EXPECT_FALSE(LineAddressForCom(2, "", address, reason));
  // rfind from position 0 can match only at the very start, which makes this a prefix test; the
  // table checks the full message.
  EXPECT_EQ(reason.rfind("empty;", 0), 0u) << reason;
  // A number outside 1 to 4 is refused whether the setting is absent or, as with 5, a valid
  // address.
  EXPECT_FALSE(LineAddressForCom(0, nullptr, address, reason));
  EXPECT_EQ(reason, "no such port");
  EXPECT_FALSE(LineAddressForCom(5, "loopback", address, reason));
  EXPECT_EQ(reason, "no such port");
}

}  // namespace
}  // namespace lirvax
