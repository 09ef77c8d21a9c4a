#!/usr/bin/env bash
# Runs clang-tidy, with the checks of the project's .clang-tidy, over every
# file of src/ that the build tree compiles (its compile_commands.json),
# JOBS files at a time. Each finding is printed once (a header's finding is
# reported by every file that includes it) with a count per check at the
# end. Usage: tools/clang-tidy.sh [BUILD_DIR] (default: build).
# Exit 0: no finding, or clang-tidy is not installed (said plainly);
# 1: findings, or clang-tidy stopped on a file without one (named);
# 2: no compile_commands.json in BUILD_DIR.
# CLANG_TIDY names the program to run (default: clang-tidy, else
# clang-tidy-14 ... clang-tidy-19).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

tidy=${CLANG_TIDY:-}
if [ -z "$tidy" ]; then
  for candidate in clang-tidy clang-tidy-14 clang-tidy-15 clang-tidy-16 clang-tidy-17 clang-tidy-18 clang-tidy-19; do
    if command -v "$candidate" >/dev/null 2>&1; then tidy=$candidate; break; fi
  done
fi
if [ -z "$tidy" ] || ! command -v "$tidy" >/dev/null 2>&1; then
  echo "clang-tidy: not installed, static analysis SKIPPED (tools/install-deps.sh --test installs it)"
  exit 0
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy: no $build/compile_commands.json (configure the build tree first: cmake --preset default -B $build)" >&2
  exit 2
fi

# The translation units of src/, as the build compiles them.
mapfile -t files < <(/usr/bin/python3 - "$build/compile_commands.json" "$root/src/" <<'EOF'
import json, os, sys
src = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(src) and path not in seen:
        seen.add(path)
        print(path)
EOF
)
if [ ${#files[@]} -eq 0 ]; then
  echo "clang-tidy: $build/compile_commands.json names no file of $root/src" >&2
  exit 2
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
start=$(date +%s%N)
# One log and one exit status a file, so that a file on which clang-tidy
# stopped without reporting anything can be named.
export tidy build logs
printf '%s\n' "${files[@]}" | xargs -d '\n' -P "$jobs" -n 1 bash -c '
  f=$1; log=$(mktemp "$logs/unit.XXXXXX")
  printf "%s\n" "$f" >"$log.name"
  "$tidy" -p "$build" --quiet "$f" >"$log.out" 2>"$log.err"
  echo $? >"$log.rc"' _
tenths=$((($(date +%s%N) - start) / 100000000))
elapsed=$((tenths / 10)).$((tenths % 10))

# A finding is its first line (file:line:col: error: text [check]) and the
# source lines clang-tidy shows under it, up to the next finding or note.
findings=$logs/findings
: >"$findings"
for out in "$logs"/*.out; do
  awk -v root="$root/" '
    /^\/.*:[0-9]+:[0-9]+: (warning|error): / { if (block != "") print block; sub("^" root, ""); block = $0; next }
    /^\/.*:[0-9]+:[0-9]+: note: / { if (block != "") print block; block = ""; next }
    block != "" { block = block "\n" $0 }
    END { if (block != "") print block }' "$out" | awk '/^[^ ].*:[0-9]+:[0-9]+: (warning|error): / && NR > 1 { print "\x1e" } { print } END { if (NR) print "\x1e" }' >>"$findings"
done
unique=$(awk 'BEGIN { RS = "\x1e\n" } NF && !seen[$0]++ { print $0 }' "$findings")

stopped=()
for rc in "$logs"/*.rc; do
  base=${rc%.rc}
  if [ "$(cat "$rc")" -ne 0 ] && ! grep -qE ':[0-9]+:[0-9]+: (warning|error): ' "$base.out"; then
    stopped+=("$base")
  fi
done

status=0
if [ -n "$unique" ]; then
  printf '%s\n' "$unique"
  count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' <<<"$unique")
  echo "clang-tidy: $count finding(s) in src/, by check:"
  grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' <<<"$unique" | grep -oE '\[[^]]*\]$' |
    sed -e 's/^\[//' -e 's/\]$//' -e 's/,-warnings-as-errors//' | sort | uniq -c | sort -rn
  status=1
fi
for base in "${stopped[@]}"; do
  echo "clang-tidy: stopped without a finding on $(cat "$base.name"):" >&2
  tail -n 20 "$base.err" >&2
  status=1
done
if [ $status -eq 0 ]; then
  echo "clang-tidy: no findings in ${#files[@]} files of src/ and their headers (${elapsed} s, $jobs jobs)"
else
  echo "clang-tidy: FAILED (${elapsed} s, $jobs jobs); fix each finding, or put NOLINT(check) and the reason on its line" >&2
fi
exit $status
