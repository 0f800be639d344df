#!/usr/bin/env bash
# Not part of CI, whose plain pass runs the same tests twice in a row without the load (test.sh takes
# their pattern from --pattern). Runs the tests whose subject is time (the fault, liveness, termination,
# server-hang, operator-input, command-scope, database-thread, journal, operator, batch, ledger and
# grace-watch tests, the held line they share, the program's process tests) and the long statement's box
# beside a panel three times in a row, in the plain build and in the AddressSanitizer build, while
# stress-ng keeps every core busy. Their verdict must not depend on the machine's speed: any failure here
# is a fault of a test.
#   tools/load-check.sh [extra ctest arguments]
#   tools/load-check.sh --pattern   prints the ctest -R pattern of those tests and does nothing else
# stress-ng is Debian's (apt-get install stress-ng); it is started and stopped here.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
PATTERN='^(NamesAndSecrets|WindowUnderFault|Table/HeldStatementOnScreen|Table/InputDuringARun|Termination|TerminationWithoutDescriptors|TerminationSignal|Table/RequestDuringAStatementUnderWay|ServerHangAtConnect|Table/ServerHang|OperatorInput|Table/EnterOnAControl|Table/GraceWatchRule|Table/GraceWatchOnARun|Table/HeldLineEnds|Process|CommandScope|Table/CloseWhileABoxIsUp|Table/TwoClosesDuringARun|Table/FrozenCheckQuery|Table/ConnectThatNeverReturns|Table/CloseRuleTable|DatabaseThreadStep|JournalProcess|Orders/TwoPrograms|Operators/[A-Za-z]+|Table/OperatorAccount|BatchTest|ServerBatch|ServedLedgerBatch|ServedLedgerTest|SlowDetach|Table/DetachHang|WithoutStandardStreams|Desktops/LongStatementBox)\.'
if [ "${1:-}" = "--pattern" ]; then
  printf '%s\n' "$PATTERN"
  exit 0
fi
command -v stress-ng >/dev/null || { echo "load-check: stress-ng is not installed" >&2; exit 2; }

# Both builds first, before the load.
"$ROOT/tools/setup.sh" >/dev/null
"$ROOT/tools/sanitize.sh" -R '^$' >/dev/null

stress-ng --cpu "$(nproc)" --quiet &
STRESS=$!
trap 'kill "$STRESS" 2>/dev/null; wait "$STRESS" 2>/dev/null || true' EXIT
status=0
echo "load-check: plain build, every core busy"
(cd "$BUILD_DIR" && ctest -j "$(nproc)" --timeout 900 --output-on-failure --repeat until-fail:3 -R "$PATTERN" "$@") ||
  status=1
echo "load-check: AddressSanitizer build, every core busy"
"$ROOT/tools/sanitize.sh" --repeat until-fail:3 -R "$PATTERN" "$@" || status=1
exit "$status"
