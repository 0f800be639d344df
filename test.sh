#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder and runs every test (what CI runs).
#   ./test.sh --quick   for developers: the build and every test except those labelled "large", without
#                       the sanitizer build and the fuzzing.
# Other arguments go to CMake's configure step.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
QUICK=0
if [ "${1:-}" = "--quick" ]; then
  QUICK=1
  shift
fi
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON  # warnings are errors in CI
"$ROOT/tools/setup.sh" -DPOPRAVKI_WERROR="$WERROR" "$@"
"$ROOT/tools/format-check.sh"
"$ROOT/tools/make-demo.sh" "$ROOT/demo"
if [ "$QUICK" -eq 1 ]; then
  (cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 1800 -LE large)
  exit 0
fi
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 1800)
timeout 1800 "$ROOT/tools/package-test.sh"   # builds, installs, runs and purges the Debian package
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, the runner's and the
# window's tests under ThreadSanitizer, then the fuzz targets for a bounded time each; any report fails
# the run.
"$ROOT/tools/sanitize.sh"
"$ROOT/tools/sanitize-threads.sh"
"$ROOT/tools/fuzz.sh"
