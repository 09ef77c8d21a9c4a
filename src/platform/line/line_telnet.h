// The client side of Telnet with the Com Port Control option (option 44), as
// a pure object: bytes from the server are fed in, in pieces of any size,
// and it produces the data bytes for the UART, the modem lines and line
// errors the server reports, and the bytes to send back (negotiation
// answers, port settings, escaped data). It does no I/O, so it can be
// tested and fuzzed alone.
//
// Negotiation: we offer COM-PORT (WILL 44), BINARY both ways and
// SUPPRESS-GO-AHEAD both ways, and refuse every other option (ECHO
// included). Until both sides run BINARY, the NVT rules for CR apply (CR
// goes out as CR NUL; a NUL after a received CR is dropped), so NC data is
// never changed once binary mode is agreed.
//
// Port settings are sent once the server has agreed to COM-PORT, and again
// whenever they change. Acknowledgements are never waited for (some servers
// never answer DTR or RTS); an acknowledged format value that differs from
// the one asked is remembered, and setFormat answers "refused" for it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/line/line_backend.h"
#include "platform/line/line_common.h"

namespace lirvax {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kBrk = 243;
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSga = 3;
inline constexpr uint8_t kComPort = 44;

// Com port commands (client to server); the server answers with code + 100.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kFlowSuspend = 8;
inline constexpr uint8_t kFlowResume = 9;
inline constexpr uint8_t kSetLineStateMask = 10;
inline constexpr uint8_t kSetModemStateMask = 11;
inline constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t kBreakOn = 5;
inline constexpr uint8_t kBreakOff = 6;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;

// The line states we ask to hear about: overrun, parity, framing, break.
inline constexpr uint8_t kLineStateMask = 0x1E;
}  // namespace telnet

// RFC 2217 value of a parity letter (N O E M S), and back.
uint8_t Rfc2217Parity(char parity);

struct TelnetComPort {
  enum class ComPort : uint8_t { Asked, Agreed, Refused };

  // Bytes to send to the server, in order; the owner sends and erases them.
  std::string out;
  // Data bytes received, with their errors; the owner takes them.
  std::deque<LineInput> in;
  // Modem lines the server reported.
  ModemTracker modem;
  // The server asked us to hold data (FLOWCONTROL-SUSPEND).
  bool suspended = false;
  ComPort comPort = ComPort::Asked;

  // Begins a connection: forgets the server's state and queues our offers.
  // The wanted settings are kept and sent once COM-PORT is agreed.
  void Start();
  void Feed(const uint8_t* data, int count);
  // Queues data bytes for the server, escaped.
  void SendData(const uint8_t* data, int count);

  // Records the settings wanted and sends what changed (once agreed).
  // SetFormat returns false when an acknowledgement since the previous call
  // differed from what was asked.
  bool SetFormat(const LineFormat& format);
  void SetModemControl(bool dtr, bool rts);
  void SetBreak(bool on);

  bool BinaryBothWays() const { return local[telnet::kBinary].on && remote[telnet::kBinary].on; }

  // What the server acknowledged last (0 when it has not).
  uint32_t ackedBaud = 0;
  uint8_t ackedDataSize = 0;
  uint8_t ackedParity = 0;
  uint8_t ackedStopSize = 0;

 private:
  struct OptionState {
    bool on = false;
    bool asked = false;
  };
  enum class State : uint8_t { Data, Iac, Verb, SbOption, SbData, SbIac };

  void HandleVerb(uint8_t verb, uint8_t option);
  void HandleSubnegotiation();
  void SendVerb(uint8_t verb, uint8_t option);
  void SendCommand(uint8_t command, const uint8_t* value, int count);
  void SendByteCommand(uint8_t command, uint8_t value) { SendCommand(command, &value, 1); }
  void SendSettings(bool all);
  void Emit(uint8_t value, uint8_t errors);
  void Asked(int field, uint32_t value);
  void Acked(int field, uint32_t value);

  OptionState local[256];
  OptionState remote[256];
  State state = State::Data;
  uint8_t verb = 0;
  uint8_t sbOption = 0;
  uint8_t sb[16] = {};
  int sbLength = 0;
  bool sbOverflow = false;
  bool lastWasCr = false;
  uint8_t pendingErrors = 0;

  // Wanted settings, and what was last sent to the server.
  LineFormat wantFormat;
  bool wantDtr = false;
  bool wantRts = false;
  bool wantBreak = false;
  LineFormat sentFormat;
  bool sentDtr = false;
  bool sentRts = false;
  bool sentBreak = false;
  bool mismatch = false;
  // Values asked and not yet acknowledged, per format field (rate, size,
  // parity, stop size), oldest first: the server answers in order, so an
  // answer is compared with the request it answers, not with a newer one.
  static constexpr int kAskedDepth = 8;
  uint32_t asked[4][kAskedDepth] = {};
  int askedCount[4] = {};
};

}  // namespace lirvax
