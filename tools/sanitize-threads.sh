#!/usr/bin/env bash
# Builds the tests that run statements on a thread of their own (the runner, the commands, the window,
# the faults; ctest label "threads") under ThreadSanitizer in a folder of their own and runs them there.
# Any report fails its test. The only suppressions are for the Firebird client's and engine's own
# internals, which are not built with ThreadSanitizer: it cannot see their atomics, so it would take
# their own well-ordered accesses for races.
# TSAN_BUILD_DIR names the build folder (default build-tsan); extra arguments go to ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TSAN_BUILD_DIR:-$ROOT/build-tsan}"
WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON
CC=gcc CXX=g++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOPRAVKI_TESTS=ON -DPOPRAVKI_BENCH=OFF -DPOPRAVKI_FUZZ=OFF -DPOPRAVKI_WERROR="$WERROR" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target script_runner_tests script_command_tests ui_window_tests \
  ui_typical_use_tests fault_tests termination_tests server_hang_tests run_at_start

SUPP="$BUILD_DIR/tsan.supp"
cat >"$SUPP" <<'SUPP'
# The Firebird client and its engine plugin (loaded by the client at the first attach) synchronise their
# own threads with atomics that ThreadSanitizer cannot see in code it did not build.
race:libfbclient.so
race:libEngine12.so
SUPP

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP"
cd "$BUILD_DIR"
exec ctest --output-on-failure -j "$(nproc)" --timeout 1200 -L threads "$@"
