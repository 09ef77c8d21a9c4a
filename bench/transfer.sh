#!/usr/bin/env bash
# Runs the text-sending benchmarks against the build folder given (default
# build) and prints their figures with the goals:
#   count:      counting a 200 MiB part program >= 1 GB/s and >= 0.25 of wc -l
#   send:       rate / line rate >= 0.995 at 57600 7E1 over a pty, modem
#               signals in use, 30 s of the 200 MiB file; CPU while sending <= 3 %
#               of one core; peak resident <= 16 MiB
#   send-plain: the same without modem signals, a file of 30 s
# LIRVAX_BENCH_RUNS (default 3) says how many times each sending runs.
set -u
build="${1:-build}"
program="$build/bench/bench_send_ascii"
if [ ! -x "$program" ]; then
  echo "transfer.sh: $program is missing; build first" >&2
  exit 2
fi
runs="${LIRVAX_BENCH_RUNS:-3}"
status=0
uptime
"$program" count 5 || status=1
for mode in send send-plain; do
  for _ in $(seq "$runs"); do
    "$program" "$mode" 30 || status=1
  done
done
uptime
exit $status
