#!/usr/bin/env bash
# Runs each fuzz harness of a fuzz tree (make fuzz builds it) for
# FUZZ_SECONDS (default 60), FUZZ_PARALLEL of them at once (default 1), under
# nice. Each reads its seeds (tests/fuzz/corpus/NAME) and its working corpus
# (BUILD/fuzz-corpus/NAME, kept between runs, where the new inputs go);
# libFuzzer's own output goes to BUILD/fuzz-logs/NAME.log, an input that
# fails to BUILD/fuzz-crashes/NAME/. One summary line a harness: executions,
# executions a second, coverage at the start and at the end, new inputs, and
# the failing input if any. FUZZ_HARNESSES names some harnesses only.
# Exit 1 when a harness failed.
#
#   tests/fuzz/run_fuzz.sh [BUILD_DIR]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build-fuzz}" && pwd)" || { echo "run_fuzz: no fuzz tree ${1:-build-fuzz} (make fuzz builds it)" >&2; exit 2; }
seconds="${FUZZ_SECONDS:-60}"
parallel="${FUZZ_PARALLEL:-1}"
harnesses="${FUZZ_HARNESSES:-$(cd "$here/corpus" && ls -d */ | tr -d / | tr '\n' ' ')}"
logs="$build/fuzz-logs"
mkdir -p "$logs"

# Runs one harness; its summary goes to logs/NAME.summary, its status to
# logs/NAME.status.
run_one() {
  local name="$1" bin="$build/tests/fuzz/fuzz_$1"
  local work="$build/fuzz-corpus/$name" crashes="$build/fuzz-crashes/$name"
  local log="$logs/$name.log"
  if [ ! -x "$bin" ]; then
    echo "$name: no harness $bin" >"$logs/$name.summary"
    echo 1 >"$logs/$name.status"
    return
  fi
  mkdir -p "$work" "$crashes"
  # The harnesses that work on files do so under TMPDIR: a folder of this
  # run's own, in memory where /dev/shm is, removed afterwards (libFuzzer
  # ends without the harness's own clean-up).
  local tmp
  tmp=$(mktemp -d /dev/shm/lirvax-fuzz-run-XXXXXX 2>/dev/null || mktemp -d)
  (cd "$crashes" && TMPDIR="$tmp" nice -n 10 "$bin" -max_total_time="$seconds" \
    -print_final_stats=1 -timeout=20 -rss_limit_mb=4096 -max_len=16384 \
    -artifact_prefix="$crashes/" "$work" "$here/corpus/$name") >"$log" 2>&1
  local rc=$?
  rm -rf "$tmp"
  local execs persec start end added crash
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  persec=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  start=$(grep -m1 -E '(INITED|DONE|pulse|NEW).* cov: ' "$log" | sed -E 's/.* cov: ([0-9]+).*/\1/')
  end=$(grep -E ' cov: [0-9]+' "$log" | tail -1 | sed -E 's/.* cov: ([0-9]+).*/\1/')
  crash=$(sed -n 's/.*Test unit written to //p' "$log" | head -1)
  local line
  line=$(printf '%-15s %12s execs %8s/s  cov %5s -> %-5s new %5s' "$name" "${execs:-?}" \
    "${persec:-?}" "${start:-?}" "${end:-?}" "${added:-?}")
  if [ "$rc" -ne 0 ]; then
    line="$line  FAILED (exit $rc)${crash:+ input $crash}; see $log"
  fi
  echo "$line" >"$logs/$name.summary"
  echo "$rc" >"$logs/$name.status"
}

echo "fuzzing for ${seconds} s each, ${parallel} at once; libFuzzer's output in $logs/"
running=0
for name in $harnesses; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for name in $harnesses; do
  cat "$logs/$name.summary"
  [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
