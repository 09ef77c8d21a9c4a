// The operations behind the eight menu entries.
//
// Each operation is built in its own module (parameters, the four
// transfers, the two viewers, the program runner). Until one is linked in,
// its entry draws the operation's header with its title and returns to the
// menu on the next key.
#include "app/messages.h"
#include "app/shell.h"
#include "console/toolkit.h"
#include "transfer/send_ascii.h"
#include "viewer/viewer.h"

namespace lirvax {

namespace {

template <int16_t kTitleMessage>
void OperationNotAvailable() {
  ShowHeader(kTitleMessage);
  WaitAnyKey();
}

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

// Entry i shows message i + 2: the parameters (3), the receptions (4, 5),
// the sendings (6, 7), the viewers (8, 9) and the external program (10).
constexpr MenuOperation kBuiltOperations[kMenuEntries] = {
    OperationNotAvailable<3>, OperationNotAvailable<4>,
    OperationNotAvailable<5>, SendAsciiFile,
    OperationNotAvailable<7>, ViewAsciiEntry,
    ViewBinaryEntry,          OperationNotAvailable<10>,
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
