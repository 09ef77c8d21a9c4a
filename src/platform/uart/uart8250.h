// The four PC serial ports, each an 8250 model (no FIFO) on the I/O bus.
//
// COM1 0x3F8 IRQ 4, COM2 0x2F8 IRQ 3, COM3 0x3E8 IRQ 4, COM4 0x2E8 IRQ 3.
// Registers at base+0 to base+6 with the divisor latch, the interrupt
// identification priorities, THR-empty semantics, line and modem status with
// their delta bits, OUT2 gating the IRQ, loopback mode and break. Two UARTs
// on one IRQ share the line: it is high while either drives it.
//
// Timing: a holding and a shift register; a character takes one frame time
// Tc = (1 + data bits + parity + stop bits) x divisor / 115200 s from the
// moment it enters the shift register, never back-dated, on every backend.
// It is handed to the backend when its frame starts; a backend that takes
// nothing holds the shift register (TEMT 0) until a retry succeeds; TEMT
// also waits until the backend's outputQueued() is 0. Divisor 0 runs as 1.
// Received bytes enter the receive register at most one per Tc and only
// while it is empty; the host buffers the rest (64 Ki characters; while
// that is full the backend is not read, so nothing is dropped).
// Reading the receive register pulls the next character at once when its
// frame has already ended, so a handler that loops until the identification
// register reports nothing pending takes, after a late service, every
// character that is due, one after another.
//
// Batches: over a backend the host watches through fds, while the program's
// ring keeps the holding register fed, the host may sleep past several frame
// ends (at most 13 frames or 3 ms) and then step through them in order, the
// interrupt handler running at each frame's own time; the bytes of those
// frames are written in one write once the catch-up reaches the present, so
// a byte reaches the backend up to a batch after its frame started, never
// before, and a CTS drop seen by that catch-up stops the line at its first
// step. The line is never handed a byte while 15 it was handed are unsent
// (one frame a byte from each write on), so a device that drops CTS gets at
// most 16 more characters, with the holding register, however late the
// host wakes. A line the program does not stop on the device's signals
// (UartSetFlowControlled false; every attach sets it back) has no such
// bound, and its batches grow to 64 frames or 8 ms: fewer wake-ups and
// writes at the same rate.
//
// Register accesses bring the model up to ClockNowNs() first (frames that
// ended, characters due); reading the backend and its modem lines happens
// in the host's catch-up (each UART is a HostDevice) and on modem status
// reads. Framing of 7-bit characters into 8-bit host bytes: uart_framing.h.
//
// A UART whose backend is not open reads as absent (every register 0xFF).
// The driver has the host open the backend (UartAttach, behind the port line
// service of platform/uart/port_line.h) before it probes the UART and release it
// (UartDetach) after closing the port, so no device is held while the menu
// runs. The backend is made from LIRVAX_COMn at the first
// attach (and again after a failed creation), kept across detaches. A
// vanished line (read -1) shows as a received break with CTS, DSR and DCD
// dropping (with their delta bits); the UART stays attached while the
// backend reopens by itself.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line/line_backend.h"

namespace lirvax {

inline constexpr int kComPorts = 4;

// Creates the four UARTs on the I/O bus, their backends to come from
// LIRVAX_COM1..4 (registers the host devices and hands the processor's
// interrupt delivery to the host); the machine's start-up calls it
// (platform/machine.h). Safe to call again (tests): everything is reset and
// every backend, a test's included, is closed and destroyed.
void UartInstallAll();
void UartRemoveAll();

// Opens the backend of the UART at base (an I/O address of COM1 to COM4).
// Returns false, and keeps the reason for UartAttachError, when it cannot;
// the UART then reads as absent. A base that names no COM port: false.
// holdInputUntilIer: the line's input waits in the host until IER is
// written (a port's open, whose clearing reads come first).
bool UartAttach(uint16_t base, bool holdInputUntilIer = false);
void UartDetach(uint16_t base);
// The reason the last UartAttach at base failed ("" after a success), for
// the operator: the device path and the system's error text, or who holds
// the lock.
std::string UartAttachError(uint16_t base);
// Whether the program stops sending when the device of the UART at base
// tells it to (CTS, XOFF): then (as after every attach) the line is never
// handed more than a FIFO's worth ahead of what it has sent; otherwise the
// batches may grow further, for fewer wake-ups at the same rate. Nothing
// for a UART that is not attached.
void UartSetFlowControlled(uint16_t base, bool flowControlled);
// How many times the backend of the UART at base has reported its line gone
// (the other end of a pty closed, a device unplugged, a connection lost),
// since the UART was installed; 0 for a base that names no UART. A caller
// notes the count and compares it later.
uint32_t UartLineLosses(uint16_t base);

// Replaces the backend of COMn (1 to 4) with one the caller made (tests:
// the in-process peer). The UART takes ownership; nullptr goes back to the
// backend of the port's line address (LIRVAX_COMn or the default device).
// An attached UART is attached again on the new one.
void UartSetBackend(int com, LineBackend* backend);

}  // namespace lirvax
