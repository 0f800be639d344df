#!/usr/bin/env bash
# Builds the project and its tests a second time under AddressSanitizer and UndefinedBehaviorSanitizer
# in a folder of its own and runs the whole CTest suite there. Any report ends the process that made it,
# so its test fails; the only suppressions are the named third-party leaks below.
# SANITIZE_BUILD_DIR names the build folder (default build-asan); extra arguments go to ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"

FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=gcc CXX=g++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOPRAVKI_TESTS=ON -DPOPRAVKI_BENCH=OFF -DPOPRAVKI_FUZZ=OFF \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

# Leaks that third-party libraries keep for the life of the process; each pattern names the third-party
# code that made the allocation, never ours.
SUPP="$BUILD_DIR/lsan.supp"
cat >"$SUPP" <<'SUPP'
# libfbclient's SRP authentication keeps its group numbers (libtommath mp_int) in process-wide singletons
# that it never frees.
leak:libtommath.so
# libfbclient opens an iconv converter per character set once and keeps it for the life of the process;
# the second entry is the converter's module table that glibc hangs under it.
leak:iconv_open
leak:__gconv_lookup_cache
# Under the xcb platform (the tests that show the window under Xvfb) Qt's D-Bus use leaves a libdbus
# buffer at exit; the Qt plugin that asked for it is unloaded by then, so only libdbus names it.
leak:libdbus-1.so
SUPP

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$BUILD_DIR"
LOG="$BUILD_DIR/Testing/sanitize-run.log"
mkdir -p "$(dirname "$LOG")"
if ctest --output-on-failure -j "$(nproc)" --timeout 1200 "$@" 2>&1 | tee "$LOG"; then exit 0; fi

# LeakSanitizer's own stop-the-world tracer now and then crashes at process exit ("Tracer caught signal
# 11"), after the test itself has passed; then no leak check has run for that process at all. Such a
# test, and only such a test, runs once more, and that second run decides. Any other failure stands.
FAILED="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
[[ -s "$FAILED" ]] || exit 1
while IFS=: read -r _ name; do
  block="$(awk -v name="$name" '
    index($0, ": " name " ") && /\*\*\*/ { inside = 1; print; next }
    inside && (/^ *[0-9]+\/[0-9]+ Test +#/ || /^ +Start +[0-9]+:/ || /tests passed, /) { inside = 0 }
    inside { print }' "$LOG")"
  if ! grep -q "Tracer caught signal" <<<"$block" ||
     ! grep -q "LeakSanitizer has encountered a fatal error" <<<"$block" ||
     ! grep -q "^\[  PASSED  \]" <<<"$block"; then
    exit 1
  fi
done <"$FAILED"
echo "Only LeakSanitizer's tracer crashed, after passing tests; running them once more:"
ctest --output-on-failure --rerun-failed --timeout 1200
