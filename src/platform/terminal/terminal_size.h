// The size of the terminal standard output writes to, for commands that
// draw on it without taking the screen over.
#pragma once

namespace lirvax {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The size of the terminal on standard output; false (and size untouched)
// when standard output is not a terminal or the terminal gives no size.
[[nodiscard]] bool StdoutTerminalSize(TerminalSize& size);

}  // namespace lirvax
