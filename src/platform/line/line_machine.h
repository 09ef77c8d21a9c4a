// The simulated machine tool behind the address "machine:DIR": a machine on
// the other end of the line, inside the program, for demonstrations and
// tests. DIR is its program memory: what it receives is stored in
// DIR/received/, what it sends is taken from DIR/punch/. Both folders (and
// DIR) are made at open when missing; a relative DIR is taken from the
// current directory when the backend is created (the first transfer on the
// port). Opening fails, with the folder and the system's error text, when
// they cannot be made.
//
// Modem lines: CTS is high while the line is open (the machine never holds
// the PC back); DSR and DCD follow the PC's DTR.
//
// Receiving. What the PC sends is read by the frame its UART runs
// (LineFormat::wireDataBits): 7 data bits are text, 8 are binary.
// - Text: bit 7 of each host byte is the parity bit, checked as the UART's
//   parity says (even for 7E1); the character is the 7 data bits. A program
//   starts at '%', or at the first printable character other than a space
//   when the sender gave no '%' (so that nothing sent is dropped); before
//   that NUL, blanks, line ends, DC3 and other control characters are
//   leader and skipped. It ends at DC3, which is stored with it. NUL is tape
//   feed and never stored. A '%' after NULs inside a program starts the next
//   one: that is how the PC sends a batch of numbered programs (NULs between
//   them and a single DC3 after the last, each on its own opening of the
//   port), so a program that ended in NULs stays open across a close of the
//   port; any other program still open when the port closes is stored as
//   incomplete, as is one open when binary data arrives or the backend is
//   destroyed (unless it ended in NULs).
// - Binary: every byte, unchanged, from the first until 2 s of silence, the
//   port closing or text arriving.
//
// File names in DIR/received/ (a file is never replaced: it is created with
// O_EXCL and the next name is tried):
// - a text program: <number>.NC, where the number is the 1 to 9 digits
//   after the '%' (after blanks and an optional 'O' or ':'), or, when the
//   line of the '%' holds nothing else, after an 'O' or ':' at the start of
//   the next line; the digits must end at a non-alphanumeric character. When
//   1234.NC exists: 1234-1.NC, 1234-2.NC, ...
// - a program without a number: <counter>.NC; a binary transmission:
//   <counter>.BIN. The counters start at 1 and take the first number whose
//   name is free (1.NC exists: 2.NC).
// - A program with a parity error in any of its characters is kept, with
//   "-parity" after the number or counter (1234-parity.NC); one that did not
//   end ("-incomplete"), the same way (1234-incomplete.NC,
//   7-parity-incomplete.NC).
// A file that cannot be written (disk full, folder gone) is kept in memory
// and tried again about once a second (up to 64 MiB waiting; beyond that
// what comes is dropped); nothing is shown and the program goes on.
//
// Punching. Regular files of DIR/punch/ that are not empty and whose name
// does not start with '.', in byte order of their names, one file per
// reception, cycling: each reception gets the name after the one punched
// last (the first again after the last). A reception is an opening of the
// port (open .. close) in which the PC raised DTR and RTS together: the
// machine starts the file 2 s after that, provided the UART runs 8 data bits
// without parity (both receptions open 8N1) and the PC has sent nothing since
// the port opened. So a text send (7E1, sending at once) never gets a punch,
// and a send that begins while the punch runs stops it at once (that file
// comes again at the next reception). A binary send (8N1) that waits in its
// file picker for more than 2 s does receive the punch, which it ignores.
// With an empty punch folder the machine looks again every second.
// - Names ending in .NC or .LIS (any case) are sent as text: each character
//   as its 7 data bits with even parity in bit 7 (the PC receives in 8N1 and
//   drops bit 7); a file that does not start with '%' is preceded by '%' and
//   LF; the file is sent up to its first DC3 or its end, then DC3.
// - Other names are sent as raw bytes, nothing added.
// - The machine sends while DTR and RTS are both high, one character per
//   frame time of the line; when either drops it stops after the characters
//   already due, and goes on when both are high again (the PC's receptions
//   hold the machine so when their buffer fills). After a late service it
//   hands over at most 250 ms of characters at once.
//
// Time is ClockNowNs() (the manual clock in tests); nothing blocks and there
// is no thread: the UART model reads the backend in the host's catch-up and
// wakes for its timers through nextDeadlineNs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/line_backend.h"

namespace lirvax {

inline constexpr uint64_t kMachineSilenceNs = 2'000'000'000;     // end of a binary transmission
inline constexpr uint64_t kMachinePunchDelayNs = 2'000'000'000;  // from DTR and RTS to the punch
inline constexpr uint64_t kMachineRetryNs = 1'000'000'000;       // a failed save, an empty folder
inline constexpr uint64_t kMachineCatchUpNs = 250'000'000;       // characters given at once at most
inline constexpr size_t kMachinePendingLimit = 64u << 20;        // bytes of unsaved files kept

// The machine, not opened yet; folder is DIR.
LineBackend* CreateMachineBackend(const std::string& folder);

// The program number of a received text program (its stored characters),
// "" when it has none (pure).
std::string MachineProgramNumber(std::string_view program);
// True for the names punched as text: ending in .NC or .LIS, any case.
bool MachineIsTextName(std::string_view name);
// A 7-bit character with even parity in bit 7, as the machine sends text.
inline constexpr uint8_t MachineTextByte(uint8_t c) {
  c &= 0x7F;
  return static_cast<uint8_t>(c | ((__builtin_popcount(c) & 1) << 7));
}

}  // namespace lirvax
