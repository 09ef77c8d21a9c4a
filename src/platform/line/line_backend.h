// Line backends: where a UART's line goes on the host.
//
// A backend is a small record of functions over its own context, created by
// CreateLineBackend from a LineAddress (line_address.h: the value of
// LIRVAX_COM1 to LIRVAX_COM4) and owned by the UART that uses it. The 8250 model does the timing
// and, for frames that fit 8 bits, the framing (7 data bits with parity travel as an 8-bit host
// byte whose bit 7 the model makes and checks); a backend only moves bytes, carries the host frame
// format where it has one (termios, RFC 2217), and reports modem lines and line errors.
//
// Kinds:
//   a path            a serial device through termios, locked (flock and a
//                     UUCP lock file) against a second program
//   rfc2217:HOST:PORT a device server speaking Telnet Com Port Control
//   tcp:HOST:PORT     raw TCP
//   pty:LINK          a new pseudo-terminal whose slave is linked at LINK
//   loopback          a loopback plug (TX to RX, RTS to CTS, DTR to DSR and DCD)
//   machine:DIR       a simulated machine tool whose program memory is DIR
//                     (line_machine.h)
// Where a backend has no modem lines, it reports CTS, DSR and DCD high while
// the other side is there (a pty's other end open, a TCP connection up) and
// low when it is gone.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "platform/line/line_address.h"

namespace lirvax {

// The host frame: what the backend's own line runs at. wireDataBits and
// wireParity are the frame the UART itself runs, which differs from the host
// frame where the model frames 7-bit characters in software (7E1 travels as
// 8N1 host bytes whose bit 7 is the parity): a backend that plays the other
// end of the line (the simulated machine) reads them to know what the PC
// has set; the others follow the host frame only.
struct LineFormat {
  uint32_t baud = 9600;  // any rate, 28800 and 50 included
  uint8_t dataBits = 8;  // 5 to 8
  char parity = 'N';     // N O E M S
  uint8_t stopBits = 1;  // 1 or 2
  uint8_t wireDataBits = 8;
  char wireParity = 'N';

  friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Line error bits carried with a received byte, in line-status positions.
inline constexpr uint8_t kLineOverrun = 0x02;
inline constexpr uint8_t kLineParity = 0x04;
inline constexpr uint8_t kLineFraming = 0x08;
inline constexpr uint8_t kLineBreak = 0x10;

struct LineInput {
  uint8_t value = 0;
  uint8_t errors = 0;  // kLine* bits; a break arrives as value 0 with kLineBreak
};

// Modem lines in modem-status positions: 0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD.
inline constexpr uint8_t kLineCts = 0x10;
inline constexpr uint8_t kLineDsr = 0x20;
inline constexpr uint8_t kLineRi = 0x40;
inline constexpr uint8_t kLineDcd = 0x80;

struct LineModemState {
  uint8_t lines = 0;          // current levels (kLineCts ...)
  uint8_t pulses = 0;         // lines that changed and changed back since the last call,
                              // in the same positions (from kernel counters), so short
                              // pulses still set the delta bits
  bool inputWaiting = false;  // the call took in input that the next read hands
                              // over (its fds will not say so again)
};

struct LineBackend {
  void* context = nullptr;
  // Opens the line; false with a reason (the path and the system's error
  // text, or who holds the lock) when it cannot.
  bool (*open)(void* context, std::string& reason) = nullptr;
  // Releases the line (and its lock); open may be called again later.
  void (*close)(void* context) = nullptr;
  // Frees the context; the record is not used afterwards.
  void (*destroy)(void* context) = nullptr;
  // Sets the host frame. Backends without framing accept anything.
  // Returns false when the line refused the format (the model goes on).
  bool (*setFormat)(void* context, const LineFormat& format) = nullptr;
  // Hands bytes to the line; returns how many it took (0: none now, try
  // again later), or -1 when the line has vanished.
  int (*write)(void* context, const uint8_t* data, int count) = nullptr;
  // Takes what has arrived, at most max; returns the count, or -1 once when
  // the line has vanished (peer closed, device unplugged, connection reset).
  // While vanished it returns 0 and tries to open the line again about once
  // a second; lines read low until it is back.
  int (*read)(void* context, LineInput* out, int max) = nullptr;
  void (*setModemControl)(void* context, bool dtr, bool rts) = nullptr;
  void (*setBreak)(void* context, bool on) = nullptr;
  LineModemState (*modemState)(void* context) = nullptr;
  // Bytes written but still queued on the host side (TIOCOUTQ); 0 if unknown.
  int (*outputQueued)(void* context) = nullptr;
  // The fds to wait on in the idle sleep (input, and output while write is
  // held); returns how many.
  int (*pollFds)(void* context, pollfd* out, int max) = nullptr;
  // Optional, for a backend with timers of its own and no fd to wake the
  // idle sleep (the simulated machine): acts on what its timers have made
  // due by ClockNowNs(), then returns the next monotonic time (ClockNowNs)
  // at which it needs the model to come back and read, or UINT64_MAX.
  uint64_t (*nextDeadlineNs)(void* context) = nullptr;
};

// Creates the backend for address (not opened yet); nullptr with a reason when
// the kind is not available. The caller owns it: destroy(context), then
// delete the record with DestroyLineBackend.
LineBackend* CreateLineBackend(const LineAddress& address, std::string& reason);
void DestroyLineBackend(LineBackend* backend);

}  // namespace lirvax
