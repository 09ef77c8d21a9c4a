// The key table of the main menu and its range rule: a pure decision over
// (highlighted entry, run request) and one key.
#include "app/shell.h"
#include "platform/terminal/keyboard.h"

namespace lirvax {

MenuDecision MenuNormalize(MenuDecision state) {
  if (state.choice < 1) state.choice = kMenuEntries;
  if (state.choice > kMenuEntries) {
    state.choice = 1;
    state.run = false;
  }
  return state;
}

MenuDecision MenuApplyKey(MenuDecision state, MenuKey key) {
  if (!key.extended) {
    if (key.code == kKeyEnter) {
      state.run = true;
    } else if (key.code >= '0' && key.code <= '9') {
      state.choice = static_cast<int16_t>(key.code - '0');
    }
    return MenuNormalize(state);
  }
  const uint8_t scan = key.code;
  if (scan == kScanAltX) {
    state.quit = true;
  } else if (scan >= kScanF1 && scan <= kScanF10) {
    state.run = true;
    state.choice = static_cast<int16_t>(scan - kScanF1 + 1);
  } else if (scan == kScanHome) {
    state.choice = 1;
  } else if (scan == kScanUp) {
    --state.choice;
  } else if (scan == kScanEnd) {
    state.choice = kMenuEntries;
  } else if (scan == kScanDown) {
    ++state.choice;
  }
  return MenuNormalize(state);
}

}  // namespace lirvax
