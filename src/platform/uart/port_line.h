// The host service behind a serial port's line: the driver asks the host to
// connect the line of the UART at a base address when it opens a port, and
// to release it when it closes the port, so that no device is held or
// locked while no port is open and a device plugged in after start-up is
// found at the next open.
//
// This is the driver's only way to the host's serial side besides the I/O
// bus; it never sees the UART model or the line backends behind it.
#pragma once

#include <cstdint>
#include <string>

namespace lirvax {

// Connects the line of the UART at base (an I/O address of COM1 to COM4):
// opens its backend, so the UART answers on the bus. Returns false, and
// keeps the reason for HostPortLineError, when it cannot; the UART then
// reads as absent (every register 0xFF). A base that names no COM port:
// false. Connecting a line that is connected already: true. A line it
// connects holds its input in the host until the driver writes IER (the
// open's step after its clearing reads), so that what the device sends at
// once is not discarded.
bool HostConnectPortLine(uint16_t base);
// Releases the line of the UART at base (closes its backend, drops the
// device's lock); the UART reads as absent again. Nothing when it is not
// connected.
void HostReleasePortLine(uint16_t base);
// Why the last HostConnectPortLine at base failed, for the operator: the
// device path and the system's error text, or who holds the lock; "" after
// a success.
std::string HostPortLineError(uint16_t base);
// Whether the program stops sending on the device's signals on the
// connected line at base (CTS, XOFF): the host then hands the line at most a
// FIFO's worth ahead of what it has sent, as it does after every connect;
// a line nobody stops may be handed bigger batches (fewer wake-ups).
void HostSetPortLineFlowControlled(uint16_t base, bool flowControlled);
// How many times the host found the line of the UART at base gone (its
// other end closed, a device unplugged, a connection lost) since start-up;
// the count only grows, so a caller notes it and compares it later. A line
// that is gone reads to the UART as a break with its modem lines low.
uint32_t HostPortLineLosses(uint16_t base);

}  // namespace lirvax
