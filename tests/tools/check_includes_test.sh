#!/usr/bin/env bash
# The include check fails on a tree where a module above the platform
# includes a system header, naming the file and line, and passes on a tree
# that keeps the rule and on the project itself.
set -u
check=${LIRVAX_SOURCE_DIR:?}/tools/check-includes.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$tmp/bad/src/app" "$tmp/bad/src/platform/line" "$tmp/bad/src/serial"
printf '#include <unistd.h>\n' > "$tmp/bad/src/platform/line/ok.cpp"
printf '#include <cstdint>\n#include "platform/dos/dos.h"\n' > "$tmp/bad/src/serial/ok.h"
printf '#include <string>\n  #  include <sys/stat.h>\n' > "$tmp/bad/src/app/leak.cpp"
printf '#include <poll.h>\n' > "$tmp/bad/src/serial/leak.h"
printf '#include <filesystem>\n' > "$tmp/bad/src/app/fs.cpp"
out=$("$check" "$tmp/bad" 2>&1) && fail "a tree that breaks the rule passed"
for want in "src/app/leak.cpp:2:" "src/serial/leak.h:1:" "src/app/fs.cpp:1:"; do
  grep -qF "$want" <<<"$out" || fail "the report does not name $want: $out"
done
grep -q "src/platform/line" <<<"$out" && fail "src/platform/ is allowed system headers: $out"
grep -q "ok.h" <<<"$out" && fail "standard C++ and project headers are allowed: $out"

mkdir -p "$tmp/good/src/app" "$tmp/good/src/platform"
printf '#include <termios.h>\n' > "$tmp/good/src/platform/t.cpp"
printf '#include <vector>\n' > "$tmp/good/src/app/a.cpp"
"$check" "$tmp/good" || fail "a tree that keeps the rule failed"

"$check" "$LIRVAX_SOURCE_DIR" || fail "the project breaks the rule"
echo "include check: ok"
