// The four PC serial ports, each an 8250 model (no FIFO) on the I/O bus.
//
// COM1 0x3F8 IRQ 4, COM2 0x2F8 IRQ 3, COM3 0x3E8 IRQ 4, COM4 0x2E8 IRQ 3.
// Registers at base+0 to base+6 with the divisor latch, the interrupt
// identification priorities, THR-empty semantics, line and modem status with
// their delta bits, OUT2 gating the IRQ, loopback mode and break.
//
// Timing: a holding and a shift register; a character takes one frame time
// Tc = (1 + data bits + parity + stop bits) x divisor / 115200 s from the
// moment it enters the shift register, never back-dated, on every backend.
// Received bytes enter the receive register at most one per Tc and only while
// it is empty (the host buffers the rest).
//
// A UART whose backend is not open reads as absent (every register 0xFF).
// The driver opens the backend with UartAttach before it probes the UART and
// releases it with UartDetach after closing the port, so no device is held
// while the menu runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/line_backend.h"

namespace lirvax {

inline constexpr int kComPorts = 4;

// Creates the four UARTs on the I/O bus with the specs of LIRVAX_COM1..4
// (registers the host devices). Safe to call again (tests): everything is
// reset and backends are closed.
void UartInstallAll();
void UartRemoveAll();

// Opens the backend of the UART at base (an I/O address of COM1 to COM4).
// Returns false, and keeps the reason for UartAttachError, when it cannot;
// the UART then reads as absent. A base that names no COM port: false.
bool UartAttach(uint16_t base);
void UartDetach(uint16_t base);
// The reason the last UartAttach at base failed ("" after a success), for
// the operator: the device path and the system's error text, or who holds
// the lock.
std::string UartAttachError(uint16_t base);

// Replaces the backend of COMn (1 to 4) with one the caller made (tests:
// the in-process peer). The UART takes ownership; nullptr restores the
// backend of the spec.
void UartSetBackend(int com, LineBackend* backend);

}  // namespace lirvax
