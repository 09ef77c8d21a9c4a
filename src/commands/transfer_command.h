// The transfer commands: lirvax send, receive, send-binary and
// receive-binary run menu entries 4, 2, 5 and 3 without the screen, for
// scripts and services.
//
// The machine is brought up without the terminal by the same start-up as
// the menu's (the shell's), the settings are those the executable holds,
// and the options change them in memory for the run only (the line of
// --line goes into LIRVAX_COMn for the run). The operations' own code runs
// the transfer, with the toolkit unattended (a box does not wait for a
// key) and the transfer report active (transfer/transfer_report.h): what
// the screen would show goes to standard error, a reception is saved
// under a stamped name where the operator would be asked, and SIGTERM,
// SIGINT or SIGHUP stop a sending as Esc does and drop a program being
// received as a line error does.
//
// Exit statuses (TransferFailure's values): 0 every file sent or saved
// whole, 1 wrong arguments, 2 the line not opened, 3 the device not ready,
// 4 a time-out, the line lost or a line error, 5 a file refused, 6 a
// reception not written to the disk, 7 interrupted.
#pragma once

#include <string>
#include <vector>

namespace lirvax {

// The help text of the commands (a part of lirvax --help).
extern const char* const kTransferCommandsHelp;

// Runs the command named by args[0] with its arguments; returns the exit
// status. The host must not have been started.
int TransferCommandRun(const std::vector<std::string>& args);

}  // namespace lirvax
