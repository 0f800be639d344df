#!/usr/bin/env bash
# Builds the libFuzzer targets in a folder of their own and runs each for a bounded time on a copy of its
# seed corpus. Fails on any crash, leak, timeout or sanitizer report; prints per target the inputs run
# and the reports found. FUZZ_SECONDS (default 60) is each target's time; FUZZ_BUILD_DIR its build folder.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${FUZZ_SECONDS:-60}"
TARGETS=(fuzz_lines fuzz_param_scan fuzz_params fuzz_utf8_lines fuzz_batch_options fuzz_database_list fuzz_credentials fuzz_state)

# POPRAVKI_FUZZ instruments every library, not just the targets: the code under test lives in them.
# Warnings are errors in CI here too.
WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOPRAVKI_FUZZ=ON -DPOPRAVKI_TESTS=OFF -DPOPRAVKI_BENCH=OFF -DPOPRAVKI_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}"

RUN_DIR="$BUILD_DIR/fuzz-run"
rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=0
summary=()
for t in "${TARGETS[@]}"; do
  work="$RUN_DIR/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$ROOT/fuzz/corpus/$t/"* "$work/corpus/"
  dict=()
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=(-dict="$ROOT/fuzz/$t.dict")
  echo "== $t: ${SECONDS_EACH} s"
  status=0
  "$BUILD_DIR/fuzz/$t" "$work/corpus" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)"
  reports="$(find "$work/artifacts" -type f | wc -l)"
  # A sanitizer report that did not stop the run still counts.
  if [ "$reports" -eq 0 ] && grep -aqE '^SUMMARY: (Address|Undefined|Leak)Sanitizer|runtime error:' "$work/log"; then
    reports=1
  fi
  if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ] || [ -z "$runs" ]; then
    failed=1
    echo "$t FAILED (exit $status); log: $work/log" >&2
    grep -aE 'ERROR|runtime error|SUMMARY|^fuzz_|Test unit written' "$work/log" | head -20 >&2 || true
  fi
  summary+=("$(printf '%-16s executions %12s  reports %d  corpus %d' "$t" "${runs:-?}" "$reports" \
    "$(find "$work/corpus" -type f | wc -l)")")
done

printf '%s\n' "${summary[@]}"
exit "$failed"
