// The process side of the transfer commands (command_process.h).
#include "platform/host/command_process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_internal.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {

namespace {

// Written by the handler and read by ordinary code; 0 means none, and nothing here resets it.
volatile sig_atomic_t noted = 0;
bool escOnSignalWanted = false;

void OnTermination(int signal) {
  // The first signal wins: SIGINT followed by SIGTERM still reads as SIGINT.
  if (noted == 0) noted = signal;
  HostSignalWake();
}

bool PumpEsc() {
  // The noted signal is not consumed, so another Esc follows each time the program empties the
  // buffer.
  if (!escOnSignalWanted || noted == 0 || KeyBufferCount() != 0) return false;
  KeyBufferPush(Chr(kKeyEsc));
  return true;
}
// With no fd to watch, the host's catch-up pumps this source every time instead of waiting for
// readiness.
int NoFd() {
  return -1;
}
uint64_t NoDeadline() {
  return UINT64_MAX;
}
const KeySourceOps kCommandKeys = {PumpEsc, NoFd, NoDeadline};

}  // namespace

void CommandSignalsInstall(bool escOnSignal) {
  escOnSignalWanted = escOnSignal;
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, a blocking call these signals interrupt can fail with EINTR.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader of the progress that went away must not end the transfer.
  signal(SIGPIPE, SIG_IGN);
  // HostStart with the terminal would replace both this source and the handlers.
  KeySourceInstall(kCommandKeys);
}

void CommandEscOnSignal(bool escOnSignal) {
  escOnSignalWanted = escOnSignal;
}

int CommandSignalNoted() {
  return noted;
}

const char* CommandSignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool CommandSetEnvironment(const std::string& name, const std::string& value, std::string& reason) {
  // The 1 overwrites an existing value; reason is touched only on failure.
  if (setenv(name.c_str(), value.c_str(), 1) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

void CommandWriteError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    // Nothing was written, so the retry resumes at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace lirvax
