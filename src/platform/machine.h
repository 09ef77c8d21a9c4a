// The machine the program runs on, brought up as a PC powers on: the host
// (terminal, signals, the catch-up), then the processor with its 8259, the
// four UARTs on the I/O bus, and the host's BIOS as the first holder of the
// interrupts a DOS program finds (0x10, 0x11, 0x14, 0x15). The program's own
// start-up (its serial driver taking interrupt 0x14, the toolkit, the
// messages) comes after and builds on it; the program itself never creates
// or removes a device.
//
// Why a start-up of its own rather than a step inside HostStart: the host
// core (host.h) is the bottom layer and the processor and the UARTs are
// built on it (the UARTs register with the host as devices), so the core
// cannot call them without the layers pointing both ways. A start-up hook
// that the machine registers with the host would hide the order in who
// registered first. MachineStart sits above both and calls them in order;
// main() calls it instead of HostStart, and the tests' bring-up
// (tests/support/) follows the same order step by step so that a test can
// take only some of the parts.
#pragma once

#include "platform/host/host.h"

namespace lirvax {

// HostStart(config), then the machine on it: the processor and the 8259 on
// the I/O bus with the interrupt delivery handed to the host, the four
// UARTs (their backends from LIRVAX_COM1..4, opened only when the driver
// connects a port's line: port_line.h), the BIOS. Returns false, with
// nothing brought up, when the host cannot start (no terminal).
[[nodiscard]] bool MachineStart(const HostConfig& config);
// In reverse: the exit hooks first (the driver's hook closes its ports
// through the I/O bus while the UARTs are still on it), then the UARTs are
// removed and their backends closed, then HostStop gives the terminal back.
// Safe to call twice.
void MachineStop();

}  // namespace lirvax
