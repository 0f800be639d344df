#!/usr/bin/env bash
# Runs the command given in its arguments with the group firebird, which Firebird's embedded engine needs
# for its lock folder /tmp/firebird: as it is for root and for a process that has the group already, and
# under `sg firebird` for a user who has been added to the group (tools/setup.sh) but has not logged in
# again since, so that local database files open at once.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-firebird-group.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ] || [[ " $(id -nG) " == *" firebird "* ]] ||
   [[ " $(id -nG "$(id -un)") " != *" firebird "* ]]; then
  exec "$@"
fi
exec sg firebird -c "exec $(printf '%q ' "$@")"
