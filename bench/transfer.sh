#!/usr/bin/env bash
# Runs the text-sending benchmarks against the build folder given (default
# build) and prints their figures with the goals:
#   count:      counting a 200 MiB part program >= 1 GB/s and >= 0.25 of wc -l
#   send:       rate / line rate >= 0.995 at 57600 7E1 over a pty, modem
#               signals in use, 30 s of the 200 MiB file; CPU while sending <= 3 %
#               of one core; peak resident <= 16 MiB
#   send-plain: the same without modem signals, a file of 30 s
# LIRVAX_BENCH_RUNS (default 3) says how many times each sending runs and
# LIRVAX_BENCH_SECONDS (default 30) how long; the rate and the CPU share are
# judged on the median of the runs, memory, parity and result in every run.
set -u -o pipefail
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
# The median of the runs' figures and their spread, from the runs' lines.
median_of() {
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "%s [%s-%s]", m, v[1], v[NR] }'
}
for mode in send send-plain; do
  out=$(mktemp)
  for _ in $(seq "$runs"); do
    "$program" "$mode" "${LIRVAX_BENCH_SECONDS:-30}" | tee -a "$out" || status=1
  done
  ratios=$(sed -n 's/.*rate\/line rate \([0-9.]*\) .*/\1/p' "$out")
  cpus=$(sed -n 's/.*CPU while sending \([0-9.]*\)% .*/\1/p' "$out")
  rm -f "$out"
  if [ -z "$ratios" ] || [ -z "$cpus" ]; then
    echo "$mode: no figures -> MISSED"
    status=1
    continue
  fi
  ratio=$(median_of <<<"$ratios")
  cpu=$(median_of <<<"$cpus")
  verdict=ok
  if ! awk -v r="${ratio%% *}" -v c="${cpu%% *}" 'BEGIN { exit !(r >= 0.995 && c <= 3.0) }'; then
    verdict=MISSED
    status=1
  fi
  echo "$mode, median [spread] of $runs runs: rate/line rate $ratio (goal >= 0.995)," \
    "CPU while sending $cpu % of one core (goal <= 3 %) -> $verdict"
done
uptime
exit $status
