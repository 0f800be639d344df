#!/usr/bin/env bash
# ./run.sh as an ordinary user, as a new operator would start it: a user of the test's own, outside the
# group firebird, with a password-less sudo made for the test, runs run.sh in a copy of this tree. It must
# say that the user is not in the group, add them (sudo adduser USER firebird), build, make the demo and
# start the window with the group at once, so that the demo's local database opens: "-2" pressed in the
# window stops at the demo script's second line (a table that does not exist), not at its first.
# Everything the test made is removed again, the user, their membership and the sudoers file among
# them, and the account files are checked to be as before. It makes and removes a user, so it needs root;
# elsewhere it says so and skips.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -ne 0 ]; then
  echo "operator set-up test: skipped: it makes and removes a user, which needs root"
  exit 0
fi
for tool in sudo adduser sg setpriv useradd userdel Xvfb xdotool git; do
  if ! command -v "$tool" >/dev/null; then
    echo "operator set-up test: FAILED: $tool is not installed (tools/setup.sh installs what it needs)"
    exit 1
  fi
done

user="popravki-op$$"
sudoers="/etc/sudoers.d/popravki-operator-test-$$"
ACCOUNT_FILES=(/etc/passwd /etc/group /etc/shadow /etc/gshadow /etc/subuid /etc/subgid)
passed=0
failed=0
ok() { echo "  ok    $1"; passed=$((passed + 1)); }
bad() { echo "  FAIL  $1"; failed=$((failed + 1)); }
accounts() { for f in "${ACCOUNT_FILES[@]}"; do [ -e "$f" ] && { echo "== $f"; cat "$f"; }; done; ls /etc/sudoers.d; }

SCRATCH="$(mktemp -d)"
chmod 0755 "$SCRATCH"
accounts_before="$(accounts)"
session_pid=""
xvfb_pid=""
cleanup() {
  # The user's run.sh and all it started run in one session of their own, led by session_pid.
  if [ -n "$session_pid" ]; then
    kill -TERM -- "-$session_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 -- "-$session_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$session_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
  rm -f "$sudoers" "/run/sudo/ts/$user"
  id "$user" >/dev/null 2>&1 && userdel "$user" >/dev/null 2>&1
  getent group "$user" >/dev/null && groupdel "$user" >/dev/null 2>&1
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

echo "operator set-up test (user $user):"

# 1. The user: an account of its own, outside the group firebird, with sudo that asks no password.
home="$SCRATCH/home"
useradd --system --user-group --create-home --home-dir "$home" --shell /bin/bash "$user"
printf '%s ALL=(ALL:ALL) NOPASSWD: ALL\n' "$user" >"$sudoers"
chmod 0440 "$sudoers"
if [[ " $(id -nG "$user") " == *" firebird "* ]] || ! visudo -cq -f "$sudoers"; then
  bad "a user outside the group firebird, with a password-less sudo"
  exit 1
fi
ok "made $user, outside the group firebird, with a password-less sudo"

# 2. This tree, as the user's own copy (what git knows of, with the changes not yet committed).
tree="$home/popravki"
mkdir "$tree"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$tree"
chown -R "$user:$user" "$home"

# 3. A display for the window: a private Xvfb, which takes the user's connections as it takes any local one.
exec 3>"$SCRATCH/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$SCRATCH/xvfb.out" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$SCRATCH/display" ] && break; sleep 0.1; done
display=":$(tr -d '\n' <"$SCRATCH/display")"

# 4. ./run.sh as the user, in a session of its own, without the tests and benchmarks (the program alone).
setsid setpriv --reuid="$user" --regid="$user" --init-groups -- \
  env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$display" \
  LC_ALL=C.UTF-8 bash -c 'cd "$HOME/popravki" && exec ./run.sh -DPOPRAVKI_TESTS=OFF -DPOPRAVKI_BENCH=OFF' \
  >"$SCRATCH/run.out" 2>&1 </dev/null &
session_pid=$!

# The window, once run.sh has built the program and started it (bounded: a build from scratch).
program_pid=""
window=""
for _ in $(seq 1200); do
  kill -0 "$session_pid" 2>/dev/null || break
  program_pid="$(pgrep -u "$user" -x popravki | head -1)"
  if [ -n "$program_pid" ]; then
    window="$(DISPLAY="$display" xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null | head -1)"
    [ -n "$window" ] && break
  fi
  sleep 1
done
if [ -z "$window" ]; then
  sed 's/^/        /' "$SCRATCH/run.out" | tail -40
  bad "run.sh as $user started the window"
  echo "operator set-up test: $passed passed, $failed failed ($SECONDS s)"
  exit 1
fi
ok "run.sh as $user built the program and started the window ($SECONDS s)"

if grep -q "You ($user) are not in the group firebird" "$SCRATCH/run.out" &&
   grep -qx "  sudo adduser $user firebird" "$SCRATCH/run.out"; then
  ok "run.sh said that $user is not in the group firebird, and how it adds them"
else
  sed 's/^/        /' "$SCRATCH/run.out" | head -20
  bad "run.sh said that $user is not in the group firebird"
fi
if [[ " $(id -nG "$user") " == *" firebird "* ]]; then
  ok "$user is in the group firebird now"
else
  bad "$user was not added to the group firebird"
fi
firebird_gid="$(getent group firebird | cut -d: -f3)"
if awk -v g="$firebird_gid" '/^(Gid|Groups):/ { for (i = 2; i <= NF; i++) if ($i == g) found = 1 } END { exit !found }' \
     "/proc/$program_pid/status"; then
  ok "the window runs with the group firebird before any new login"
else
  grep -E '^(Gid|Groups):' "/proc/$program_pid/status" | sed 's/^/        /'
  bad "the window runs with the group firebird"
fi

# 5. "Добавление глоб. поправок -2" (its centre at 96 dpi): the demo's script stops at its second line,
#    which only a run that opened the local database reaches. SIGTERM then saves the log.
DISPLAY="$display" xdotool mousemove --window "$window" 333 124 click 1
reported=0
for _ in $(seq 300); do
  if grep -q '^popravki: script.txt, line ' "$SCRATCH/run.out"; then reported=1; break; fi
  sleep 0.1
done
kill -TERM "$program_pid" 2>/dev/null
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
# «Ошибка выполнения запроса:  » and the second line, Windows-1251.
failed_line="$(printf '\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  insert into NO_SUCH_TABLE values (1)')"
if [ "$reported" -eq 1 ] && grep -q '^popravki: script.txt, line 2: insert into NO_SUCH_TABLE values (1): ' "$SCRATCH/run.out" &&
   ! grep -q 'need access to' "$SCRATCH/run.out" && grep -qaF "$failed_line" "$tree/demo/logscripts.txt"; then
  ok "the demo's local database opened: \"-2\" stopped at the script's second line, and the log says so"
else
  grep '^popravki: ' "$SCRATCH/run.out" | sed 's/^/        /'
  bad "the demo's local database opened for \"-2\""
fi

# 6. Nothing of the test is left: the user, their group and membership, the sudoers file.
cleanup
trap - EXIT
session_pid=""
xvfb_pid=""
if ! id "$user" >/dev/null 2>&1 && [ ! -e "$sudoers" ] && diff -u <(echo "$accounts_before") <(accounts); then
  ok "the user, their membership of the group firebird and the sudoers file are gone; the account files are as before"
else
  bad "the machine's accounts differ from those before the test"
fi

echo "operator set-up test: $passed passed, $failed failed ($SECONDS s)"
[ "$failed" -eq 0 ]
