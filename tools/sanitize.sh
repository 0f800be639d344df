#!/usr/bin/env bash
# Builds the project and its tests a second time under AddressSanitizer and UndefinedBehaviorSanitizer
# in a folder of its own and runs the whole CTest suite there. Any report ends the process that made it,
# so its test fails; the only suppressions are the named third-party leaks below.
# SANITIZE_BUILD_DIR names the build folder (default build-asan); extra arguments go to ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT/build-asan}"

# Warnings are errors in CI, as in the plain build.
FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON
CC=gcc CXX=g++ cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOPRAVKI_TESTS=ON -DPOPRAVKI_BENCH=OFF -DPOPRAVKI_FUZZ=OFF -DPOPRAVKI_WERROR="$WERROR" \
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
# Under a locale of a legacy code set (ru_RU.CP1251) libX11 registers that code set's converters
# (_XlcAddCT and the charset names under it) once and keeps them for the life of the process.
leak:libX11.so
SUPP

# intercept_tls_get_addr=0: this runtime (GCC 12) guesses the bounds of a dynamically allocated TLS block
# (a dlopen'ed library's thread_local data: the Firebird engine, Qt's plugins) from the 16 bytes before it,
# which here are the allocator's own chunk header. When such a block starts 16 bytes into a page the guess
# gives a range near address 0 and the leak check at exit dies scanning it ("Tracer caught signal 11"),
# before it has checked anything. Without the interception the blocks are still found, as ordinary heap
# chunks reachable from the thread's TLS vector, so no leak goes unseen.
#
# verify_asan_link_order=0: the tests of the real executable start it with libfaketime preloaded (to set
# its clock), which then comes before the runtime in the library list; it only wraps the clock calls.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0:verify_asan_link_order=0"
export LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$BUILD_DIR"
exec ctest --output-on-failure -j "$(nproc)" --timeout 1200 "$@"
