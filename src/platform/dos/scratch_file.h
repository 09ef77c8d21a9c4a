// Scratch files for a command's work, and a program run over them.
//
// A scratch file has no name on any disk: it is made unnamed (O_TMPFILE,
// never to be linked) in TMPDIR (else /tmp), readable only by this user, so
// nothing is left behind however the process ends, a kill included. Where
// the file system cannot make unnamed files, it is made with a name in a
// private folder (0700) under TMPDIR, and the name and the folder are
// removed at once. Another program reads it as /dev/fd/N (ChildPath) when
// it is run with RunProgramReadingOutput, which keeps the scratch files
// open for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lirvax {

class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes the file; "" when it was made, else the reason.
  [[nodiscard]] std::string Create();
  // Appends bytes (through a buffer of 256 KiB); "" or the reason.
  [[nodiscard]] std::string Write(std::string_view bytes);
  // Writes what the buffer holds; "" or the reason.
  [[nodiscard]] std::string Flush();
  // The name a child program opens it by ("/dev/fd/N").
  std::string ChildPath() const;
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Runs program (a path) with args (argument 0 included), never through a
// shell, with the descriptors of keep left open in it and its standard
// output read here as it comes: each piece goes to output, and output
// returning false ends the child (SIGTERM) and the reading. Standard input
// is /dev/null; standard error is this process's. Returns the child's exit
// status (128 + the signal that ended it), or -1 with error set when it
// could not be started.
int RunProgramReadingOutput(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<const ScratchFile*>& keep,
                            const std::function<bool(std::string_view)>& output,
                            std::string& error);

}  // namespace lirvax
