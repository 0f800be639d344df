#!/usr/bin/env bash
# Builds the tests of the runner and the window, whose statements run on a thread of their own (the
# runner, the commands, the window, the window under faults, a frozen server met by two closes; ctest
# label "threads"), under ThreadSanitizer in a folder of their own and runs them there.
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
# The executables of the cases labelled "threads", as tests/CMakeLists.txt collects them.
cmake --build "$BUILD_DIR" -j "$(nproc)" --target threads_tests

SUPP="$BUILD_DIR/tsan.supp"
cat >"$SUPP" <<'SUPP'
# The Firebird client and its engine plugin (loaded by the client at the first attach) synchronise their
# own threads with atomics that ThreadSanitizer cannot see in code it did not build.
race:libfbclient.so
race:libEngine12.so
# The client starts a thread of its own (it serves the shutdown of connections on a signal) that it lets
# end without joining when the program ends on one.
thread:libfbclient.so
thread:libEngine12.so
SUPP

# ignore_noninstrumented_modules: what Qt's, glibc's or Firebird's own code does inside itself (their
# threads, such as the file dialog's file-info gatherer, hand data over with atomics built without the
# sanitizer) is not checked; every access that our code makes still is, on whichever thread.
# detect_deadlocks=0: the engine holds more locks at once than the detector can track (it fails a check at
# 64); the program itself takes no lock.
export TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:detect_deadlocks=0:suppressions=$SUPP"
cd "$BUILD_DIR"
exec ctest --output-on-failure -j "$(nproc)" --timeout 1200 -L threads "$@"
