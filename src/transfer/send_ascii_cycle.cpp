// The send operation's cycle loop: the file picker, its marks as the batch,
// and the batch end mark.
#include <string_view>

#include "console/file_picker.h"
#include "console/toolkit.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/terminal/console.h"
#include "serial/driver_service.h"
#include "session/session.h"
#include "session/settings.h"
#include "transfer/send_ascii.h"
#include "transfer/send_ascii_rules.h"
#include "transfer/transfer_support.h"

namespace lirvax {

namespace {

constexpr int16_t kTitleMessage = 6;

}  // namespace

void EndAsciiBatch(const SendRunState& run) {
  if (run.lastResult != kSendDone || !run.programNumber) return;
  if (!OpenTextSendPort()) return;
  SendRetrying(kDc3);
  HostDelayMs(kEndMarkPauseMs);
  SerialClose(static_cast<uint8_t>(Settings.PortNumber), false, false);
}

void SendAsciiFile() {
  DosSetOpenMode(OpenMode::ReadOnly);
  ShowHeader(kTitleMessage);
  int markedCount = 0;
  bool batch = false;
  SendRunState run;
  PickerResult picked;
  CountedString<255> name;

  for (;;) {
    RearmMessageBoxBell();
    if (!run.deviceReady) markedCount = 0;
    if (markedCount == 0) {
      // A single file picked after a batch was dropped is no part of it.
      batch = false;
      markedCount = PickFilesToSend(Settings.SendAsciiSpec, "*.ASC", picked);
      name = picked.PickedName;
      run.lastResult = kSendDone;
    }
    SetCursorShape(2);
    Settings.SendAsciiSpec = picked.PickerSpec;

    if (markedCount != 0) {
      batch = run.lastResult != kSendAbandoned && TakeNextMarkedPlace(picked, name);
      if (!batch) {
        markedCount = 0;
        name = ".";
        EndAsciiBatch(run);
      }
    }

    if (name.Empty()) break;
    if (name == ".") continue;
    CountedString<255> resolved;
    const bool sent = ResolvePickedName(name, batch, picked.PickerDir, resolved) &&
                      SendOneAsciiFile(resolved, batch, run);
    // A marked file removed before its turn is named; the batch goes on.
    // A typed name that does not open ends its cycle without a word.
    if (!sent && batch) ReportFileProblem(name, kFileGoneText);
  }
}

}  // namespace lirvax
