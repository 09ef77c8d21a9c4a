// Runs a piece of a test in a child process that owns a new pseudo-terminal
// as its controlling terminal (stdin and stdout), and collects what it wrote,
// how it ended and the terminal's modes before and after.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>

namespace lirvax::test {

// Written by a child when it is ready for what the parent does next.
inline constexpr char kPtyReady[] = "\x01READY\x01";

struct PtyRun {
  std::string out;  // everything the child wrote
  int status = -1;  // waitpid's status
  termios before{};
  termios after{};
};

// Runs body in the child (its result is the exit status) on a pty of the
// given size with TERM set to term (unset when null) and LANG C.UTF-8, no
// core dumps. onReady runs in the parent once the child wrote kPtyReady,
// with the child's pid and the master fd. Returns once the child ended and
// everything it wrote was read.
PtyRun RunOnPty(const std::function<int()>& body,
                const std::function<void(pid_t, int)>& onReady = nullptr, int rows = 25,
                int columns = 80, const char* term = "xterm-256color");

// Writes kPtyReady to stdout (in the child).
void SayPtyReady();

}  // namespace lirvax::test
