#!/usr/bin/env bash
# Runs the reception benchmarks against the build folder given (default
# build) and prints their figures with the goals:
#   line text / line binary: menu entries 2 and 3 receiving 30 s at 57600
#       8N1 over a pty: lost 0, CPU <= 5 % of one core, peak resident
#       <= 16 MiB
#   held text / held binary: the peer faster than the disk (in-process
#       peer honouring DTR and RTS, the disk at 0.75 of the line rate,
#       64 KiB): lost 0, the lines dropped at least once
# and, as the anchor for the CPU figures, the driver alone receiving at
# the same rate (bench_serial_receive, no goal at 57600).
# LIRVAX_BENCH_RUNS (default 3) says how many times each runs;
# LIRVAX_BENCH_RX_SECONDS (default 30) how long the line receptions last.
set -u
build="${1:-build}"
program="$build/bench/bench_receive"
if [ ! -x "$program" ]; then
  echo "receive.sh: $program is missing; build first" >&2
  exit 2
fi
runs="${LIRVAX_BENCH_RUNS:-3}"
seconds="${LIRVAX_BENCH_RX_SECONDS:-30}"
status=0
uptime
if [ -x "$build/bench/bench_serial_receive" ]; then
  "$build/bench/bench_serial_receive" 57600 57600 || status=1
fi
for kind in text binary; do
  for _ in $(seq "$runs"); do
    "$program" line "$kind" "$seconds" || status=1
  done
done
for kind in text binary; do
  for _ in $(seq "$runs"); do
    "$program" held "$kind" || status=1
  done
done
uptime
exit $status
