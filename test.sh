#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
source "$ROOT/tools/setup.sh"
"$ROOT/tools/make-demo.sh" "$ROOT/demo"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600
