// Menu entry 2: receiving text part programs from the machine.
//
// The port (8 data bits, no parity, at Settings.ReceiveRate) is opened once
// for the whole operation. Each program is recorded into "RECORD.LIS" in
// the current directory from its '%' (or, after F3, from the next
// character) up to and including DC3, translated as receive_rules.h says,
// and followed by CR LF when its last character was not LF. It is then
// saved under the name behind the '%' of its first line with ".LIS",
// the earlier versions moving up to ".LI1" ... ".LI9"; when the first line
// gives no usable name, or the versions cannot be moved, the operator is
// asked for one (receive_common.h). Esc while recording saves what came so
// far; Esc while waiting leaves.
//
// The machine is held (DTR and RTS off) from 4916 characters waiting in the
// driver until 1638 or fewer are left, and (RTS off) while a program is
// saved.
//
// A full or write-protected disk, or any other error creating or writing
// the reception file (the CR LF at its end and its closing included), is
// shown in a box; the partial file is deleted, no version moves, the port
// is closed, and the operation returns to the menu after a key. A line
// error or an overflow (shown by SerialEventHandler, which closes the port)
// deletes the program being recorded and clears its echo. A "RECORD.LIS"
// that holds data when the operation starts is first kept under a stamped
// name (receive_common.h).
#pragma once

namespace lirvax {

inline constexpr const char* kTextReceptionFile = "RECORD.LIS";

void ReceiveAsciiFile();

}  // namespace lirvax
