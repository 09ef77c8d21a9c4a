// `lirvax compare` (compare_command.h).
#include "commands/compare_command.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "commands/compare_rules.h"
#include "platform/dos/append_file.h"
#include "platform/dos/process.h"
#include "platform/dos/scratch_file.h"
#include "transfer/send_ascii_rules.h"

namespace lirvax {

const char kCompareCommandUsage[] = "Usage: lirvax compare [--quiet] [--] SENT RECEIVED\n";

namespace {

struct CompareOptions {
  bool quiet = false;
  std::vector<std::string> names;  // SENT and RECEIVED
};

bool ParseArguments(const std::vector<std::string>& args, CompareOptions& options,
                    std::string& problem) {
  std::vector<std::string>& names = options.names;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--quiet") {
      options.quiet = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg;
      return false;
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) {
    problem = names.size() < 2 ? "two files are needed" : "only two files are compared";
    return false;
  }
  return true;
}

// One normalised copy: its scratch file, the map of its lines to the file's
// and the count of its lines.
struct Copy {
  ScratchFile file;
  CompareLineMap map;
  int64_t lines = 0;
  std::string failure;

  CompareLineSink Sink() {
    return [this](std::string_view line, int64_t fileLine) {
      map.Add(++lines, fileLine);
      if (!failure.empty()) return;
      failure = file.Write(line);
      if (failure.empty()) failure = file.Write("\n");
    };
  }
};

// The sending's first pass: how it reads the file.
std::string ReadAsSent(const std::string& name, SentReading& reading) {
  LineCounter counter;
  // Read twice: a fifo or a device would give nothing the second time.
  std::string failure = ReadFileInPieces(name, true, [&](const uint8_t* data, size_t size) {
    if (!counter.stopped) counter.Feed(data, size);
  });
  counter.Finish();
  reading.commented = HasCommentedName(TextView(name));
  reading.utf8 = counter.SendsUtf8();
  reading.refused = counter.FirstLongLine() != 0;
  return failure;
}

// Writes the differences as diff gives them, renumbered, up to the hunk
// limit.
class DiffPrinter {
 public:
  DiffPrinter(std::FILE* out, const Copy& sent, const Copy& received)
      : out_(out), sent_(sent), received_(received) {}

  // A piece of diff's output; false once the hunk limit was passed.
  bool Take(std::string_view piece) {
    while (!piece.empty()) {
      const size_t lf = piece.find('\n');
      if (lf == std::string_view::npos) {
        line_.append(piece);
        return true;
      }
      line_.append(piece.substr(0, lf + 1));
      piece.remove_prefix(lf + 1);
      if (!Line()) return false;
      line_.clear();
    }
    return true;
  }
  void Finish() {
    if (!line_.empty() && !cut_) Line();
  }
  bool Cut() const { return cut_; }

 private:
  bool Line() {
    if (line_.starts_with("@@ ")) {
      if (++hunks_ > kCompareHunks) {
        cut_ = true;
        std::fputs("... more differences follow\n", out_);
        return false;
      }
      const std::string renumbered = RenumberHunkHeader(line_, sent_.map, received_.map);
      std::fwrite(renumbered.data(), 1, renumbered.size(), out_);
      return true;
    }
    std::fwrite(line_.data(), 1, line_.size(), out_);
    return true;
  }

  std::FILE* out_;
  const Copy& sent_;
  const Copy& received_;
  std::string line_;
  int hunks_ = 0;
  bool cut_ = false;
};

int Fail(std::FILE* err, const std::string& text) {
  std::fprintf(err, "lirvax compare: %s\n", text.c_str());
  return kCompareError;
}

// The verdict once everything written to out has reached it; otherwise an
// error with the reason (a full disk, a closed pipe), so that a match or a
// difference nobody could read is not given as one.
int Verdict(int status, std::FILE* out, std::FILE* err) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return status;
  return Fail(err, std::string("the output cannot be written: ") +
                       (errno != 0 ? std::strerror(errno) : "a write failed"));
}

}  // namespace

int CompareCommandRun(const std::vector<std::string>& args, const CompareCommandHost& host,
                      std::FILE* out, std::FILE* err) {
  CompareOptions options;
  std::string problem;
  if (!ParseArguments(args, options, problem)) {
    std::fprintf(err, "lirvax compare: %s\n%s", problem.c_str(), kCompareCommandUsage);
    return kCompareError;
  }
  const std::string& sentName = options.names[0];
  const std::string& receivedName = options.names[1];
  const std::string diff = HostFindProgram("diff", host.path != nullptr ? host.path : "");
  if (diff.empty()) return Fail(err, "diff was not found on PATH; it shows the differences");

  SentReading reading;
  std::string failure = ReadAsSent(sentName, reading);
  if (!failure.empty()) return Fail(err, sentName + ": " + failure);

  Copy sent, received;
  for (Copy* copy : {&sent, &received}) {
    failure = copy->file.Create();
    if (!failure.empty()) return Fail(err, "no scratch file: " + failure);
  }
  SentNormaliser sentNormaliser(reading, sent.Sink());
  failure = ReadFileInPieces(
      sentName, false, [&](const uint8_t* data, size_t size) { sentNormaliser.Feed(data, size); });
  if (!failure.empty()) return Fail(err, sentName + ": " + failure);
  sentNormaliser.Finish();
  ReceivedNormaliser receivedNormaliser(received.Sink());
  failure = ReadFileInPieces(receivedName, false, [&](const uint8_t* data, size_t size) {
    receivedNormaliser.Feed(data, size);
  });
  if (!failure.empty()) return Fail(err, receivedName + ": " + failure);
  receivedNormaliser.Finish();
  for (Copy* copy : {&sent, &received}) {
    if (copy->failure.empty()) copy->failure = copy->file.Flush();
    if (!copy->failure.empty()) return Fail(err, "scratch file: " + copy->failure);
  }

  std::vector<std::string> diffArgs;
  diffArgs.emplace_back("diff");
  if (options.quiet) {
    diffArgs.emplace_back("-q");
  } else {
    // The labels are arguments of their options: a name that starts with
    // '-' is still only a label.
    diffArgs.emplace_back("-u");
    diffArgs.emplace_back("--label");
    diffArgs.push_back(sentName);
    diffArgs.emplace_back("--label");
    diffArgs.push_back(receivedName);
  }
  diffArgs.emplace_back("--");
  diffArgs.push_back(sent.file.ChildPath());
  diffArgs.push_back(received.file.ChildPath());
  (void)std::fflush(out);  // the output is checked where it ends (Verdict)
  DiffPrinter printer(out, sent, received);
  const int status = RunProgramReadingOutput(
      diff, diffArgs, {&sent.file, &received.file},
      [&](std::string_view piece) { return options.quiet || printer.Take(piece); }, failure);
  if (status < 0) return Fail(err, "diff could not be run: " + failure);
  if (printer.Cut()) return Verdict(kCompareDiffer, out, err);
  printer.Finish();
  if (status == 0) {
    if (!options.quiet) {
      std::fprintf(out, "%s is the program %s as sent (%lld line%s compared)\n",
                   receivedName.c_str(), sentName.c_str(), static_cast<long long>(sent.lines),
                   sent.lines == 1 ? "" : "s");
    }
    return Verdict(kCompareMatch, out, err);
  }
  if (status == 1) return Verdict(kCompareDiffer, out, err);
  return Fail(err, "diff ended with status " + std::to_string(status));
}

}  // namespace lirvax
