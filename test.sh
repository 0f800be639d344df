#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/tools/setup.sh"
"$ROOT/tools/make-demo.sh" "$ROOT/demo"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 1800)
timeout 1800 "$ROOT/tools/package-test.sh"   # builds, installs, runs and purges the Debian package
# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets for a bounded time each; any report fails the run.
"$ROOT/tools/sanitize.sh"
"$ROOT/tools/fuzz.sh"
