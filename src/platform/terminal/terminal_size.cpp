#include "platform/terminal/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace lirvax {

bool StdoutTerminalSize(TerminalSize& size) {
  if (!isatty(STDOUT_FILENO)) return false;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  size.columns = ws.ws_col;
  size.rows = ws.ws_row;
  return true;
}

}  // namespace lirvax
