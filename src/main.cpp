// lirvax: moves part programs between this computer and a machine tool over
// a serial line. The program's start-up, menu and shutdown live in app/.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "commands/compare_command.h"
#include "commands/preview_command.h"
#include "commands/transfer_command.h"
#include "commands/transfer_command_args.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_size.h"

namespace {

// This text is a printf format: its one %s takes the help of the transfer commands, and a percent
// sign meant to be seen is doubled, so the '%%' of the compare section prints as '%'. A single one
// added here would be read as a conversion with no argument behind it.
constexpr const char kUsage[] =
    "Usage: lirvax [--help | --version]\n"
    "       lirvax preview [--plane xy|xz|yz] [--summary] [--json] [--svg OUT.svg] FILE\n"
    "       lirvax compare [--quiet] SENT RECEIVED\n"
    "       lirvax send | send-binary [OPTIONS] FILE...\n"
    "       lirvax receive | receive-binary [OPTIONS]\n"
    "\n"
    "A full-screen, keyboard-driven program that moves part programs between\n"
    "this computer and a numerically controlled machine tool (or any device)\n"
    "over an RS-232 line: it sends and receives text programs and binary files,\n"
    "shows text and binary files, and runs an editor. It needs a terminal of at\n"
    "least 80 x 25; Alt-X on the main screen ends it.\n"
    "\n"
    "Serial ports: COM1 to COM4 are chosen by LIRVAX_COM1 to LIRVAX_COM4\n"
    "(default /dev/ttyS0 to /dev/ttyS3), each one of:\n"
    "  /dev/ttyUSB0, /dev/serial/by-id/...  a serial device (be in the dialout group)\n"
    "  rfc2217:HOST:PORT                    a device server (Telnet Com Port Control)\n"
    "  tcp:HOST:PORT                        raw TCP\n"
    "  pty:LINK                             a new pseudo-terminal linked at LINK\n"
    "  loopback                             a loopback plug\n"
    "  machine:DIR                          a simulated machine tool storing in DIR\n"
    "A port is opened only while a transfer runs. Text is sent 7E1, everything\n"
    "else goes 8N1.\n"
    "\n"
    "Files: an optional message file beside the executable (lirvax.MSG), one\n"
    "line per operator text, replaces the French texts. English and German\n"
    "files come in /usr/share/lirvax/ (package) or messages/ (sources): copy\n"
    "one beside the executable as lirvax.MSG.\n"
    "\n"
    "Settings: the parameter screen (entry 1) saves them inside the executable\n"
    "itself; there is no configuration file. The executable and its folder must\n"
    "be writable by the operator for them to be kept: otherwise the settings\n"
    "last until the program ends, and nothing is said. Install it so, for\n"
    "example: make install PREFIX=$HOME/.local (then run ~/.local/bin/lirvax).\n"
    "A rebuild or a reinstall replaces the executable and so brings back the\n"
    "built-in settings: keep a copy of the executable whose settings are set\n"
    "and copy it back, or set them again on the parameter screen.\n"
    "\n"
    "Entry 8 runs the external program (EDIT by default: VISUAL or EDITOR)\n"
    "through the command interpreter COMSPEC, else SHELL, else /bin/sh.\n"
    "See lirvax(1) for the keys of every screen.\n"
    "\n"
    "Commands beside the interactive program:\n"
    "  preview FILE  draw a part program's toolpath on this terminal in braille\n"
    "                dots (feeds solid and in bold, rapids dotted), its extents,\n"
    "                path lengths, time (rapids at LIRVAX_RAPID_RATE mm/min,\n"
    "                default 5000) and the lines it could not follow below it;\n"
    "                --plane xy|xz|yz  the plane drawn (default: the program's)\n"
    "                --summary         only the figures, as text\n"
    "                --json            only the figures, as JSON\n"
    "                --svg OUT.svg     write the path as an SVG image instead\n"
    "                Exit status 0 done, 1 wrong arguments, 2 a file that cannot\n"
    "                be read or written.\n"
    "\n"
    "%s"
    "\n"
    "Comparing what came back from the machine with what was sent:\n"
    "  compare SENT RECEIVED  whether RECEIVED is the program SENT, with what the\n"
    "                line changes taken out of both (CR LF or LF, the '%%' and DC3\n"
    "                framing, NULs, parity, trailing blanks, the comments a .CMT\n"
    "                or .ASC file is sent without); if not, its first 5\n"
    "                differences as numbered lines in unified-diff form (diff -u)\n"
    "                --quiet  no output, the exit status only\n"
    "                Exit status 0 they match, 1 they differ, 2 an error.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

namespace {

// 0 once what was printed has reached standard output; 1 with the reason
// on stderr when it could not be written (a full disk, a closed pipe).
// The output's errno is the one of its first failed write: errno is cleared
// before the text is printed, since a long text is written out already
// while it is printed.
int StdoutWritten() {
  // The flush comes first because text still in the buffer has not been written yet. ferror then
  // catches a write that failed earlier, during printf, even when this last flush succeeds.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  // Goes to stderr because standard output is what failed. errno can still be 0 here, hence the
  // general wording as a fallback.
  std::fprintf(stderr, "lirvax: the output cannot be written: %s\n",
               errno != 0 ? std::strerror(errno) : "a write failed");
  return 1;
}

// Collects what the preview takes from the process: arguments, terminal size and rapid rate. Its
// return value becomes the exit status through main.
int RunPreview(int argc, char** argv) {
  // Skips the program name and the command word: "lirvax preview --json A.NC" gives "--json" and
  // "A.NC". The range needs an argc of at least 2, which main has checked; at exactly 2 the list
  // is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  lirvax::PreviewCommandHost host;
  lirvax::TerminalSize size;
  // When no size can be had, the three fields keep the defaults of the host structure.
  if (lirvax::StdoutTerminalSize(size)) {
    host.columns = size.columns;
    host.rows = size.rows;
    host.terminal = true;
  }
  // getenv gives null when the variable is unset; a value is neither checked nor converted here.
  host.rapidRate = std::getenv("LIRVAX_RAPID_RATE");
  return lirvax::PreviewCommandRun(args, host, stdout, stderr);
}

// Needs an argc of at least 2, as RunPreview does, and likewise returns the exit status.
int RunCompare(int argc, char** argv) {
  const std::vector<std::string> args(argv + 2, argv + argc);
  lirvax::CompareCommandHost host;
  host.path = std::getenv("PATH");
  return lirvax::CompareCommandRun(args, host, stdout, stderr);
}

}  // namespace

// Commands are recognised in the first position only, and before the options: "lirvax preview
// --help" runs the preview with "--help" among its arguments. Testing argc first keeps strcmp away
// from the null pointer that argv[1] is when no argument was given.
int main(int argc, char** argv) {
  // A command names itself first; it runs without the interactive program.
  if (argc >= 2 && std::strcmp(argv[1], "preview") == 0) return RunPreview(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) return RunCompare(argc, argv);
  // The list starts at argv + 1, so the command word stays in it as the first element, unlike the
  // lists for preview and compare.
  if (argc >= 2 && lirvax::IsTransferCommand(argv[1]))
    return lirvax::TransferCommandRun(std::vector<std::string>(argv + 1, argv + argc));
  // Only these two are looked at; every other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    // The match is exact but the position is free, so "lirvax x --version" prints the version.
    // With both options given, the earlier one wins.
    if (std::strcmp(argv[i], "--help") == 0) {
      errno = 0;
      // The transfer help is passed as an argument and not joined to the format, so percent signs
      // in it would print unchanged.
      std::printf(kUsage, lirvax::kTransferCommandsHelp);
      return StdoutWritten();
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      errno = 0;
      std::printf("lirvax %s\n", lirvax::LirvaxVersion());
      return StdoutWritten();
    }
  }
  // The host and the machine it models (processor, UARTs, BIOS) first; the
  // shell's start-up builds the program on them.
  if (!lirvax::MachineStart(lirvax::HostConfig{})) {
    // A failed start ends the program with status 1; neither RunShell nor MachineStop is called
    // then.
    std::fprintf(stderr, "lirvax: %s\n", lirvax::HostStartFailure());
    return 1;
  }
  // The machine has to be running before the shell starts and is stopped only after the shell has
  // returned.
  lirvax::RunShell();
  lirvax::MachineStop();
  return 0;
}
