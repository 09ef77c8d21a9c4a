#!/usr/bin/env bash
# Checks that only src/platform/ reaches Linux: no other file under src/
# includes a system header (a C header such as unistd.h, fcntl.h, poll.h,
# termios.h, curses.h, signal.h, or one under sys/, linux/, arpa/, net/...),
# nor the C++ headers that bypass the host's services (csignal, filesystem,
# fstream, thread). Prints each offending line as file:line: text and exits
# 1 when there is one. Usage: tools/check-includes.sh [source root], where
# the source root holds src/ (default: the repository).
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
[ -d "$root/src" ] || { echo "check-includes: no src/ under $root" >&2; exit 2; }
cd "$root" || exit 2
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*\.h|[^>]*/[^>]*|csignal|filesystem|fstream|thread)>'
hits=$(find src -path src/platform -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  sort -z | xargs -0 -r grep -n -H -E "$pattern" 2>/dev/null)
if [ -n "$hits" ]; then
  echo "Only src/platform/ may include system headers; these files do:" >&2
  printf '%s\n' "$hits" >&2
  exit 1
fi
exit 0
