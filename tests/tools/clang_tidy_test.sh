#!/usr/bin/env bash
# The static analysis step fails on a tree with a fault of each kind it is
# there for (a close whose result is dropped, a function defined in a header
# without inline), printing a finding in a header once although two files
# include it; passes on the same tree mended; names a file on which
# clang-tidy stopped without a finding; says plainly that it skipped when
# clang-tidy is missing; and wants a compile_commands.json.
set -u
source_dir=${LIRVAX_SOURCE_DIR:?}
command -v clang-tidy >/dev/null 2>&1 || command -v clang-tidy-14 >/dev/null 2>&1 || {
  echo "clang-tidy is not installed: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A blank in the path, as a clone may have.
root="$tmp/a tree"
mkdir -p "$root/src/a" "$root/tools" "$root/build"
cp "$source_dir/.clang-tidy" "$root/"
cp "$source_dir/tools/clang-tidy.sh" "$root/tools/"
cat >"$root/src/a/shared.h" <<'H'
#pragma once
int Twice(int v) { return 2 * v; }
H
cat >"$root/src/a/one.cpp" <<'C'
#include <unistd.h>
#include "a/shared.h"
int CloseIt(int fd) {
  close(fd);
  return Twice(fd);
}
C
cat >"$root/src/a/two.cpp" <<'C'
#include "a/shared.h"
int Four() { return Twice(2); }
C
cat >"$root/build/compile_commands.json" <<J
[
 {"directory": "$root/build", "file": "$root/src/a/one.cpp",
  "arguments": ["c++", "-std=c++20", "-I$root/src", "-c", "$root/src/a/one.cpp"]},
 {"directory": "$root/build", "file": "$root/src/a/two.cpp",
  "arguments": ["c++", "-std=c++20", "-I$root/src", "-c", "$root/src/a/two.cpp"]}
]
J

out=$("$root/tools/clang-tidy.sh" "$root/build" 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "a tree with faults gave exit $rc: $out"
grep -q "src/a/one.cpp:4:3: .*\[cert-err33-c" <<<"$out" || fail "the dropped close is not reported: $out"
[ "$(grep -c "src/a/shared.h:2:5: .*misc-definitions-in-headers" <<<"$out")" -eq 1 ] ||
  fail "the header's finding is not reported exactly once: $out"
grep -q "2 finding(s)" <<<"$out" || fail "the count is not 2: $out"

sed -i 's/^int Twice/inline int Twice/' "$root/src/a/shared.h"
sed -i 's/^  close(fd);/  if (close(fd) != 0) return -1;/' "$root/src/a/one.cpp"
out=$("$root/tools/clang-tidy.sh" "$root/build" 2>&1) || fail "the mended tree failed: $out"
grep -q "no findings in 2 files" <<<"$out" || fail "no summary of a clean run: $out"

printf '#!/bin/sh\nexit 1\n' >"$tmp/stops"
chmod +x "$tmp/stops"
out=$(CLANG_TIDY=$tmp/stops "$root/tools/clang-tidy.sh" "$root/build" 2>&1) &&
  fail "a clang-tidy that stopped passed: $out"
grep -q "stopped without a finding on $root/src/a/two.cpp" <<<"$out" || fail "the file is not named: $out"

out=$(CLANG_TIDY=$tmp/no-such-clang-tidy "$root/tools/clang-tidy.sh" "$root/build" 2>&1) ||
  fail "a missing clang-tidy failed the run: $out"
grep -q "not installed, static analysis SKIPPED" <<<"$out" || fail "the skip is not said: $out"

rm "$root/build/compile_commands.json"
"$root/tools/clang-tidy.sh" "$root/build" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a build tree without compile_commands.json did not exit 2"
echo "clang-tidy step: ok"
