#!/usr/bin/env bash
# Runs the viewer benchmark against the build folder given (default build):
# a generated part program of 1 GB (about 24 million lines) and a 1 GB file
# of random bytes, made in a folder of $TMPDIR (or /tmp) and deleted
# afterwards. Goals, each beside an anchor of the same run:
#   opening the text file: >= 2 GB/s and >= a quarter of wc -l's rate
#   End, PgUp and PgDn at the end of each file: <= 5 ms, the screen drawn
#   peak resident memory: <= 16 MB
# LIRVAX_BENCH_VIEWER_BYTES changes the size of both files and
# LIRVAX_BENCH_VIEWER_RUNS the number of runs (default 5).
set -u
build="${1:-build}"
program="$build/bench/bench_viewer_files"
if [ ! -x "$program" ]; then
  echo "viewer.sh: $program is missing; build first" >&2
  exit 2
fi
bytes="${LIRVAX_BENCH_VIEWER_BYTES:-1073741824}"
runs="${LIRVAX_BENCH_VIEWER_RUNS:-5}"
folder=$(mktemp -d "${TMPDIR:-/tmp}/lirvax-viewer-bench-XXXXXX") || exit 2
trap 'rm -rf "$folder"' EXIT
"$program" generate-text "$folder/program.nc" "$bytes" || exit 2
"$program" generate-binary "$folder/random.bin" "$bytes" || exit 2
# Both files in the page cache before the first figure.
cat "$folder/program.nc" "$folder/random.bin" > /dev/null
echo "load before: $(uptime)"
"$program" measure "$folder/program.nc" "$folder/random.bin" "$runs"
status=$?
echo "load after:  $(uptime)"
exit $status
