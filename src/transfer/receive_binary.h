// Menu entry 3: receiving whatever the machine sends, byte for byte and
// unchanged, into "RECORD.BIN" in the current directory.
//
// The port (8 data bits, no parity, at Settings.ReceiveRate) is opened once
// for the whole operation. A recording starts with the first byte and ends
// by itself once the line has been silent for more than 18 ticks per second
// of Settings.BinaryTimeout, unless F3 was pressed before the data began;
// Esc ends the recording and the operation. Each recording is then named by
// the operator (".BIN" when the name holds no '.'), see receive_common.h.
//
// RTS drops from 4916 bytes waiting in the driver until 1638 or fewer are
// left, and from the end of a recording until it is named; DTR stays on.
// Disk errors (a failed closing of the file included) and line errors end
// as in the text reception: the partial file is deleted and the operator
// told why. The silence is counted on the tick count, which follows the
// time that passed, not the wall clock (platform/host/clock.h). A "RECORD.BIN"
// that holds data when the operation starts is first kept under a stamped
// name (receive_common.h).
#pragma once

namespace lirvax {

inline constexpr const char* kBinaryReceptionFile = "RECORD.BIN";

void ReceiveBinaryFile();

}  // namespace lirvax
