#!/usr/bin/env bash
# Runs the G-code reader benchmark against the build folder given (default
# build): a generated part program of 200 MB of straight moves and arcs,
# made in a folder of $TMPDIR (or /tmp) and deleted afterwards, and the part
# programs of tests/gcode/data. Goals, each beside an anchor of the same run:
#   reading the generated program: >= 200 MB/s (anchor: wc -l on it)
#   each program of tests/gcode/data: <= 20 ms (anchor: its bytes alone)
#   peak resident memory: <= 16 MB
# LIRVAX_BENCH_GCODE_BYTES changes the size of the program and
# LIRVAX_BENCH_GCODE_RUNS the number of runs (default 5).
set -u
build="${1:-build}"
program="$build/bench/bench_gcode_reader"
if [ ! -x "$program" ]; then
  echo "gcode_reader.sh: $program is missing; build first" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
bytes="${LIRVAX_BENCH_GCODE_BYTES:-200000000}"
runs="${LIRVAX_BENCH_GCODE_RUNS:-5}"
folder=$(mktemp -d "${TMPDIR:-/tmp}/lirvax-gcode-bench-XXXXXX") || exit 2
trap 'rm -rf "$folder"' EXIT
"$program" generate "$folder/program.nc" "$bytes" || exit 2
# The program in the page cache before the first figure.
cat "$folder/program.nc" > /dev/null
echo "load before: $(uptime)"
"$program" measure "$folder/program.nc" "$here/../tests/gcode/data" "$runs"
status=$?
echo "load after:  $(uptime)"
exit $status
