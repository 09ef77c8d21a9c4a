// Menu entry 5: sending files byte for byte, one file or a batch of files
// marked in the file picker, with nothing added: no line ends, no end mark,
// nothing between the members of a batch.
//
// The port (8 data bits, no parity, at Settings.SendRate, 16 bytes of the
// transmit buffer) is opened once for the whole operation. With the modem
// signals in use, a machine that stops reading (CTS low) when at most 402
// bytes are left, all of them after the current one NUL or LF, has the
// whole program: the file counts as sent.
//
// Sizes and figures are 64-bit: a file beyond 2 GiB goes whole. A read that
// fails, or a file that became shorter since its size was taken, stops the
// file at once (bytes it gained are not sent), with a box that names it
// and the reason; a batch is then dropped. So does a line the host finds
// gone (looked at once a block and at each time-out).
//
// The remaining figure is redrawn every 17 bytes, at time-outs and at the
// end of the file (so that it ends at what was really left). Before the
// port is closed the bytes still queued (at most 16) go out, so the last
// bytes of the last file are never cut off by a quick Esc.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

namespace lirvax {

void SendBinaryFile();

// Results of one file's sending beyond SendResult: the rest of the file is
// filler the machine does not need.
inline constexpr uint8_t kSendEndOfData = 3;

// Sends the file name (opened as it stands) on the open port, showing the
// remaining figure; returns the last result (0, 1 abandoned, 3 end of data)
// and sets deviceReady from the ready wait. false when the file did not open.
bool SendOneBinaryFile(TextView name, bool& deviceReady, uint8_t& lastResult);

// The port as the operation opens it for all its files: 8 data bits, no
// parity, 1 stop bit at Settings.SendRate, 16 bytes of the transmit
// buffer; reported when it does not open (false). The close lets the bytes
// still queued go out first.
[[nodiscard]] bool OpenBinarySendPort();
void CloseBinarySendPort();

}  // namespace lirvax
