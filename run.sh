#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder demo/ and starts the window there.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/tools/setup.sh" "$@"
"$ROOT/tools/make-demo.sh" "$ROOT/demo"
cd "$ROOT/demo"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display here (DISPLAY is not set). Start this from a desktop session, or run:" >&2
  echo "  xvfb-run -a $BUILD_DIR/src/app/popravki    (in $ROOT/demo)" >&2
  exit 1
fi
exec "$BUILD_DIR/src/app/popravki"
