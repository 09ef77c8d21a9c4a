/*
 * Translates between plain serial data and a Telnet stream with com port control, working on
 * buffers alone. Start queues the offers; Feed then runs received bytes through a state machine
 * that survives any split between calls, and puts data into in and replies into out. Once the
 * server accepts the com port option, HandleVerb sends the full set of wanted settings, and later
 * setters send the differences. Acknowledgements come back through Feed, are matched with the
 * queued requests, and affect the result of the next SetFormat.
 */
#include "platform/line/line_telnet.h"

namespace lirvax {

using namespace telnet;

namespace {

// Options we agree to run on our side. Com port control is listed here and not in RemoteSupported,
// because the client is the one that announces it with WILL.
bool LocalSupported(uint8_t option) {
  return option == kBinary || option == kSga || option == kComPort;
}
bool RemoteSupported(uint8_t option) {
  return option == kBinary || option == kSga;
}

// The request has no other sizes here: 0 and 1 become 1, and anything from 2 up becomes 2.
uint8_t StopSize(uint8_t stopBits) {
  return stopBits >= 2 ? 2 : 1;
}

}  // namespace

uint8_t Rfc2217Parity(char parity) {
  switch (parity) {
    case 'O':
      return 2;
    case 'E':
      return 3;
    case 'M':
      return 4;
    case 'S':
      return 5;
    default:
      return 1;
  }
}

// Must run before the first Feed of each connection. The want fields are left alone, so the new
// server gets the same settings as the last one.
void TelnetComPort::Start() {
  out.clear();
  in.clear();
  modem.Reset(0);
  suspended = false;
  comPort = ComPort::Asked;
  for (auto& o : local) o = OptionState{};
  for (auto& o : remote) o = OptionState{};
  state = State::Data;
  sbLength = 0;
  sbOverflow = false;
  lastWasCr = false;
  pendingErrors = 0;
  ackedBaud = 0;
  ackedDataSize = ackedParity = ackedStopSize = 0;
  mismatch = false;
  // Requests left from the previous connection would otherwise be paired with the new server's
  // answers.
  for (int& count : askedCount) count = 0;
  // asked marks an offer as ours, so HandleVerb takes the server's DO as the answer to it and does
  // not send a second WILL.
  local[kComPort].asked = true;
  SendVerb(kWill, kComPort);
  local[kBinary].asked = true;
  SendVerb(kWill, kBinary);
  remote[kBinary].asked = true;
  SendVerb(kDo, kBinary);
  local[kSga].asked = true;
  SendVerb(kWill, kSga);
  remote[kSga].asked = true;
  SendVerb(kDo, kSga);
}

void TelnetComPort::SendVerb(uint8_t v, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(option));
}

void TelnetComPort::SendCommand(uint8_t command, const uint8_t* value, int count) {
  const uint8_t head[] = {kIac, kSb, kComPort, command};
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  for (int i = 0; i < count; ++i) {
    // IAC is doubled inside a subnegotiation as anywhere else.
    if (value[i] == kIac) out.push_back(static_cast<char>(kIac));
    out.push_back(static_cast<char>(value[i]));
  }
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
}

// The receiver undoes this escaping: 0xFF goes out as FF FF in either mode, and CR goes out as 0D
// 00 until our side runs binary.
void TelnetComPort::SendData(const uint8_t* data, int count) {
  bool binary = local[kBinary].on;
  for (int i = 0; i < count; ++i) {
    uint8_t c = data[i];
    out.push_back(static_cast<char>(c));
    if (c == kIac)
      out.push_back(static_cast<char>(kIac));
    else if (c == '\r' && !binary)
      out.push_back('\0');
  }
}

// Sends the wanted settings that differ from those sent (all of them right
// after agreement), in the order the protocol recommends: rate, size,
// parity, stop bits; then the control lines and the state masks.
void TelnetComPort::SendSettings(bool all) {
  // Before agreement the settings stay in the want fields; HandleVerb calls this with all set once
  // the server accepts.
  if (comPort != ComPort::Agreed) return;
  if (all || wantFormat.baud != sentFormat.baud) {
    // The rate travels as four bytes, highest first: 115200 is 0x0001C200 and goes out as 00 01 C2
    // 00.
    uint32_t b = wantFormat.baud;
    const uint8_t value[] = {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                             static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
    SendCommand(kSetBaudRate, value, 4);
    Asked(0, b);
  }
  if (all || wantFormat.dataBits != sentFormat.dataBits) {
    SendByteCommand(kSetDataSize, wantFormat.dataBits);
    Asked(1, wantFormat.dataBits);
  }
  if (all || wantFormat.parity != sentFormat.parity) {
    SendByteCommand(kSetParity, Rfc2217Parity(wantFormat.parity));
    Asked(2, Rfc2217Parity(wantFormat.parity));
  }
  if (all || StopSize(wantFormat.stopBits) != StopSize(sentFormat.stopBits)) {
    SendByteCommand(kSetStopSize, StopSize(wantFormat.stopBits));
    Asked(3, StopSize(wantFormat.stopBits));
  }
  // Marked as sent without waiting for an answer, so an unchanged setting is not repeated even if
  // the server stays silent.
  sentFormat = wantFormat;
  if (all || wantDtr != sentDtr) SendByteCommand(kSetControl, wantDtr ? kDtrOn : kDtrOff);
  if (all || wantRts != sentRts) SendByteCommand(kSetControl, wantRts ? kRtsOn : kRtsOff);
  // The full send leaves out a break that is off; a later change is sent in either direction.
  if ((all && wantBreak) || (!all && wantBreak != sentBreak))
    SendByteCommand(kSetControl, wantBreak ? kBreakOn : kBreakOff);
  sentDtr = wantDtr;
  sentRts = wantRts;
  sentBreak = wantBreak;
  if (all) {
    SendByteCommand(kSetModemStateMask, 0xFF);
    SendByteCommand(kSetLineStateMask, kLineStateMask);
  }
}

// Appends to a queue per field. At a depth of eight the oldest entry is shifted out and the new
// one takes the last slot.
void TelnetComPort::Asked(int field, uint32_t value) {
  int& count = askedCount[field];
  if (count == kAskedDepth) {
    // A server that never answers: keep the newest requests.
    for (int i = 1; i < kAskedDepth; ++i) asked[field][i - 1] = asked[field][i];
    count--;
  }
  asked[field][count++] = value;
}

// Pairs an answer with the oldest open request. After requests for 9600 and 19200, an answer of
// 9600 is checked against slot 0, and 19200 then moves down to wait for its own answer.
void TelnetComPort::Acked(int field, uint32_t value) {
  uint32_t request = 0;
  int& count = askedCount[field];
  if (count > 0) {
    request = asked[field][0];
    for (int i = 1; i < count; ++i) asked[field][i - 1] = asked[field][i];
    count--;
  } else {
    // Unasked (a server reporting a change of its own): compare with what
    // is wanted now.
    const uint32_t wanted[4] = {wantFormat.baud, wantFormat.dataBits,
                                Rfc2217Parity(wantFormat.parity), StopSize(wantFormat.stopBits)};
    request = wanted[field];
  }
  if (value != request) mismatch = true;
}

bool TelnetComPort::SetFormat(const LineFormat& format) {
  // The result speaks of answers that arrived before this call. The request queued below can be
  // judged by a later call at the earliest, once Feed has seen its answer.
  bool accepted = !mismatch;
  mismatch = false;
  wantFormat = format;
  SendSettings(false);
  return accepted;
}

void TelnetComPort::SetModemControl(bool dtr, bool rts) {
  wantDtr = dtr;
  wantRts = rts;
  SendSettings(false);
}

void TelnetComPort::SetBreak(bool on) {
  wantBreak = on;
  SendSettings(false);
}

// Errors reported apart from the data are attached to the next item queued, then cleared so that
// one report marks one item.
void TelnetComPort::Emit(uint8_t value, uint8_t errors) {
  in.push_back(LineInput{value, static_cast<uint8_t>(errors | pendingErrors)});
  pendingErrors = 0;
}

void TelnetComPort::Feed(const uint8_t* data, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t c = data[i];
    switch (state) {
      case State::Data:
        // 0xFF is withheld until the next byte shows whether it was a doubled data byte or the
        // start of a command.
        if (c == kIac) {
          state = State::Iac;
          break;
        }
        // Outside binary mode a CR travels as CR NUL; the NUL is not data.
        if (c == 0 && lastWasCr && !remote[kBinary].on) {
          lastWasCr = false;
          break;
        }
        lastWasCr = c == '\r';
        Emit(c, 0);
        break;
      case State::Iac:
        state = State::Data;
        if (c == kIac) {
          lastWasCr = false;
          Emit(kIac, 0);
        } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
          verb = c;
          state = State::Verb;
        } else if (c == kSb) {
          state = State::SbOption;
        } else if (c == kBrk) {
          // A Telnet break becomes a zero byte flagged as a break, the same form a break in a line
          // state report takes.
          Emit(0, kLineBreak);
        }
        // NOP, DM, GA and the other two-byte commands mean nothing here.
        break;
      case State::Verb:
        state = State::Data;
        HandleVerb(verb, c);
        break;
      case State::SbOption:
        if (c == kIac) {
          // IAC SB with no option: not a subnegotiation; the IAC begins a
          // command, so the data after it is not swallowed as SB content.
          state = State::Iac;
          break;
        }
        sbOption = c;
        sbLength = 0;
        sbOverflow = false;
        state = State::SbData;
        break;
      case State::SbData:
        if (c == kIac) {
          state = State::SbIac;
        } else if (sbLength < static_cast<int>(sizeof sb)) {
          // sb holds 16 bytes, the command code included. Content beyond that sets sbOverflow, and
          // the whole subnegotiation is ignored at its end rather than handled in part.
          sb[sbLength++] = c;
        } else {
          sbOverflow = true;
        }
        break;
      case State::SbIac:
        if (c == kIac) {
          if (sbLength < static_cast<int>(sizeof sb))
            sb[sbLength++] = kIac;
          else
            sbOverflow = true;
          state = State::SbData;
        } else if (c == kSe) {
          if (!sbOverflow) HandleSubnegotiation();
          state = State::Data;
        } else {
          // An unterminated subnegotiation: drop it and take IAC c as a command.
          state = State::Iac;
          // Steps back so the loop sees c again in the Iac state. After IAC SB 44 1 IAC WILL, the
          // WILL is handled as a command and its option byte is read next.
          --i;
        }
        break;
    }
  }
}

// Replies are sent when a state changes or an option is refused, not when a verb confirms what
// already holds. Without that rule two ends could answer each other forever.
void TelnetComPort::HandleVerb(uint8_t v, uint8_t option) {
  OptionState& mine = local[option];
  OptionState& theirs = remote[option];
  switch (v) {
    case kDo:
      if (!LocalSupported(option)) {
        SendVerb(kWont, option);
        break;
      }
      if (!mine.on) {
        mine.on = true;
        if (!mine.asked) SendVerb(kWill, option);
        mine.asked = false;
        if (option == kComPort) {
          comPort = ComPort::Agreed;
          // Sends everything, since this server has seen none of the settings. The same happens
          // when DO follows an earlier DONT.
          SendSettings(true);
        }
      }
      break;
    case kDont:
      if (mine.on) {
        mine.on = false;
        SendVerb(kWont, option);
      }
      mine.asked = false;
      // Stops SendSettings from sending; the data stream goes on without port control.
      if (option == kComPort) comPort = ComPort::Refused;
      break;
    case kWill:
      if (!RemoteSupported(option)) {
        SendVerb(kDont, option);
        break;
      }
      if (!theirs.on) {
        theirs.on = true;
        if (!theirs.asked) SendVerb(kDo, option);
        theirs.asked = false;
      }
      break;
    case kWont:
      if (theirs.on) {
        theirs.on = false;
        SendVerb(kDont, option);
      }
      // A WONT that answers our offer finds the option off and needs no reply; the offer is simply
      // closed.
      theirs.asked = false;
      break;
    default:
      break;
  }
}

void TelnetComPort::HandleSubnegotiation() {
  if (sbOption != kComPort || sbLength < 1) return;
  uint8_t command = sb[0];
  const uint8_t* value = sb + 1;
  int length = sbLength - 1;
  switch (command) {
    case kServerOffset + kSetBaudRate:
      // Shorter values are ignored, so no bytes left over from an earlier subnegotiation are read
      // as part of the rate.
      if (length >= 4) {
        ackedBaud = (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) |
                    (uint32_t{value[2]} << 8) | value[3];
        Acked(0, ackedBaud);
      }
      break;
    case kServerOffset + kSetDataSize:
      if (length >= 1) {
        ackedDataSize = value[0];
        Acked(1, ackedDataSize);
      }
      break;
    case kServerOffset + kSetParity:
      if (length >= 1) {
        ackedParity = value[0];
        Acked(2, ackedParity);
      }
      break;
    case kServerOffset + kSetStopSize:
      if (length >= 1) {
        ackedStopSize = value[0];
        Acked(3, ackedStopSize);
      }
      break;
    case kServerOffset + kNotifyLineState:
      if (length >= 1) {
        // A break is queued as an item of its own; the other errors wait in pendingErrors for the
        // next item.
        if (value[0] & kLineBreak) Emit(0, kLineBreak);
        pendingErrors |= value[0] & (kLineOverrun | kLineParity | kLineFraming);
      }
      break;
    case kServerOffset + kNotifyModemState:
      if (length >= 1) {
        uint8_t lines = value[0] & 0xF0;
        // The low four bits flag changes to the lines in the high four. For 0x11, lines and deltas
        // are both 0x10: if that line was already high it counts as a pulse, and if it was low the
        // Set below covers the change. The comparison needs the old levels, so it comes before
        // Set.
        uint8_t deltas = static_cast<uint8_t>((value[0] & 0x0F) << 4);
        // A delta whose line reads as before: it changed and changed back.
        modem.AddPulse(deltas & static_cast<uint8_t>(~(lines ^ modem.lines)));
        modem.Set(lines);
      }
      break;
    // Servers differ on the suspend and resume codes: some send the client
    // codes, some the answer codes.
    case kFlowSuspend:
    case kServerOffset + kFlowSuspend:
      suspended = true;
      break;
    case kFlowResume:
    case kServerOffset + kFlowResume:
      suspended = false;
      break;
    default:
      break;
  }
}

}  // namespace lirvax
