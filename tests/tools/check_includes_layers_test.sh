#!/usr/bin/env bash
# The include check keeps the floors: a small tree that keeps them passes;
# the same tree with one breach added fails, naming the file and the line
# of the breach, for each kind of breach in turn.
set -u
check=${LIRVAX_SOURCE_DIR:?}/tools/check-includes.sh
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lirvax-layers-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# put TREE FILE LINE...: writes the lines into TREE/FILE.
put() {
  local tree=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" > "$tree/$file"
}

# A tree whose every include keeps the floors.
clean() {
  local t=$1
  put "$t" src/platform/host/host.h '#pragma once'
  put "$t" src/platform/terminal/screen.cpp '#include <unistd.h>' '#include "platform/host/host.h"'
  put "$t" src/console/toolkit.h '#include "platform/host/host.h"'
  put "$t" src/gcode/gcode_reader.cpp '#include "gcode_reader.h"' '#include <string>'
  put "$t" src/journal/journal.cpp '#include "platform/host/host.h"'
  put "$t" src/session/settings.cpp '#include "console/toolkit.h"' '#include "session/settings.h"'
  put "$t" src/transfer/send.cpp '#include "session/settings.h"' '#include "serial/port.h"'
  put "$t" src/viewer/preview.cpp '#include "gcode/gcode_reader.h"' '#include "session/messages.h"'
  put "$t" src/app/shell.cpp '#include "transfer/send.h"' '#include "runner/program_runner.h"'
  put "$t" src/commands/send_command.cpp '#include "app/shell.h"' '#include "journal/journal.h"'
  put "$t" src/main.cpp '#include "commands/send_command.h"' '#include "app/shell.h"'
  put "$t" bench/send.cpp '#include "transfer/send.h"' '#include "bench_support.h"'
  put "$t" tests/support/machine.h '#include "session/settings.h"' '#include "serial/port.h"'
  put "$t" tests/transfer/send_test.cpp '#include "support/machine.h"' '#include "transfer/send.h"'
  put "$t" tests/platform/terminal/screen_test.cpp '#include "platform/platform_fixture.h"'
  put "$t" tests/fuzz/fuzz_names.cpp '#include "support/machine.h"' '#include "app/shell.h"'
}

clean "$tmp/clean"
out=$("$check" "$tmp/clean" 2>&1) || fail "a tree that keeps the floors failed: $out"

# name|file|line number|line: each adds one breach to a clean tree.
breaches=(
  "upward|src/console/box.cpp|2|#include \"session/settings.h\""
  "sideways|src/transfer/receive.cpp|1|#include \"viewer/viewer.h\""
  "the platform upward|src/platform/terminal/keys.cpp|2|#include \"console/toolkit.h\""
  "app to commands|src/app/menu.cpp|1|#include \"commands/send_command.h\""
  "journal beside gcode|src/journal/journal.h|1|#include \"gcode/gcode_reader.h\""
  "a test above its floor|tests/serial/engine_test.cpp|2|#include \"transfer/send.h\""
  "the bring-up reaching an operation|tests/support/timed_keys.h|1|#include \"transfer/send.h\""
  "a program file including tests/support|src/app/operations.cpp|1|#include \"support/machine.h\""
  "a benchmark including tests/support|bench/receive.cpp|2|#include \"support/machine.h\""
  "climbing out with ../|src/gcode/geometry.cpp|1|#include \"platform/../session/settings.h\""
  "an old home of the shared floor|src/viewer/entries.cpp|2|#include \"config/settings.h\""
  "a folder with no floor|src/extras/tool.cpp|1|#include \"platform/host/host.h\""
)
n=0
for entry in "${breaches[@]}"; do
  IFS='|' read -r what file line text <<<"$entry"
  n=$((n + 1))
  tree="$tmp/bad$n"
  clean "$tree"
  if [ "$line" = 1 ]; then
    put "$tree" "$file" "$text"
  else
    put "$tree" "$file" '#include <cstdint>' "$text"
  fi
  out=$("$check" "$tree" 2>&1) && fail "$what: the tree passed"
  grep -qF "$file:$line:" <<<"$out" || fail "$what: the report does not name $file:$line: $out"
  [ "$(grep -c ':[0-9][0-9]*: ' <<<"$out")" = 1 ] || fail "$what: more than the one breach reported: $out"
done

"$check" "$LIRVAX_SOURCE_DIR" || fail "the project breaks the floors"
echo "include floors: ok ($n breaches seen failing)"
