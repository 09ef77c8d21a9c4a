// The serial device backend: a tty through termios, raw, non-blocking,
// errors in band (PARMRK), locked against other programs (line_lock.h), and
// reopened by path when it vanishes (a USB adapter unplugged and plugged in).
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/line_backend.h"

namespace lirvax {

// Sets a rate the B-constants do not name (28800, ...) with termios2 and
// BOTHER. Returns 0 or the errno of the failing call.
int LineSetCustomBaud(int fd, uint32_t baud);
// The output rate in effect, read with termios2 (exact for any rate).
// Returns 0 or the errno.
int LineReadBaud(int fd, uint32_t& baud);
// The input rate in effect, read the same way.
int LineReadInputBaud(int fd, uint32_t& baud);

// The termios speed constant of a standard rate, 0 when the rate has none.
unsigned LineStandardSpeed(uint32_t baud);

// Applies format to the open tty fd as a raw line: receiver on, modem
// control lines ignored for opening (CLOCAL), no software flow control, no
// hardware flow control, errors marked in band, reads that return what is
// there. Returns 0, with exact false when the tty took it only in part (a
// pty keeps 8 bits and no parity), or the errno when it failed.
int LineApplyRawFormat(int fd, const LineFormat& format, bool& exact);

}  // namespace lirvax
