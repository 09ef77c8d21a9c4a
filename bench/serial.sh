#!/usr/bin/env bash
# Runs the serial benchmarks against the build folder given (default build)
# and prints their figures with the goals:
#   send:    rate / line rate >= 0.99 and CPU <= 10% of one core at 57600 8N1
#   receive: 0 bytes lost of 1 MB at the line rate
# LIRVAX_BENCH_RX_BYTES and LIRVAX_BENCH_RX_BAUD
# change the reception (1048576 bytes at 115200 baud: about 91 s).
set -u
build="${1:-build}"
bin="$build/bench"
for program in bench_serial_send bench_serial_receive; do
  if [ ! -x "$bin/$program" ]; then
    echo "serial.sh: $bin/$program is missing; build first" >&2
    exit 2
  fi
done
status=0
"$bin/bench_serial_send" || status=1
"$bin/bench_serial_receive" "${LIRVAX_BENCH_RX_BYTES:-1048576}" "${LIRVAX_BENCH_RX_BAUD:-115200}" || status=1
exit $status
