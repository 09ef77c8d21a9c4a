// The transfer commands' arguments (transfer_command_args.h).
#include "commands/transfer_command_args.h"

#include <cstdlib>

#include "platform/line/line_address.h"
#include "serial/line_rates.h"

namespace lirvax {

namespace {

// The rates the parameter screen offers.
constexpr int kFirstRate = kRate300;
// Both ends are allowed. They are rate indices, so --rate must turn its baud number into an index
// before comparing with them.
constexpr int kLastRate = kRate57600;

struct CommandName {
  const char* word;
  TransferCommandKind kind;
};
// Adding a command here makes IsTransferCommand accept it and gives the parser its kind; the
// option checks then go by the kind, not the word.
constexpr CommandName kCommands[] = {
    {"send", TransferCommandKind::kSend},
    {"receive", TransferCommandKind::kReceive},
    {"send-binary", TransferCommandKind::kSendBinary},
    {"receive-binary", TransferCommandKind::kReceiveBinary},
};

// Decides which side an option belongs to: --dir and --count need a receiving command, and the
// final checks refuse file names for one and demand them for the others.
bool Receives(TransferCommandKind kind) {
  return kind == TransferCommandKind::kReceive || kind == TransferCommandKind::kReceiveBinary;
}

// A whole decimal number from least to most; false otherwise.
bool ReadNumber(const std::string& text, long least, long most, int& out) {
  // Nine digits at most, so the largest value, 999999999, fits a 32-bit long and strtol cannot
  // overflow. Leading zeros count as digits: "0000000001" is refused.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < least || value > most) return false;
  // Written only on success, so a caller's field keeps its earlier value when the text is refused.
  out = static_cast<int>(value);
  return true;
}

bool ReadPort(const std::string& text, int& port) {
  // All upper or all lower case only: "COM2" and "com2" pass, "Com2" does not. The length test
  // also guarantees that text[3] exists.
  if (text.size() != 4 || (text.compare(0, 3, "COM") != 0 && text.compare(0, 3, "com") != 0))
    return false;
  if (text[3] < '1' || text[3] > '4') return false;
  port = text[3] - '0';
  return true;
}

}  // namespace

bool IsTransferCommand(const std::string& word) {
  for (const CommandName& command : kCommands)
    if (word == command.word) return true;
  return false;
}

// Reads the words from left to right, then checks the combinations once all are known, so the
// order of options does not matter. On false, error holds the message and options may be partly
// filled.
bool ParseTransferCommand(const std::vector<std::string>& args, TransferCommandOptions& options,
                          std::string& error) {
  // Clears what an earlier call left, since files are appended and the final checks take the
  // fields' values as a sign of what was given.
  options = TransferCommandOptions{};
  if (args.empty() || !IsTransferCommand(args[0])) {
    error = "no such command";
    return false;
  }
  options.name = args[0];
  for (const CommandName& command : kCommands)
    if (args[0] == command.word) options.kind = command.kind;
  const bool receives = Receives(options.kind);

  bool optionsEnded = false;
  // Keeps the word itself because 0 is a valid value for both options. If both are given, the
  // later one is named in the message.
  std::string requestOption;  // --request-number or --request-delay, given
  for (size_t i = 1; i < args.size(); ++i) {
    std::string word = args[i];
    // A lone "-" and an empty word count as files. After "--" everything does, so a file named
    // "-part" can be passed.
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      options.files.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value or --name value.
    std::string value;
    bool hasValue = false;
    const size_t equals = word.find('=');
    // Only long options are split, at the first equals sign: "--dir=a=b" gives the value "a=b".
    // "-q=1" stays whole and ends as an unknown option.
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
      hasValue = true;
    }
    auto flag = [&]() {
      if (hasValue) error = word + " takes no value";
      return !hasValue;
    };
    // Without an equals sign the next word is taken whatever it looks like, even with a leading
    // dash. Moving i on keeps the loop from reading that word again as an option or a file.
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        error = word + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // Called before takeValue or flag, so an option of another command is reported as such rather
    // than as lacking a value.
    auto only = [&](bool allowed) {
      if (!allowed) error = word + " is not an option of " + options.name;
      return allowed;
    };

    if (word == "--help" || word == "-h") {
      if (!flag()) return false;
      // The loop goes on, so a wrong option after --help is still an error.
      options.help = true;
    } else if (word == "--quiet" || word == "-q") {
      if (!flag()) return false;
      options.quiet = true;
    } else if (word == "--port") {
      if (!takeValue()) return false;
      if (!ReadPort(value, options.port)) {
        error = "--port takes COM1, COM2, COM3 or COM4, not \"" + value + "\"";
        return false;
      }
    } else if (word == "--line") {
      if (!takeValue()) return false;
      LineAddress address;
      std::string why;
      // The parse serves only as a check here; the text is what is kept, and address is dropped.
      if (!ParseLineAddress(value, address, why)) {
        error = "--line \"";
        error += value;
        error += "\": ";
        error += why;
        return false;
      }
      options.line = value;
    } else if (word == "--rate") {
      if (!takeValue()) return false;
      int baud = 0;
      // Text that is no number gets -1, so the one range check below refuses it along with rates
      // outside the offered ones.
      const int index = ReadNumber(value, 1, 1000000, baud) ? RateIndexForBaud(baud) : -1;
      if (index < kFirstRate || index > kLastRate) {
        error =
            "--rate takes 300, 600, 1200, 2400, 4800, 9600, 19200, 28800, 38400 or 57600, "
            "not \"" +
            value + "\"";
        return false;
      }
      options.rateIndex = index;
    } else if (word == "--signals") {
      if (!takeValue()) return false;
      if (value != "on" && value != "off") {
        error = "--signals takes on or off, not \"" + value + "\"";
        return false;
      }
      options.signals = value == "on" ? 1 : 0;
    } else if (word == "--wait") {
      if (!takeValue()) return false;
      if (!ReadNumber(value, 0, kLongestWaitSeconds, options.waitSeconds)) {
        error = "--wait takes seconds from 0 to " + std::to_string(kLongestWaitSeconds) +
                ", not \"" + value + "\"";
        return false;
      }
    } else if (word == "--dir") {
      if (!only(receives) || !takeValue()) return false;
      // takeValue succeeds with an empty value, as in "--dir=", so emptiness needs its own test.
      if (value.empty()) {
        error = "--dir needs a folder";
        return false;
      }
      options.dir = value;
    } else if (word == "--count") {
      if (!only(receives) || !takeValue()) return false;
      if (!ReadNumber(value, 1, 1000000, options.count)) {
        error = "--count takes a number from 1 on, not \"" + value + "\"";
        return false;
      }
    } else if (word == "--timeout") {
      if (!only(options.kind == TransferCommandKind::kReceiveBinary) || !takeValue()) return false;
      // The settings keep it as a 16-bit number of seconds.
      if (!ReadNumber(value, 1, 3600, options.timeoutSeconds)) {
        error = "--timeout takes seconds from 1 to 3600, not \"" + value + "\"";
        return false;
      }
    } else if (word == "--journal") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = "--journal needs a file";
        return false;
      }
      options.journal = value;
    } else if (word == "--from-line") {
      if (!only(options.kind == TransferCommandKind::kSend) || !takeValue()) return false;
      if (!ReadNumber(value, 1, 999999999, options.fromLine)) {
        error = "--from-line takes a line number from 1 on, not \"" + value + "\"";
        return false;
      }
    } else if (word == "--from-block") {
      if (!only(options.kind == TransferCommandKind::kSend) || !takeValue()) return false;
      if (!ReadNumber(value, 0, 999999999, options.fromBlock)) {
        error = "--from-block takes a block number (the N word's digits), not \"" + value + "\"";
        return false;
      }
    } else if (word == "--dry-run" || word == "--force") {
      if (!only(options.kind == TransferCommandKind::kSend) || !flag()) return false;
      (word == "--dry-run" ? options.dryRun : options.force) = true;
    } else if (word == "--requests") {
      if (!only(options.kind == TransferCommandKind::kReceive) || !takeValue()) return false;
      if (value.empty()) {
        error = "--requests needs a folder";
        return false;
      }
      options.requests = value;
    } else if (word == "--request-number") {
      if (!only(options.kind == TransferCommandKind::kReceive) || !takeValue()) return false;
      // The digits become a plain number, so leading zeros are lost: "00001234" is stored as 1234.
      if (!ReadNumber(value, 0, 99999999, options.requestNumber)) {
        error = "--request-number takes a program number from 0 to 99999999, not \"" + value + "\"";
        return false;
      }
      requestOption = word;
    } else if (word == "--request-delay") {
      if (!only(options.kind == TransferCommandKind::kReceive) || !takeValue()) return false;
      if (!ReadNumber(value, 0, 3600, options.requestDelaySeconds)) {
        error = "--request-delay takes seconds from 0 to 3600, not \"" + value + "\"";
        return false;
      }
      requestOption = word;
    } else {
      // Any "=value" part of a long option is already cut off: "--speed=9" is reported as "unknown
      // option --speed".
      error = "unknown option " + word;
      return false;
    }
  }
  // Help skips the combination checks, so "send --help" is accepted without a file.
  if (options.help) return true;
  const bool restart = options.fromLine > 0 || options.fromBlock >= 0;
  if (options.fromLine > 0 && options.fromBlock >= 0) {
    error = "--from-line and --from-block: one or the other";
    return false;
  }
  if (!restart && (options.dryRun || options.force)) {
    // The std::string is needed: the choice yields a char pointer, which cannot be joined to a
    // literal with +. With both options given, --dry-run is named.
    error = std::string(options.dryRun ? "--dry-run" : "--force") +
            " goes with --from-line or --from-block";
    return false;
  }
  // Comes before the general file check, so a restart with no file gets this message too.
  if (restart && options.files.size() != 1) {
    error = "a restart takes one file";
    return false;
  }
  if (!requestOption.empty() && options.requests.empty()) {
    error = requestOption + " goes with --requests";
    return false;
  }
  if (receives && !options.files.empty()) {
    error = options.name + " takes no file (\"" + options.files[0] + "\")";
    return false;
  }
  // Only the number of names is checked; whether the files exist is not looked at here.
  if (!receives && options.files.empty()) {
    error = options.name + " needs at least one file";
    return false;
  }
  return true;
}

}  // namespace lirvax
