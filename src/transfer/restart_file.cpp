/*
 * Works in two passes that each open the program anew: the first feeds it to a builder in pieces
 * and yields a restart, the second copies the bytes from that restart's offset behind a generated
 * head. The second pass measures the file again before it seeks.
 */
#include "transfer/restart_file.h"

#include <memory>
#include <string>
#include <vector>

namespace lirvax {
namespace {

constexpr size_t kPieceBytes = 64 * 1024;

}  // namespace

DosError RestartOfFile(TextView name, GcodeRestartPoint point, const GcodeOptions& options,
                       GcodeRestart& restart) {
  DosFile file;
  if (DosError e = DosOpen(name, file); e != kDosOk) return e;
  auto builder = std::make_unique<GcodeRestartBuilder>();
  GcodeRestartStart(*builder, point, options);
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    size_t got = 0;
    if (DosError e = DosRead(file, piece.data(), piece.size(), got); e != kDosOk) {
      (void)DosClose(file);  // only read
      return e;
    }
    // A good read of 0 bytes is the end: with full reads, 150000 bytes come as 65536, 65536 and
    // 18928.
    if (got == 0) break;
    GcodeRestartFeed(*builder, piece.data(), got);
  }
  (void)DosClose(file);  // only read
  restart = GcodeRestartFinish(*builder);
  return kDosOk;
}

DosError WriteRestartStream(TextView program, const GcodeRestart& restart, TextView to) {
  DosFile in;
  if (DosError e = DosOpen(program, in); e != kDosOk) return e;
  int64_t size = 0;
  DosError e = DosFileSize(in, size);
  // Checked before the target is created, so a refusal leaves an older target untouched. A size
  // equal to the offset passes and gives the head alone.
  if (e == kDosOk && size < static_cast<int64_t>(restart.offset)) e = kDosReadError;
  if (e == kDosOk) e = DosSeek(in, static_cast<int64_t>(restart.offset));
  if (e != kDosOk) {
    (void)DosClose(in);  // only read
    return e;
  }
  DosFile out;
  if (e = DosCreate(to, out); e != kDosOk) {
    (void)DosClose(in);  // only read
    return e;
  }
  const std::string head = GcodeRestartHead(restart);
  e = DosWrite(out, head.data(), head.size());
  std::vector<char> piece(kPieceBytes);
  while (e == kDosOk) {
    size_t got = 0;
    e = DosRead(in, piece.data(), piece.size(), got);
    if (e != kDosOk || got == 0) break;
    e = DosWrite(out, piece.data(), got);
  }
  (void)DosClose(in);  // only read
  // An earlier error outranks the one from closing.
  const DosError closed = DosClose(out);
  if (e == kDosOk) e = closed;
  if (e != kDosOk) (void)DosDelete(to);  // a stream cut short is never sent
  return e;
}

std::string RestartStreamName(const std::string& file) {
  const size_t cut = file.find_last_of("\\/:");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

}  // namespace lirvax
