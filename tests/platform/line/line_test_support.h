// Helpers for the line backend tests: child processes
// (socat, ser2net, the python peers) with line-based pipes, waiting for
// conditions with generous time-outs, and reading and writing a backend.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/line/line_backend.h"
#include "support/temp_folder.h"

namespace lirvax::test {

inline constexpr int kWaitMs = 10000;

// A child process. With pipes, its stdin and stdout are connected to us and
// read line by line; its stderr goes to logPath (or /dev/null).
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Start(const std::vector<std::string>& argv, bool pipes, const std::string& logPath = "");
  bool SendLine(const std::string& line);
  // The next line of output, waiting at most timeoutMs; false on time-out or
  // end of output.
  bool ReadLine(std::string& line, int timeoutMs = kWaitMs);
  // Reads lines until one starts with prefix; false when none comes in time.
  bool WaitForLine(const std::string& prefix, std::string& line, int timeoutMs = kWaitMs);
  // SIGTERM, then SIGKILL if it lingers; waits for it.
  void Stop();
  void Kill();
  // Waits for it to end by itself; its exit status (-1 when killed).
  int Wait();
  bool Running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Polls condition every few milliseconds until it holds or timeoutMs pass.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs);

bool ToolExists(const std::string& name);
bool PythonHasSerial();
std::string ToolsDir();
// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();
// True when lstat finds path.
bool PathExists(const std::string& path);

// socat joining two ptys linked at a and b; true once both links exist.
bool StartSocatPair(Child& socat, const std::string& a, const std::string& b,
                    const std::string& log);

// The serial peer (tools/serial_peer.py) on port; true once it says ready.
bool StartSerialPeer(Child& peer, const std::string& port, const std::string& log,
                     const std::vector<std::string>& options = {});

std::vector<uint8_t> AllByteValues();
std::string Hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FromHex(const std::string& hex);

// Writes all of data through backend within timeoutMs; false if it fails.
bool WriteAll(LineBackend* backend, const std::vector<uint8_t>& data, int timeoutMs = kWaitMs);
// Reads until count inputs arrived (or timeoutMs); stops on -1 too.
std::vector<LineInput> ReadInputs(LineBackend* backend, size_t count, int timeoutMs = kWaitMs);
std::vector<uint8_t> Values(const std::vector<LineInput>& inputs);

// Creates a backend from a line address text, failing the test when it cannot.
LineBackend* MakeBackend(const std::string& text);

}  // namespace lirvax::test
