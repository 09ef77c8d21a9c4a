// What a command that runs a transfer without the screen needs of its
// process: the termination signals turned into a request to stop, standard
// error's kind, and the environment and folder of the run.
//
// The signals: SIGTERM, SIGINT and SIGHUP are caught (once CommandSignals-
// Install ran) and only noted, async-signal-safely, with the host's idle
// sleep woken, so that the transfer stops at its next step and nothing is
// left half-written. The key source installed with them hands the program
// an Esc whenever a signal was noted and the key buffer is empty, when
// escOnSignal is set: a sending stops as the operator's Esc stops it. A
// reception asks CommandSignalNoted() itself (Esc would save a program cut
// short as if it were whole).
#pragma once

#include <string>

namespace lirvax {

// Catches the three signals and installs the key source (no keys but the
// Esc above). The host must be started without the terminal.
void CommandSignalsInstall(bool escOnSignal);
// Whether a noted signal hands the program Esc from now on (a reception
// that sends an answer switches it on for the sending, then off again).
void CommandEscOnSignal(bool escOnSignal);
// The signal noted first (SIGTERM, SIGINT or SIGHUP), or 0.
int CommandSignalNoted();
// "SIGTERM", "SIGINT", "SIGHUP" ("a signal" for any other number).
const char* CommandSignalName(int signal);

// Whether standard error is a terminal (progress is drawn as a bar then).
bool StderrIsTerminal();

// Sets an environment variable of this process (for the run: the line of
// a port, the journal). False with the reason when it cannot.
[[nodiscard]] bool CommandSetEnvironment(const std::string& name, const std::string& value,
                                         std::string& reason);

// Writes text to standard error in one write (a progress line is never
// interleaved with another process's output).
void CommandWriteError(const std::string& text);

}  // namespace lirvax
