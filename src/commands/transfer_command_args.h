// The arguments of the transfer commands (lirvax send, receive,
// send-binary, receive-binary), read into one record without touching the
// machine: a pure function of the words, so that every refusal can be
// tested as a table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lirvax {

enum class TransferCommandKind : uint8_t { kSend, kReceive, kSendBinary, kReceiveBinary };

// The default of --wait: how long a command waits for a device that is not
// ready, or holds CTS low, before it gives up.
inline constexpr int kDefaultWaitSeconds = 30;
// The longest --wait and --timeout (a day).
inline constexpr int kLongestWaitSeconds = 86400;

// The defaults of --request-number and --request-delay.
inline constexpr int kDefaultRequestNumberOption = 9999;
inline constexpr int kDefaultRequestDelaySeconds = 5;

struct TransferCommandOptions {
  TransferCommandKind kind = TransferCommandKind::kSend;
  std::string name;                       // "send", ... as typed
  int port = 0;                           // 1 to 4; 0: the settings'
  std::string line;                       // the port's line address for the run; empty: LIRVAX_COMn
  int rateIndex = -1;                     // the driver's rate index; -1: the settings'
  int signals = -1;                       // 1 on, 0 off; -1: the settings'
  int waitSeconds = kDefaultWaitSeconds;  // 0: for ever
  std::string dir;          // receptions: the folder saved into; empty: the current one
  int count = 0;            // receptions: files to receive; 0: until stopped
  int timeoutSeconds = -1;  // receive-binary: the silence that ends a recording; -1: settings'
  std::string journal;      // the journal file for the run; empty: as the environment says
  bool quiet = false;
  bool help = false;  // --help: the usage, nothing run
  // send: a restart of one program from a line (from 1) or a block (its N
  // number); 0 and -1 when not asked. --dry-run shows it and sends
  // nothing; --force sends it in spite of its reasons.
  int fromLine = 0;
  int fromBlock = -1;
  bool dryRun = false;
  bool force = false;
  // receive: the folder requests are answered from (empty: none), the
  // program number of a request and the wait before the answer.
  std::string requests;
  int requestNumber = kDefaultRequestNumberOption;
  int requestDelaySeconds = kDefaultRequestDelaySeconds;
  std::vector<std::string> files;
};

// True when word names a transfer command.
bool IsTransferCommand(const std::string& word);

// Reads args (the command's name first, then its options and files).
// False with a sentence for the user in error when they are wrong: an
// unknown option, a missing or malformed value, an option the command does
// not take, files where none are taken or none where some are needed, a
// line address that names no line.
[[nodiscard]] bool ParseTransferCommand(const std::vector<std::string>& args,
                                        TransferCommandOptions& options, std::string& error);

}  // namespace lirvax
