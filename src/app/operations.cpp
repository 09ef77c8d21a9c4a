// The operations behind the eight menu entries.
//
// Each operation is built in its own module (parameters, the four
// transfers, the two viewers, the program runner).
#include <string>

#include "app/shell.h"
#include "config/parameter_screen.h"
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

// The parameter screen gets the runner's interpreter.
void EditParametersOfShell() {
  static const ParameterInterpreter interpreter = {
      .envValue = [](TextView name) { return EnvValue(name); },
      .runPromptedShell = [](TextView prompt) { return RunPromptedShell(prompt, NoNotify); },
  };
  EditParameters(interpreter);
}

// Entry i shows message i + 2: the parameters (3), the receptions (4, 5),
// the sendings (6, 7), the viewers (8, 9) and the external program (10).
constexpr MenuOperation kBuiltOperations[kMenuEntries] = {
    EditParametersOfShell, ReceiveAsciiFile, ReceiveBinaryFile, SendAsciiFile,
    SendBinaryFile,        ViewAsciiFile,    ViewBinaryFile,    RunExternalProgram,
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
