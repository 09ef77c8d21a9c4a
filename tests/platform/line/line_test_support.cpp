/*
 * Runs the outside programs that a line backend is tested against and pumps bytes through the
 * backend under test. A Child owns one process and up to two pipe ends; output is gathered in its
 * buffer and handed out by lines, and Stop is the common end of every path that releases them.
 * Waiting is done by polling against a steady-clock deadline, so a silent peer or a stalled
 * backend ends in a false or short result instead of a hang. Before the tests run, a global
 * environment moves the lock files to a temporary folder.
 */
#include "line_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/line/line_lock.h"

extern char** environ;

namespace lirvax::test {

// argv needs at least the program name, which posix_spawnp looks up in PATH. Both pipes are
// close-on-exec, so children started later don't inherit their ends; the dup2 copies on 0 and 1
// lose that flag and stay open in the child.
bool Child::Start(const std::vector<std::string>& argv, bool pipes, const std::string& logPath) {
  int toChild[2] = {-1, -1};
  int fromChild[2] = {-1, -1};
  if (pipes && (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipes) {
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::string log = logPath.empty() ? "/dev/null" : logPath;
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while we held the writing end of its stdout, ReadLine
  // would never see the end of output.
  if (pipes) {
    ::close(toChild[0]);
    ::close(fromChild[1]);
  }
  if (rc != 0) {
    if (pipes) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
    }
    return false;
  }
  pid_ = pid;
  if (pipes) {
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  return true;
}

// True only when one write takes the whole line with its newline; without pipes in_ is -1 and the
// answer is false.
bool Child::SendLine(const std::string& line) {
  std::string text = line + "\n";
  return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Child::ReadLine(std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered lines come before the deadline check, because one read can bring several lines:
    // after "a\nb\n" the first call returns "a" and the next returns "b" without polling.
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    // At the end of output, a last line without a newline stays in buffer_ and is not returned.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool Child::WaitForLine(const std::string& prefix, std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // All skipped lines share one deadline: with 10000 ms and 3000 ms already spent, the next
    // ReadLine gets 7000. Lines that don't match are discarded.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(line, static_cast<int>(left.count()))) return false;
    if (line.rfind(prefix, 0) == 0) return true;
  }
}

void Child::Stop() {
  // Closing stdin first lets a child that reads until end of file leave by itself. Every field is
  // reset afterwards, so a second Stop, as from the destructor, does nothing.
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool gone = WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000);
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  buffer_.clear();
}

int Child::Wait() {
  int status = 0;
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  // The process is already reaped, so pid_ is cleared before Stop, which then only closes the
  // pipes and drops unread output instead of signalling a PID that may be reused.
  pid_ = -1;
  Stop();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::Kill() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  Stop();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so it runs at least once even with a time-out of 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ToolExists(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // An empty PATH entry (end == start) is skipped. With PATH=/bin the first pass tries /bin/name
    // from 0 to 4, and the next starts at 5 with /usr/sbin.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool PythonHasSerial() {
  // -1 means not yet probed; the result, 0 or 1, is kept so that Python starts once per test
  // process.
  static int known = -1;
  if (known < 0) {
    Child probe;
    known = probe.Start({"/usr/bin/python3", "-c", "import serial"}, false) && probe.Wait() == 0;
  }
  return known == 1;
}

std::string ToolsDir() {
  return std::string(LIRVAX_SOURCE_DIR) + "/tools";
}

int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  // The port field is still 0, so bind lets the kernel choose a port and getsockname reads it
  // back; -1 is returned if either fails.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symlink whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

bool StartSocatPair(Child& socat, const std::string& a, const std::string& b,
                    const std::string& log) {
  if (!socat.Start({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
                   false, log))
    return false;
  return WaitUntil([&] { return PathExists(a) && PathExists(b); });
}

bool StartSerialPeer(Child& peer, const std::string& port, const std::string& log,
                     const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", ToolsDir() + "/serial_peer.py", port};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!peer.Start(argv, true, log)) return false;
  std::string line;
  return peer.WaitForLine("ready", line);
}

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return all;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes whole pairs only: "41ff" gives 0x41, 0xFF, and an odd last digit is ignored. A pair that
  // doesn't start with a hex digit makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

bool WriteAll(LineBackend* backend, const std::vector<uint8_t>& data, int timeoutMs) {
  size_t done = 0;
  bool failed = false;
  WaitUntil(
      [&] {
        while (done < data.size()) {
          int n = backend->write(backend->context, data.data() + done,
                                 static_cast<int>(data.size() - done));
          if (n < 0) failed = true;
          // 0 means nothing was accepted for now: the loop is left and WaitUntil tries again from
          // done a little later. A negative result ends the wait at once through failed.
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        return failed || done == data.size();
      },
      timeoutMs);
  return !failed && done == data.size();
}

std::vector<LineInput> ReadInputs(LineBackend* backend, size_t count, int timeoutMs) {
  std::vector<LineInput> got;
  WaitUntil(
      [&] {
        LineInput buffer[64];
        for (;;) {
          int n = backend->read(backend->context, buffer, 64);
          // An error ends the wait, but the inputs gathered so far are still returned. Since each
          // pass drains the backend, the result can also hold more than count.
          if (n < 0) return true;
          if (n == 0) break;
          got.insert(got.end(), buffer, buffer + n);
        }
        return got.size() >= count;
      },
      timeoutMs);
  return got;
}

std::vector<uint8_t> Values(const std::vector<LineInput>& inputs) {
  std::vector<uint8_t> values;
  for (const auto& in : inputs) values.push_back(in.value);
  return values;
}

LineBackend* MakeBackend(const std::string& text) {
  LineAddress address;
  std::string reason;
  // These expectations don't end the test, so a null backend can reach the caller, who checks for
  // it and later frees the backend with DestroyLineBackend.
  EXPECT_TRUE(ParseLineAddress(text, address, reason)) << reason;
  LineBackend* backend = CreateLineBackend(address, reason);
  EXPECT_NE(backend, nullptr) << reason;
  return backend;
}

}  // namespace lirvax::test

namespace lirvax::test {
namespace {

// Every test of this binary keeps its UUCP lock files in a folder of its
// own, so parallel runs and other programs never see them.
class LockFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempFolder>("lirvax-locks-");
    UucpLockDirOverride(folder_->path().c_str());
  }
  void TearDown() override {
    // The override is lifted before the folder is removed, so the lock code is never pointed at a
    // deleted folder or a freed path string.
    UucpLockDirOverride(nullptr);
    folder_.reset();
  }

 private:
  std::unique_ptr<TempFolder> folder_;
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// object.
[[maybe_unused]] ::testing::Environment* const gLockFolder =
    ::testing::AddGlobalTestEnvironment(new LockFolderEnvironment);

}  // namespace
}  // namespace lirvax::test
