// The host's own BIOS: the services a DOS program finds behind interrupts
// 0x10, 0x11, 0x14 and 0x15 when it starts. The serial service (0x14) is
// what the program's driver passes its foreign function codes on to; it
// programs the UARTs through the I/O bus the way a PC BIOS does, polling
// with a time-out instead of using interrupts.
//
// Serial service, DX = port 0 to 3:
//   AH 0  initialise: AL bits 7-5 rate (110 150 300 600 1200 2400 4800
//         9600), bits 4-3 parity (x0 none, 01 odd, 11 even), bit 2 two stop
//         bits, bits 1-0 word length - 5; returns AH line status, AL modem
//         status. The UART's interrupts are disabled.
//   AH 1  send AL: raises DTR and RTS, waits for DSR, then CTS, then an
//         empty holding register; AH line status, bit 7 set on time-out
//         (then the character was not sent). AL is kept.
//   AH 2  receive: raises DTR, waits for DSR, then a character; AL the
//         character, AH its error bits (line status & 0x1E), or AH bit 7 set
//         on time-out.
//   AH 3  status: AH line status, AL modem status.
// A port with no UART (nothing in the BIOS table, or nothing answering at
// its address) gives AH 0x80, as a time-out. Other function codes change
// nothing. Time-outs come from the BIOS data area (0040:007C, one byte per
// port), counted here in seconds (1 at start).

#include "platform/cpu/cpu.h"
#include "platform/cpu/iobus.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/terminal/screen.h"
#include "platform/uart/uart8250_registers.h"

namespace lirvax {

namespace {

inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kComBaseTable = 0x0000;  // four words
inline constexpr uint16_t kComTimeouts = 0x007C;   // four bytes
inline constexpr uint16_t kComBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint8_t kDefaultTimeoutSeconds = 1;

// Bits 5-7 of the modem control register read 0 on an 8250: anything else
// there is not a UART.
inline constexpr uint8_t kMcrNotAUart = static_cast<uint8_t>(~McrMask);
inline constexpr uint8_t kStatusTimeout = 0x80;

inline constexpr uint16_t kInitDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

uint16_t ComBase(uint16_t port) {
  if (port > 3) return 0;
  const uint8_t* entry =
      RealMemory(kBiosDataSegment, static_cast<uint16_t>(kComBaseTable + port * 2));
  uint16_t base = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
  // Whether a UART answers is read from the modem control register, which
  // reading leaves as it is: the identification register would hand a
  // pending THR-empty interrupt to us, and a driver serving the port
  // would never see it.
  if (base == 0 || (IoIn(static_cast<uint16_t>(base + Mcr)) & kMcrNotAUart)) return 0;
  return base;
}

// Polls until (register & mask) == mask, letting the host run; false on
// time-out.
bool WaitFor(uint16_t port, uint16_t base, uint16_t reg, uint8_t mask, uint8_t& last) {
  uint8_t seconds = *RealMemory(kBiosDataSegment, static_cast<uint16_t>(kComTimeouts + port));
  uint64_t deadline = ClockNowNs() + static_cast<uint64_t>(seconds) * 1'000'000'000ull;
  for (;;) {
    last = IoIn(static_cast<uint16_t>(base + reg));
    if ((last & mask) == mask) return true;
    if (ClockNowNs() >= deadline) return false;
    HostPollUntil(deadline);
  }
}

void SerialStatus(uint16_t base, Registers& regs) {
  regs.ah = IoIn(static_cast<uint16_t>(base + Lsr));
  regs.al = IoIn(static_cast<uint16_t>(base + Msr));
}

void BiosSerial(Registers& regs) {
  uint8_t function = regs.ah;
  if (function > 3) return;
  uint16_t port = regs.dx;
  uint16_t base = ComBase(port);
  if (base == 0) {
    regs.ah = kStatusTimeout;
    return;
  }
  uint8_t status = 0;
  switch (function) {
    case 0: {
      uint16_t divisor = kInitDivisors[regs.al >> 5];
      IoOut(static_cast<uint16_t>(base + Lcr), LcrDlab);
      IoOut(static_cast<uint16_t>(base + Dll), static_cast<uint8_t>(divisor & 0xFF));
      IoOut(static_cast<uint16_t>(base + Dlm), static_cast<uint8_t>(divisor >> 8));
      IoOut(static_cast<uint16_t>(base + Lcr), regs.al & 0x1F);
      IoOut(static_cast<uint16_t>(base + Ier), 0);
      SerialStatus(base, regs);
      return;
    }
    case 1:
      IoOut(static_cast<uint16_t>(base + Mcr), McrDtr | McrRts);
      if (!WaitFor(port, base, Msr, MsrDsr, status) || !WaitFor(port, base, Msr, MsrCts, status) ||
          !WaitFor(port, base, Lsr, LsrThre, status)) {
        regs.ah = static_cast<uint8_t>(IoIn(static_cast<uint16_t>(base + Lsr)) | kStatusTimeout);
        return;
      }
      IoOut(static_cast<uint16_t>(base + Thr), regs.al);
      regs.ah = status;
      return;
    case 2:
      IoOut(static_cast<uint16_t>(base + Mcr), McrDtr);
      if (!WaitFor(port, base, Msr, MsrDsr, status) || !WaitFor(port, base, Lsr, LsrDr, status)) {
        regs.ah = static_cast<uint8_t>((status & LsrErrors) | kStatusTimeout);
        return;
      }
      regs.ah = status & LsrErrors;
      regs.al = IoIn(static_cast<uint16_t>(base + Rbr));
      return;
    case 3:
      SerialStatus(base, regs);
      return;
  }
}

void BiosVideo(Registers& regs) {
  if (regs.ah == 0x01) BiosSetCursorShape(regs.cx);
}

void BiosEquipment(Registers& regs) {
  regs.ax = BiosEquipmentList();
}

// Interrupt 0x15: only the microsecond wait; every other function answers
// "not supported" (carry set, AH 0x86), as BIOSes do.
void BiosSystem(Registers& regs) {
  if (regs.ah != 0x86) {
    regs.ah = 0x86;
    regs.flags |= kFlagCarry;
    return;
  }
  uint64_t micros = (static_cast<uint64_t>(regs.cx) << 16) | regs.dx;
  // The BIOS waits with interrupts enabled; INT restores the caller's flag.
  Sti();
  HostWaitUntilNs(ClockNowNs() + micros * 1000u);
  regs.flags &= static_cast<uint16_t>(~kFlagCarry);
  regs.ah = 0;
}

}  // namespace

void BiosInstall() {
  for (uint16_t port = 0; port < 4; ++port) {
    uint8_t* entry = RealMemory(kBiosDataSegment, static_cast<uint16_t>(kComBaseTable + port * 2));
    entry[0] = static_cast<uint8_t>(kComBases[port] & 0xFF);
    entry[1] = static_cast<uint8_t>(kComBases[port] >> 8);
    *RealMemory(kBiosDataSegment, static_cast<uint16_t>(kComTimeouts + port)) =
        kDefaultTimeoutSeconds;
  }
  SetVector(0x10, BiosVideo);
  SetVector(0x11, BiosEquipment);
  SetVector(0x14, BiosSerial);
  SetVector(0x15, BiosSystem);
}

}  // namespace lirvax
