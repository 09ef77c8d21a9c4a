#!/bin/bash
# --help and --version print and exit 0 without touching the terminal, and 1
# with the reason when their text cannot be written;
# other arguments are ignored; without a terminal the program says so and
# ends with status 1 instead of drawing into a pipe.
set -u
: "${LIRVAX_BIN:?LIRVAX_BIN must name the built program}"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$LIRVAX_BIN" --version </dev/null 2>&1) || fail "--version exit status $?"
[ "$out" = "lirvax 3.15" ] || fail "--version printed '$out'"

out=$("$LIRVAX_BIN" --help </dev/null 2>&1) || fail "--help exit status $?"
for word in LIRVAX_COM1 LIRVAX_COM4 /dev/ttyS0 rfc2217:HOST:PORT tcp:HOST:PORT pty:LINK loopback \
            lirvax.MSG "inside" "Alt-X"; do
  grep -qF -- "$word" <<<"$out" || fail "--help does not mention $word"
done
# No escape sequence: the terminal was not taken.
grep -q $'\e' <<<"$out" && fail "--help wrote escape sequences"

# A text that cannot be written is no success.
for option in --help --version; do
  err=$("$LIRVAX_BIN" "$option" </dev/null 2>&1 >/dev/full)
  status=$?
  [ "$status" = 1 ] || fail "$option to a full disk: exit status $status"
  [ "$err" = "lirvax: the output cannot be written: No space left on device" ] ||
    fail "$option to a full disk said '$err'"
done

out=$("$LIRVAX_BIN" unknown --version 2>&1) || fail "an unknown argument changed the exit status"
[ "$out" = "lirvax 3.15" ] || fail "an unknown argument before --version: '$out'"

out=$(timeout 20 "$LIRVAX_BIN" </dev/null 2>&1)
status=$?
[ "$status" = 1 ] || fail "without a terminal: exit status $status"
grep -q "standard input is not a terminal" <<<"$out" || fail "without a terminal: '$out'"

# The man page says the same and more.
man_page="${LIRVAX_SOURCE_DIR:-$(dirname "$0")/../..}/man/lirvax.1"
[ -f "$man_page" ] || fail "no man page at $man_page"
for word in LIRVAX_COM1 rfc2217 "EXIT STATUS" "Alt-X" ".MSG"; do
  grep -qF -- "$word" "$man_page" || fail "the man page does not mention $word"
done
echo "PASS"
