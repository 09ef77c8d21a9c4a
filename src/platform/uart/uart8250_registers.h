// The 8250's registers and their bits, named as the chip's data sheet names
// them: the one map of the chip for everything that talks to it (the model
// in platform/uart/, the host BIOS, the driver in serial/ over the I/O bus).
//
// Offsets are from the port's base address. With the divisor latch access
// bit (LcrDlab) set, offsets 0 and 1 are the divisor latch (DLL, DLM)
// instead of RBR/THR and IER. Groupings below the bits are the chip's own
// (which bits exist, which clear on reading); combined values a program
// chooses (the IER settings of a driver, its MCR at open) belong to that
// program.
#pragma once

#include <cstdint>

namespace lirvax {

// --- register offsets ---
inline constexpr uint16_t Rbr = 0;  // receiver buffer (read, DLAB 0)
inline constexpr uint16_t Thr = 0;  // transmitter holding (write, DLAB 0)
inline constexpr uint16_t Dll = 0;  // divisor latch, low byte (DLAB 1)
inline constexpr uint16_t Ier = 1;  // interrupt enable (DLAB 0)
inline constexpr uint16_t Dlm = 1;  // divisor latch, high byte (DLAB 1)
inline constexpr uint16_t Iir = 2;  // interrupt identification (read only)
inline constexpr uint16_t Lcr = 3;  // line control
inline constexpr uint16_t Mcr = 4;  // modem control
inline constexpr uint16_t Lsr = 5;  // line status
inline constexpr uint16_t Msr = 6;  // modem status
// Scratch: the 8250 itself has none (the 8250A and 16450 added it); a
// model of the 8250 leaves the offset an empty slot.
inline constexpr uint16_t Scr = 7;

// --- IER: interrupt enable ---
inline constexpr uint8_t IerErbfi = 0x01;  // received data available
inline constexpr uint8_t IerEtbei = 0x02;  // transmitter holding register empty
inline constexpr uint8_t IerElsi = 0x04;   // receiver line status
inline constexpr uint8_t IerEdssi = 0x08;  // modem status
inline constexpr uint8_t IerMask = 0x0F;   // bits 4-7 read 0

// --- IIR: interrupt identification ---
// Bit 0 is 0 while an interrupt is pending; bits 1-2 name the source of
// the highest priority (line status, received data, THR empty, modem
// status); bits 3-7 always read 0 (an empty slot reads 0xFF).
inline constexpr uint8_t IirNoInterrupt = 0x01;
inline constexpr uint8_t IirIdMask = 0x06;
inline constexpr uint8_t IirModemStatus = 0x00;
inline constexpr uint8_t IirThre = 0x02;
inline constexpr uint8_t IirReceivedData = 0x04;
inline constexpr uint8_t IirLineStatus = 0x06;
inline constexpr uint8_t IirMask = 0x07;

// --- LCR: line control ---
inline constexpr uint8_t LcrWls = 0x03;  // word length select: data bits - 5
inline constexpr uint8_t LcrStb = 0x04;  // two stop bits (1.5 with 5 data bits)
inline constexpr uint8_t LcrPen = 0x08;  // parity enable
inline constexpr uint8_t LcrEps = 0x10;  // even parity select
// Stick parity: with parity enabled the parity bit is fixed, mark with EPS
// clear, space with EPS set.
inline constexpr uint8_t LcrStickParity = 0x20;
inline constexpr uint8_t LcrBreak = 0x40;  // set break: the line held at space
inline constexpr uint8_t LcrDlab = 0x80;   // divisor latch access

// --- MCR: modem control ---
inline constexpr uint8_t McrDtr = 0x01;
inline constexpr uint8_t McrRts = 0x02;
inline constexpr uint8_t McrOut1 = 0x04;
// OUT2: on a PC it gates the chip's interrupt output onto the bus.
inline constexpr uint8_t McrOut2 = 0x08;
inline constexpr uint8_t McrLoop = 0x10;
inline constexpr uint8_t McrMask = 0x1F;  // bits 5-7 read 0

// --- LSR: line status ---
inline constexpr uint8_t LsrDr = 0x01;    // data ready
inline constexpr uint8_t LsrOe = 0x02;    // overrun error
inline constexpr uint8_t LsrPe = 0x04;    // parity error
inline constexpr uint8_t LsrFe = 0x08;    // framing error
inline constexpr uint8_t LsrBi = 0x10;    // break interrupt
inline constexpr uint8_t LsrThre = 0x20;  // transmitter holding register empty
inline constexpr uint8_t LsrTemt = 0x40;  // transmitter empty (holding and shift register)
// The error bits: they raise the line status interrupt and clear when the
// LSR is read.
inline constexpr uint8_t LsrErrors = LsrOe | LsrPe | LsrFe | LsrBi;

// --- MSR: modem status ---
inline constexpr uint8_t MsrDcts = 0x01;  // delta clear to send
inline constexpr uint8_t MsrDdsr = 0x02;  // delta data set ready
inline constexpr uint8_t MsrTeri = 0x04;  // trailing edge ring indicator
inline constexpr uint8_t MsrDdcd = 0x08;  // delta data carrier detect
inline constexpr uint8_t MsrCts = 0x10;
inline constexpr uint8_t MsrDsr = 0x20;
inline constexpr uint8_t MsrRi = 0x40;
inline constexpr uint8_t MsrDcd = 0x80;
// The delta bits (they raise the modem status interrupt and clear when the
// MSR is read) and the line levels.
inline constexpr uint8_t MsrDeltas = MsrDcts | MsrDdsr | MsrTeri | MsrDdcd;
inline constexpr uint8_t MsrLines = MsrCts | MsrDsr | MsrRi | MsrDcd;

}  // namespace lirvax
