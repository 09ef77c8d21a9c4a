// The processor as the system sees it: the interrupt flag, the vector table,
// software interrupts with a register block, and real-mode memory.
//
// Registers is laid out as AX BX CX DX BP SI DI DS ES Flags, 16-bit words,
// AX to DX also addressable as their low and high bytes.
//
// Real-mode memory: far addresses (segment:offset) name bytes of one arena of
// 1 MiB + 64 KiB (linear = segment x 16 + offset, so every normalised address
// up to FFFF:FFFF is inside). Buffers that the program hands to the serial
// driver live in it (RealMemoryAlloc gives fixed blocks at start-up), so the
// driver's normalisation, its 16-byte minimum and its segment limit keep
// their meaning. Layout as under DOS: vectors and the BIOS data area at the
// bottom (0040:0000 holds the COM base addresses), the program's data
// segment at 0x1000 (ProgramDataSegment), the heap of RealMemoryAlloc from
// segment 0x2000 to the end of conventional memory at 0xA000 (512 KiB,
// blocks zeroed, never freed). A far address of code (an event handler) is a
// FarPtr into a small code table (FarCodeRegister, 64 procedures), in
// segment kFarCodeSegment; it is looked up by linear address.
//
// The vector table holds 256 host functions; a software interrupt calls the
// vector with the register block, with interrupts disabled as on INT and the
// flag restored on return. A vector of nullptr behaves as an IRET. The
// register block's Flags word is the caller's and is left to the handler
// (a handler reports through it, e.g. the carry flag).
//
// Hardware interrupts are delivered cooperatively (see host.h): the first
// use of this module puts the 8259 on the I/O bus and registers
// CpuDeliverInterrupts with HostSetInterruptDelivery, so every HostCatchUp
// delivers. Delivery takes, while the flag is set, the 8259's pending IRQ n,
// acknowledges it (in service), clears the flag, calls vector 8 + n with a
// scratch register block, sets the flag again (the IRET) and repeats until
// nothing is pending. A handler that re-enables the flag (Sti, or a service
// call that does) lets the host catch up inside it; only IRQs of higher
// priority than those in service can then come (the 8259 blocks the rest
// until the handler's end of interrupt), and nesting is bounded at 16
// levels. An IRQ with no vector is ended by the host (a specific EOI), as
// the BIOS's default handlers do. The flag is set at start, as for a DOS
// program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lirvax {

struct Registers {
  // clang-format off
  union { uint16_t ax; struct { uint8_t al, ah; }; };
  union { uint16_t bx; struct { uint8_t bl, bh; }; };
  union { uint16_t cx; struct { uint8_t cl, ch; }; };
  union { uint16_t dx; struct { uint8_t dl, dh; }; };
  // clang-format on
  uint16_t bp;
  uint16_t si;
  uint16_t di;
  uint16_t ds;
  uint16_t es;
  uint16_t flags;
};
static_assert(sizeof(Registers) == 20, "register block is ten words");
static_assert(offsetof(Registers, bp) == 8 && offsetof(Registers, flags) == 18);

inline constexpr uint16_t kFlagCarry = 0x0001;
inline constexpr uint16_t kFlagZero = 0x0040;
inline constexpr uint16_t kFlagInterrupt = 0x0200;

// --- interrupt flag ---
void Cli();
// Sets the flag; when it was clear, lets the host catch up (HostCatchUp), so
// pending interrupts are delivered here.
void Sti();
bool InterruptsEnabled();

// --- vectors ---
using InterruptVector = void (*)(Registers& regs);
InterruptVector GetVector(uint8_t number);
void SetVector(uint8_t number, InterruptVector vector);

// Issues software interrupt number with regs: saves the flag, disables
// interrupts, calls the vector, restores the flag (delivering what became
// pending if it is set again).
void IntCall(uint8_t number, Registers& regs);

// Called by the host at every catch-up: while the flag is set, calls the
// vector 8 + n of each pending, unmasked, not-in-service IRQ n in priority
// order (see pic.h). Returns true if any was delivered.
bool CpuDeliverInterrupts();
// Hands CpuDeliverInterrupts to the host again (after HostReset, which
// forgets it); every use of this module's flag and vectors does it too.
void CpuAttachToHost();

// --- real-mode memory ---
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool IsNull() const { return segment == 0 && offset == 0; }
};
inline constexpr size_t kRealMemoryBytes = 0x110000;
inline constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) * 16u + offset;
}
// The byte at segment:offset (always inside the arena).
uint8_t* RealMemory(uint16_t segment, uint16_t offset);
// Reserves size bytes (paragraph aligned) in the arena's heap area, for the
// program's fixed buffers; returns the far address (offset 0), or a null
// FarPtr when the arena is exhausted.
FarPtr RealMemoryAlloc(size_t size);
// The segment that holds the program's data (what a DS value means).
uint16_t ProgramDataSegment();

// A far procedure: (port number, event word), as the driver calls it.
using FarProcedure = void (*)(uint16_t arg1, uint16_t arg2);
inline constexpr uint16_t kFarCodeSegment = 0xF000;
FarPtr FarCodeRegister(FarProcedure procedure);
// nullptr when address names no registered procedure.
FarProcedure FarCodeLookup(FarPtr address);

// The host's own BIOS services, installed as the vectors a DOS program finds
// at start: 0x10 (function 1, cursor shape), 0x11 (equipment list), 0x14
// (serial functions 0 to 3 over the UARTs on the I/O bus: initialise, send,
// receive, status, with the BIOS's status bits in AH), 0x15 (function 0x86,
// wait CX:DX microseconds with interrupts enabled). Also fills the BIOS data
// area's COM base table (0040:0000) and serial time-outs (0040:007C, in
// seconds here). Start-up calls it before the serial driver takes 0x14.
void BiosInstall();

// Resets flag (set), vectors, memory (zeroed), allocator and code table
// (tests). The 8259 keeps its state; PicReset resets it.
void CpuReset();

}  // namespace lirvax
