#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo work folder demo/ and starts the window there. A
# user who is not root is joined to the group firebird first (tools/setup.sh), and the demo is made and
# the window started with that group at once, before the next login (tools/with-firebird-group.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")" && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/tools/setup.sh" "$@"
"$ROOT/tools/with-firebird-group.sh" "$ROOT/tools/make-demo.sh" "$ROOT/demo"
cd "$ROOT/demo"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display here (DISPLAY is not set). Start this from a desktop session, or run:" >&2
  echo "  xvfb-run -a $BUILD_DIR/src/app/popravki    (in $ROOT/demo)" >&2
  exit 1
fi
exec "$ROOT/tools/with-firebird-group.sh" "$BUILD_DIR/src/app/popravki"
