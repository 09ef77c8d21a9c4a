// Menu entry 4: sending text part programs line by line, one file or a batch
// of files marked in the file picker.
//
// On the wire (7 data bits, even parity, 1 stop bit, at Settings.SendRate):
// a single file is its lines, each followed by LF except the last, then
// DC3. In a batch of numbered programs (the first line holds '%' followed
// by a digit) each file is followed by 250 NULs and one DC3 ends the batch
// (on the port opened anew); unnumbered files of a batch are each followed
// by DC3 and the 250 NULs. No CR is ever sent. Files whose name holds
// ".CMT" or ".ASC" go without their comments (send_ascii_rules.h).
//
// Each file is counted first (single files only) so that the operator sees
// how many lines remain; a key stops the counting and leaves only the
// figure of lines sent. The count agrees with the lines the sending
// handles: an empty remainder after a final LF is no line in either, so
// the remaining figure ends at 0.
//
// The file is read up to its size taken when it was first opened, in chunks
// of kSendChunkBytes: the bytes taken are those of 512-byte block reads
// whose last, partial block counts only the bytes left, at the cost of one
// read per chunk. During the counting the keyboard is looked at once per
// chunk (about a tenth of a millisecond of counting), through one host
// catch-up and the key buffer, not once per byte; a key typed while the
// counting runs still stops it, and the activity mark is redrawn once per
// chunk.
//
// Before the first byte of a file goes out the file is read to its end
// (with the counting, or alone in a batch or after a key): a line of more
// than 255 characters keeps the whole file back (a box names the file and
// the line; a batch goes on with the next file), and a file that is valid
// UTF-8 holding characters of more than one byte is sent with each of them
// as its letter without accent, or '?' (send_ascii_rules.h).
//
// A read that fails, or a file that ends before its size (it became
// shorter), stops the file at once, in the counting as in the sending: no
// end mark, no separator, a box with the file and the reason, and the rest
// of a batch dropped, since the machine must not take the next program for
// the rest of a broken one. So does a line the host finds gone (looked at
// once a line, at each time-out and before the end mark). Esc stops a
// sending whether the modem signals are in use or not. After a whole file
// the characters still queued are let go before the port closes.
//
// A name that cannot be opened (the "*" of a typed wildcard, a file removed
// after it was listed) ends its cycle at once: nothing is counted, opened
// or sent; a marked one is named in a box and the batch goes on. A port
// that cannot be opened is reported in a box with the host's reason
// (PortOpenedOrReported), nothing is sent, and a batch under way is
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/counted_string.h"

namespace lirvax {

inline constexpr size_t kSendChunkBytes = 128 * 1024;
inline constexpr int kBatchSeparatorNuls = 250;
inline constexpr uint32_t kEndMarkPauseMs = 50;
inline constexpr uint32_t kFileEndPauseMs = 250;

void SendAsciiFile();

// The outcome of the counting pass.
struct LineCount {
  int32_t lines = 0;
  bool interrupted = false;   // a key stopped the figure (the key stays in the buffer)
  bool opened = false;        // the file could be opened
  bool utf8 = false;          // the file is sent as UTF-8 (LineAssembler::utf8)
  int32_t firstLongLine = 0;  // the first line longer than 255 characters; 0 none
  std::string failure;        // why the file could not be read to its size; empty when it could
};

// Counts the lines of the first size bytes of the file name, and finds
// whether the file is UTF-8, its first line too long to be sent, and a read
// that fails or ends before size. When markColumn is not 0, the activity
// mark ('-', '\', '|', '/' for a count of 0 to 3 modulo 4) is drawn at that
// column of the cursor's row once per chunk, and a key stops the figure
// (the file is still read to its end); with 0, neither (a batch, the
// benchmarks).
LineCount CountLinesOfFile(TextView name, int64_t size, int markColumn);

// One file of a cycle, as the operation sends it (also what the sending
// benchmark drives): the counting (single files), the port opened, the
// ready wait, the lines, the end mark or separator, the pause and the
// close. Returns false when the name could not be opened.
struct SendRunState {
  bool deviceReady = true;
  uint8_t lastResult = 0;  // SendResult of the last character
  bool programNumber = false;
};
// name must open as it stands (the cycle resolved it).
bool SendOneAsciiFile(TextView name, bool batch, SendRunState& run);

// Opens Settings.PortNumber for text sending: 7 data bits, even parity, 1
// stop bit at Settings.SendRate, the whole receive buffer and 16 bytes of
// the transmit buffer. A port that does not open is reported (false).
[[nodiscard]] bool OpenTextSendPort();
// The host found the line gone while a character waited for CTS.
inline constexpr uint8_t kSendLineLost = 4;
// The reason given when a file ends before the size it had when it was
// first opened.
inline constexpr const char* kFileShorterText = "the file became shorter while it was sent";

// Sends ch through SendHandshaked, offering it again while it times out;
// kSendDone, kSendAbandoned, or kSendLineLost when a time-out finds the
// line gone. For a command (transfer_report.h) the retries end, abandoned,
// once CTS stayed low past its wait.
uint8_t SendRetrying(uint8_t ch);

// What a command says of a device that held CTS low past its wait.
inline constexpr const char* kCtsGivenUpText = "time-out: the device held CTS low";

// The end of a batch: after a batch of numbered programs that all went
// out, one DC3 on the port opened anew (unnumbered programs each had
// theirs).
void EndAsciiBatch(const SendRunState& run);

}  // namespace lirvax
