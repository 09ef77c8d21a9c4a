// The operations behind the eight menu entries.
//
// Each operation is built in its own module (parameters, the four
// transfers, the two viewers, the program runner).
#include <string>

#include "app/messages.h"
#include "app/shell.h"
#include "config/parameter_screen.h"
#include "console/toolkit.h"
#include "platform/dos/process.h"
#include "runner/environment.h"
#include "runner/program_runner.h"
#include "transfer/receive_ascii.h"
#include "transfer/receive_binary.h"
#include "transfer/send_ascii.h"
#include "transfer/send_binary.h"
#include "viewer/viewer.h"

namespace lirvax {

namespace {

// The viewers reach the shell's header, messages and LastKey through links.
void ConnectViewers() {
  ViewerConnectShell(ViewerShellLinks{
      .message = [](int k) -> TextView { return Message(k).View(); },
      .showHeader = ShowHeader,
      .lastKey = &Shell.LastKey,
  });
}

void ViewAsciiEntry() {
  ConnectViewers();
  ViewAsciiFile();
}

void ViewBinaryEntry() {
  ConnectViewers();
  ViewBinaryFile();
}

// The parameter screen gets the shell's texts, header, last key, current
// directory and entry 8's label, and the runner's interpreter.
constexpr int kProgramEntryMessage = 10;

void EditParametersOfShell() {
  static const ParameterScreenLinks links = {
      .message = [](int k) { return TextView(Message(k)); },
      .showHeader = ShowHeader,
      .lastKey = &Shell.LastKey,
      .readCurrentDirectory =
          [] {
            ReadCurrentDirectory();
            return TextView(Shell.CurrentDir);
          },
      .setProgramLabel =
          [](TextView name) { Message(kProgramEntryMessage) = Join(Messages.ExecPrefix, name); },
      .envValue = [](TextView name) { return EnvValue(name); },
      .runPromptedShell = [](TextView prompt) { return RunPromptedShell(prompt, NoNotify); },
      .executablePath = [] { return TextView(HostProgramPath()); },
  };
  EditParameters(links);
}

// Entry i shows message i + 2: the parameters (3), the receptions (4, 5),
// the sendings (6, 7), the viewers (8, 9) and the external program (10).
constexpr MenuOperation kBuiltOperations[kMenuEntries] = {
    EditParametersOfShell, ReceiveAsciiFile, ReceiveBinaryFile, SendAsciiFile,
    SendBinaryFile,        ViewAsciiEntry,   ViewBinaryEntry,   RunExternalProgram,
};

}  // namespace

MenuOperation MenuOperations[kMenuEntries] = {
    kBuiltOperations[0], kBuiltOperations[1], kBuiltOperations[2], kBuiltOperations[3],
    kBuiltOperations[4], kBuiltOperations[5], kBuiltOperations[6], kBuiltOperations[7],
};

void MenuOperationsReset() {
  for (int i = 0; i < kMenuEntries; ++i) MenuOperations[i] = kBuiltOperations[i];
}

}  // namespace lirvax
