#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder and runs every test (what CI runs), the
# tests whose subject is time twice in a row.
#   ./test.sh --quick   for developers: the build and every test except those labelled "large", without
#                       the sanitizer build and the fuzzing.
# Other arguments go to CMake's configure step. A user who is not root is joined to the group firebird
# first (tools/setup.sh), and the demo and the tests run with that group (tools/with-firebird-group.sh).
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
FB_GROUP="$ROOT/tools/with-firebird-group.sh"
"$FB_GROUP" "$ROOT/tools/make-demo.sh" "$ROOT/demo"
if [ "$QUICK" -eq 1 ]; then
  (cd "$BUILD_DIR" && "$FB_GROUP" ctest --output-on-failure -j "$(nproc)" --timeout 1800 -LE large)
  exit 0
fi
# The tests whose subject is time (the load check's selection) run twice in a row, after the rest: one
# that fails now and then shows here before it lands.
TIME_BOUND="$("$ROOT/tools/load-check.sh" --pattern)"
(cd "$BUILD_DIR" && "$FB_GROUP" ctest --output-on-failure -j "$(nproc)" --timeout 1800 -E "$TIME_BOUND")
(cd "$BUILD_DIR" && "$FB_GROUP" ctest --output-on-failure -j "$(nproc)" --timeout 1800 -R "$TIME_BOUND" \
  --repeat until-fail:2)
timeout 1800 "$ROOT/tools/package-test.sh"   # builds, installs, runs and purges the Debian package
# ./run.sh as an ordinary user outside the group firebird, who is added to it and gets a working demo.
timeout 1800 "$ROOT/tools/operator-setup-test.sh"
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, the runner's and the
# window's tests under ThreadSanitizer, then the fuzz targets for a bounded time each; any report fails
# the run.
"$FB_GROUP" "$ROOT/tools/sanitize.sh"
"$FB_GROUP" "$ROOT/tools/sanitize-threads.sh"
"$ROOT/tools/fuzz.sh"
