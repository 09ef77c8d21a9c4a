// Unnamed scratch files and a child program reading them
// (scratch_file.h).
#include "platform/dos/scratch_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lirvax {

namespace {

constexpr size_t kScratchBufferBytes = 256 * 1024;

std::string TemporaryParent() {
  const char* tmpdir = getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
}

std::string WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::strerror(errno);
    if (wrote == 0) return "nothing written";
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return "";
}

}  // namespace

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) (void)close(fd_);  // a scratch file: nothing kept
}

std::string ScratchFile::Create() {
  // An unnamed file in the temporary folder itself: no name is made at any
  // moment, so a kill leaves nothing; O_EXCL keeps it from ever being
  // linked into the folder.
  const std::string parent = TemporaryParent();
  int fd = open(parent.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_ = fd;
    return "";
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return parent + ": " + std::strerror(errno);
  }
  // No unnamed files here: a named one, in a folder of its own that only
  // this user may enter, whose name and folder go at once.
  std::string folder = parent + "/lirvax-scratch-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return folder + ": " + std::strerror(errno);
  std::string name = folder + "/scratch-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  std::string failure;
  if (fd < 0) {
    failure = folder + ": " + std::strerror(errno);
  } else {
    (void)unlink(name.c_str());  // gone at once: the descriptor keeps the file
  }
  (void)rmdir(folder.c_str());  // empty by now; a failure leaves an empty folder only
  fd_ = fd;
  return failure;
}

std::string ScratchFile::Write(std::string_view bytes) {
  if (buffer_.capacity() < kScratchBufferBytes) buffer_.reserve(kScratchBufferBytes);
  if (buffer_.size() + bytes.size() > kScratchBufferBytes) {
    std::string failure = Flush();
    if (!failure.empty()) return failure;
    if (bytes.size() >= kScratchBufferBytes) return WriteAll(fd_, bytes.data(), bytes.size());
  }
  buffer_.append(bytes);
  return "";
}

std::string ScratchFile::Flush() {
  std::string failure = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return failure;
}

std::string ScratchFile::ChildPath() const {
  return "/dev/fd/" + std::to_string(fd_);
}

int RunProgramReadingOutput(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<const ScratchFile*>& keep,
                            const std::function<bool(std::string_view)>& output,
                            std::string& error) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::strerror(errno);
    (void)close(pipeFds[0]);
    (void)close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    if (dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(127);
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) (void)dup2(devNull, STDIN_FILENO);  // no input either way
    for (const ScratchFile* file : keep) {
      if (fcntl(file->Descriptor(), F_SETFD, 0) < 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  (void)close(pipeFds[1]);  // the child's end
  char piece[64 * 1024];
  for (;;) {
    const ssize_t got = read(pipeFds[0], piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!output(std::string_view(piece, static_cast<size_t>(got)))) {
      kill(pid, SIGTERM);
      break;
    }
  }
  (void)close(pipeFds[0]);  // read to its end or given up
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::strerror(errno);
      return -1;
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace lirvax
