#!/usr/bin/env bash
# Builds the Debian package in a clean build folder (tools/build-package.sh), checks it with lintian,
# installs it with apt-get, checks what was installed, runs the installed program once in a fresh work
# folder, and purges the package again, also when a check fails; the same for popravki-ansible, whose
# module then runs the installed popravki-batch once. It installs and removes packages, so
# it needs root; elsewhere it says so and skips.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PKG_BUILD_DIR="${PKG_BUILD_DIR:-$ROOT/build-pkg}"

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: skipped: it installs and removes the package, which needs root"
  exit 0
fi

APT=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
passed=0
failed=0
ok() { echo "  ok    $1"; passed=$((passed + 1)); }
bad() { echo "  FAIL  $1"; failed=$((failed + 1)); }
skip() { echo "  skip  $1"; }
installed() { dpkg-query -W -f='${Status}' "${1:-popravki}" 2>/dev/null | grep -q 'ok installed'; }
package_list() { dpkg-query -W -f='${Package} ${Version} ${Status}\n' | sort; }

for package in popravki popravki-ansible; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv 'not-installed'; then
    echo "package test: FAILED: $package is already installed on this machine, and this test would purge it;"
    echo "remove it first (apt-get purge $package)"
    exit 1
  fi
done

SCRATCH="$(mktemp -d)"
program_pid=""
x_pids=()
cleanup() {
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  for pid in "${x_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  installed popravki-ansible && "${APT[@]}" purge popravki-ansible >/dev/null 2>&1
  installed && "${APT[@]}" purge popravki >/dev/null 2>&1
  rm -rf "$SCRATCH"
}
trap cleanup EXIT
# Ended from outside (the test command's time limit, Ctrl-C): still purge on the way out.
trap 'exit 1' INT TERM HUP

echo "package test (build folder $PKG_BUILD_DIR):"
package_list >"$SCRATCH/packages-before"

# 1. The packages, built from scratch.
if debs="$("$ROOT/tools/build-package.sh" 2>"$SCRATCH/build.err")" &&
   deb="$(grep '/popravki_[^/]*_amd64\.deb$' <<<"$debs")" && [ -f "$deb" ] &&
   ansible_deb="$(grep '/popravki-ansible_[^/]*_all\.deb$' <<<"$debs")" && [ -f "$ansible_deb" ]; then
  ok "built $(basename "$deb") and $(basename "$ansible_deb")"
else
  cat "$SCRATCH/build.err"
  bad "build the package"
  echo "package test: $passed passed, $failed failed"
  exit 1
fi

# 2. lintian: no errors. Its other tags are shown; the README explains those that are left.
if lintian --fail-on error --display-info "$deb" "$ansible_deb" >"$SCRATCH/lintian.out" 2>&1; then
  ok "lintian reports no errors ($(grep -c '^[EWI]: ' "$SCRATCH/lintian.out") tags)"
else
  bad "lintian reports errors"
fi
grep -v 'running with root privileges' "$SCRATCH/lintian.out" | sed 's/^/        /'

# 3. What dpkg-shlibdeps cannot see is declared.
depends="$(dpkg-deb -f "$deb" Depends)"
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "        Depends: $depends"
if [[ ", $depends," == *", libfbclient2,"* && ", $depends," == *", firebird3.0-server-core,"* &&
      "$depends" == *"libqt6widgets6"* && "$recommends" == "fonts-wine, qt6-translations-l10n" ]]; then
  ok "Depends names the Firebird client, the embedded engine and Qt; fonts-wine and qt6-translations-l10n are recommended"
else
  bad "Depends/Recommends: '$depends' / '$recommends'"
fi

# 4. Installed with apt-get, as an operator would.
if (cd "$(dirname "$deb")" && "${APT[@]}" install --no-install-recommends "./$(basename "$deb")") \
     >"$SCRATCH/install.out" 2>&1 && installed; then
  ok "apt-get install ./$(basename "$deb")"
else
  cat "$SCRATCH/install.out"
  bad "apt-get install ./$(basename "$deb")"
fi

# 5. The files it installed, and nothing else.
cat >"$SCRATCH/expected-files" <<'EOF'
/usr
/usr/bin
/usr/bin/popravki
/usr/bin/popravki-batch
/usr/bin/popravki-in-folder
/usr/share
/usr/share/applications
/usr/share/applications/popravki.desktop
/usr/share/bash-completion
/usr/share/bash-completion/completions
/usr/share/bash-completion/completions/popravki-batch
/usr/share/doc
/usr/share/doc/popravki
/usr/share/doc/popravki/README.Debian
/usr/share/doc/popravki/changelog.gz
/usr/share/doc/popravki/copyright
/usr/share/icons
/usr/share/icons/hicolor
/usr/share/icons/hicolor/32x32
/usr/share/icons/hicolor/32x32/apps
/usr/share/icons/hicolor/32x32/apps/popravki.png
/usr/share/man
/usr/share/man/man1
/usr/share/man/man1/popravki-batch.1.gz
/usr/share/man/man1/popravki-in-folder.1.gz
/usr/share/man/man1/popravki.1.gz
/usr/share/metainfo
/usr/share/metainfo/io.github.popravki.metainfo.xml
EOF
dpkg -L popravki 2>/dev/null | sort >"$SCRATCH/files"
missing_on_disk=0
while read -r f; do [ -e "$f" ] || missing_on_disk=1; done <"$SCRATCH/files"
if diff -u "$SCRATCH/expected-files" "$SCRATCH/files" && [ "$missing_on_disk" -eq 0 ]; then
  ok "dpkg -L popravki lists the expected $(wc -l <"$SCRATCH/expected-files") paths, all present"
else
  bad "dpkg -L popravki differs from the expected list, or a listed path is missing"
fi

# 6. `man popravki` finds the page, and man renders it without a warning; the launcher's name leads to
#    the same page.
if [ "$(man -w popravki 2>/dev/null)" = /usr/share/man/man1/popravki.1.gz ] &&
   MANWIDTH=80 man --warnings popravki 2>"$SCRATCH/man.err" | grep -q 'ISC_PASSWORD' &&
   [ ! -s "$SCRATCH/man.err" ] &&
   MANWIDTH=80 man --warnings popravki-in-folder 2>>"$SCRATCH/man.err" | grep -q 'Cancel starts nothing' &&
   [ ! -s "$SCRATCH/man.err" ]; then
  ok "man popravki, man popravki-in-folder"
else
  cat "$SCRATCH/man.err" 2>/dev/null
  bad "man popravki, man popravki-in-folder"
fi

# 6b. The terminal front-end: its page, its completion, and the command itself without a display.
if MANWIDTH=80 man --warnings popravki-batch 2>"$SCRATCH/man-batch.err" | grep -q 'needs\-attention\|needs-attention' &&
   [ ! -s "$SCRATCH/man-batch.err" ] &&
   bash -c 'source /usr/share/bash-completion/completions/popravki-batch &&
            COMP_WORDS=(popravki-batch --ma) COMP_CWORD=1 && _popravki_batch && [ "${COMPREPLY[*]}" = --max-failures ]' &&
   env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/popravki-batch --help | grep -q -- '--credentials' &&
   { env -u DISPLAY /usr/bin/popravki-batch >/dev/null 2>&1; [ $? -eq 2 ]; }; then
  ok "man popravki-batch, its bash completion, popravki-batch --help without a display, status 2 for no command"
else
  cat "$SCRATCH/man-batch.err" 2>/dev/null
  bad "man popravki-batch, its completion or the command"
fi

# 6c. popravki-ansible: an arch-all package of the collection, installed where Debian's ansible-core looks;
#     its module, found there without any setting, runs the installed popravki-batch on a fresh embedded
#     database (this machine is both the control and the managed machine); then it is purged again.
collection=/usr/share/ansible/collections/ansible_collections/popravki/batch
ansible_home="$SCRATCH/ansible-home"
apply_work="$SCRATCH/apply-work"
mkdir -p "$ansible_home" "$apply_work"
printf 'create table T (N integer)\r\ninsert into T (N) values (1)\r\n' >"$apply_work/fix.txt"
printf "create database '%s' default character set WIN1251;\n" "$apply_work/a.fdb" |
  env -u FIREBIRD -u ISC_USER -u ISC_PASSWORD isql-fb -q -user SYSDBA >/dev/null 2>&1
ansible_env=(env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_CONFIG HOME="$ansible_home" ANSIBLE_NOCOLOR=1
             ANSIBLE_LOCALHOST_WARNING=0 ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3)
apply_args="{\"script\": \"fix.txt\", \"chdir\": \"$apply_work\", \"databases\": [\"$apply_work/a.fdb\"]}"
if [ "$(dpkg-deb -f "$ansible_deb" Architecture)" = all ] &&
   [ "$(dpkg-deb -f "$ansible_deb" Depends)" = "ansible-core | ansible" ] &&
   (cd "$(dirname "$ansible_deb")" && "${APT[@]}" install --no-install-recommends "./$(basename "$ansible_deb")") \
     >"$SCRATCH/install-ansible.out" 2>&1 && installed popravki-ansible &&
   [ "$(dpkg -L popravki-ansible | grep "^$collection/\|/doc/\|/lintian/overrides/" | sort | tr '\n' ' ')" = \
     "$(printf '%s\n' "$collection"/{README.md,galaxy.yml,meta,meta/runtime.yml,plugins,plugins/modules} \
          "$collection/plugins/modules/apply.py" /usr/share/doc/popravki-ansible \
          /usr/share/doc/popravki-ansible/{changelog.gz,copyright} /usr/share/lintian/overrides/popravki-ansible |
        sort | tr '\n' ' ')" ] &&
   "${ansible_env[@]}" ansible-doc popravki.batch.apply 2>&1 | grep -q "= chdir" &&
   "${ansible_env[@]}" ansible-galaxy collection list popravki.batch 2>/dev/null |
     grep -q "^popravki.batch *$(dpkg-deb -f "$deb" Version)" &&
   "${ansible_env[@]}" ansible localhost -c local -m popravki.batch.apply -a "$apply_args" \
     >"$SCRATCH/apply.out" 2>&1 && grep -q '"applied": 1' "$SCRATCH/apply.out" &&
   "${ansible_env[@]}" ansible localhost -c local -m popravki.batch.apply -a "$apply_args" \
     >"$SCRATCH/apply-again.out" 2>&1 && grep -q 'SUCCESS => ' "$SCRATCH/apply-again.out" &&
   grep -q '"changed": false' "$SCRATCH/apply-again.out" &&
   "${APT[@]}" purge popravki-ansible >"$SCRATCH/purge-ansible.out" 2>&1 && [ ! -e "$collection" ]; then
  ok "popravki-ansible (all): installed under $collection, ansible-doc and ansible-galaxy find it, its module applied the script once with the installed batch, purged"
else
  cat "$SCRATCH/install-ansible.out" "$SCRATCH/apply.out" "$SCRATCH/apply-again.out" 2>/dev/null | sed 's/^/        /'
  bad "popravki-ansible: install, ansible-doc, the module on the installed batch, purge"
fi

# Runs a command in the background, started in folder $1, until it is up (it catches SIGTERM: signal 15
# is bit 14 of the caught-signals mask) and its window has had a moment to be shown; notes the folder
# it works in (ran_in), then ends it with SIGTERM and notes whether it was up (up) and its exit status
# (status).
run_until_sigterm() {
  start_in "$@"
  end_once_up
}
# The first half: starts the command in folder $1, on the offscreen platform unless the command's own
# environment says otherwise.
start_in() {
  local start="$1"
  shift
  (cd "$start" && exec env QT_QPA_PLATFORM=offscreen "$@") >"$SCRATCH/run.out" 2>&1 &
  program_pid=$!
}
# The second half: waits until it is up, notes its folder, ends it with SIGTERM.
end_once_up() {
  up=0
  for _ in $(seq 100); do
    mask="$(awk '/^SigCgt:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null)"
    if [ -n "$mask" ] && (( (16#$mask >> 14) & 1 )); then up=1; break; fi
    sleep 0.1
  done
  [ "$up" -eq 1 ] && sleep 1
  ran_in="$(readlink "/proc/$program_pid/cwd" 2>/dev/null)"
  kill -TERM "$program_pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program_pid" 2>/dev/null; then
    kill -KILL "$program_pid"
    echo "        the program was still running 10 s after SIGTERM"
  fi
  wait "$program_pid"
  status=$?
  program_pid=""
}

# Whether folder $1's log holds the date line alone, followed by CR LF, and nothing else is in the folder.
holds_date_line_alone() {
  local log="$1/logscripts.txt"
  [ "$(stat -c %s "$log")" -gt 2 ] && [ "$(tail -c 2 "$log" | od -An -tx1 | tr -d ' \n')" = 0d0a ] &&
    [ "$(tr -cd '\n' <"$log" | wc -c)" -eq 1 ] && [ "$(tr -cd '\r' <"$log" | wc -c)" -eq 1 ] &&
    [ "$(ls -A "$1")" = logscripts.txt ]
}

show_run() {
  echo "        up: $up, ran in: $ran_in, exit status: $status, folder $1: $(ls -A "$1" | tr '\n' ' ')"
  echo "        log: $(od -c "$1/logscripts.txt" | head -3)"
  sed 's/^/        /' "$SCRATCH/run.out"
}

# 7. The installed program started from a terminal in a work folder of its own holding an empty log,
#    ended by SIGTERM once it is up: status 0, and the log holds the date line alone, followed by CR LF.
work="$SCRATCH/work"
mkdir "$work"
: >"$work/logscripts.txt"
run_until_sigterm "$work" /usr/bin/popravki
if [ "$up" -eq 1 ] && [ "$status" -eq 0 ] && holds_date_line_alone "$work"; then
  ok "/usr/bin/popravki, SIGTERM: status 0, the log holds the date line '$(tr -d '\r\n' <"$work/logscripts.txt")' and CR LF"
else
  show_run "$work"
  bad "/usr/bin/popravki ended by SIGTERM"
fi

# 7b. The same, started by an operator who is not root: nobody, outside the group firebird, with a home
#     and a work folder of that user's own.
chmod 0755 "$SCRATCH"
operator_work="$SCRATCH/operator-work"
operator_home="$SCRATCH/operator-home"
mkdir "$operator_work" "$operator_home"
: >"$operator_work/logscripts.txt"
chown -R nobody:nogroup "$operator_work" "$operator_home"
run_until_sigterm "$operator_work" setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
  env HOME="$operator_home" USER=nobody LOGNAME=nobody XDG_RUNTIME_DIR= /usr/bin/popravki
if [ "$up" -eq 1 ] && [ "$status" -eq 0 ] && holds_date_line_alone "$operator_work" &&
   [ "$(stat -c %U "$operator_work/logscripts.txt")" = nobody ]; then
  ok "/usr/bin/popravki as nobody, SIGTERM: status 0, the log (still nobody's) holds the date line and CR LF"
else
  show_run "$operator_work"
  bad "/usr/bin/popravki as nobody ended by SIGTERM"
fi

# 8. The desktop entry claims no folders, and its Exec line, run as a file manager's "Open with" runs it
#    on a folder, starts the program in that folder: started from a home folder without a log, given a
#    folder whose name holds a blank, it runs there, and SIGTERM saves the date line into that folder's log.
entry=/usr/share/applications/popravki.desktop
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
echo "        Exec=$exec_line"
folder="$SCRATCH/work folder"
home="$SCRATCH/home"
mkdir "$folder" "$home"
: >"$folder/logscripts.txt"
# A line without quotes or escapes is split at blanks; %f stands for the one folder, as one argument, and
# for nothing when there is none.
exec_command() {
  local word
  exec_words=()
  for word in $exec_line; do
    if [ "$word" = %f ]; then exec_words+=("$@"); else exec_words+=("$word"); fi
  done
}
if ! grep -q '^MimeType=' "$entry" && ! grep -qi '^NoDisplay=true' "$entry" &&
   [[ "$exec_line" == *" %f" && "$exec_line" != *[\"\'\\\$\`]* ]]; then
  exec_command "$folder"
  run_until_sigterm "$home" env HOME="$home" "${exec_words[@]}"
  if [ "$up" -eq 1 ] && [ "$ran_in" = "$folder" ] && [ "$status" -eq 0 ] && holds_date_line_alone "$folder" &&
     [ -z "$(ls -A "$home")" ]; then
    ok "the desktop entry's Exec line with a folder ran the program in '$(basename "$folder")', whose log got the date line"
  else
    show_run "$folder"
    bad "the desktop entry's Exec line with a folder"
  fi
else
  bad "the desktop entry claims no folders (no MimeType), is shown, its Exec ends in %f, no quoting"
fi

# 9. The Exec line with no folder, as the menu runs it, on a private X server with a window manager:
#    the launcher shows the folder dialog (Qt's "Find Directory" in the C locale); Escape ends it with
#    status 0 and nothing started; in a second start, Enter chooses the folder the dialog offers, the home
#    folder, and the program runs there, its log getting the date line.
x_missing=""
for tool in Xvfb openbox xdotool xprop; do command -v "$tool" >/dev/null || x_missing+=" $tool"; done
# The title of the first visible window of process $1, once it has one (within 20 s); it is made active.
window_title() {
  local window=""
  for _ in $(seq 200); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || return 1
  DISPLAY="$display" xdotool windowactivate --sync "$window" >/dev/null 2>&1
  DISPLAY="$display" xprop -id "$window" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p'
}
if [ -n "$x_missing" ]; then
  skip "the Exec line without a folder: not installed:$x_missing"
else
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$SCRATCH/display" >/dev/null 2>&1 &
  x_pids+=($!)
  for _ in $(seq 100); do [ -s "$SCRATCH/display" ] && break; sleep 0.1; done
  display=":$(head -1 "$SCRATCH/display")"
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  x_pids+=($!)
  for _ in $(seq 100); do
    DISPLAY="$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  menu_home="$SCRATCH/menu home"
  mkdir "$menu_home"
  : >"$menu_home/logscripts.txt"
  exec_command
  x_env=(env QT_QPA_PLATFORM=xcb DISPLAY="$display" HOME="$menu_home" XDG_CONFIG_HOME="$SCRATCH/config"
         LC_ALL=C.UTF-8)
  start_in "$menu_home" "${x_env[@]}" "${exec_words[@]}"
  title="$(window_title "$program_pid")"
  DISPLAY="$display" xdotool key Escape
  cancelled=1
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || { cancelled=0; break; }; sleep 0.1; done
  if [ "$cancelled" -eq 0 ]; then wait "$program_pid"; status=$?; else kill -KILL "$program_pid"; status=-1; fi
  program_pid=""
  if [ "$title" = "Find Directory" ] && [ "$status" -eq 0 ] && [ ! -s "$menu_home/logscripts.txt" ]; then
    ok "the desktop entry's Exec line without a folder shows the folder dialog ('$title'); Escape: status 0, nothing started"
  else
    sed 's/^/        /' "$SCRATCH/run.out"
    bad "the Exec line without a folder: dialog '$title', status $status after Escape"
  fi
  start_in "$menu_home" "${x_env[@]}" "${exec_words[@]}"
  title="$(window_title "$program_pid")"
  DISPLAY="$display" xdotool key Return
  end_once_up
  if [ "$title" = "Find Directory" ] && [ "$up" -eq 1 ] && [ "$ran_in" = "$menu_home" ] && [ "$status" -eq 0 ] &&
     holds_date_line_alone "$menu_home"; then
    ok "the Exec line without a folder, Enter in the dialog: the program ran in the folder offered, whose log got the date line"
  else
    show_run "$menu_home"
    bad "the Exec line without a folder, Enter in the dialog"
  fi
fi

# 10, 11. The desktop entry and the AppStream metadata, where their validators are installed.
if command -v desktop-file-validate >/dev/null; then
  if out="$(desktop-file-validate /usr/share/applications/popravki.desktop 2>&1)" && [ -z "$out" ]; then
    ok "desktop-file-validate popravki.desktop"
  else
    echo "$out"
    bad "desktop-file-validate popravki.desktop"
  fi
else
  skip "desktop-file-validate is not installed (package desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
  if out="$(appstreamcli validate --no-net /usr/share/metainfo/io.github.popravki.metainfo.xml 2>&1)"; then
    ok "appstreamcli validate io.github.popravki.metainfo.xml"
  else
    echo "$out"
    bad "appstreamcli validate io.github.popravki.metainfo.xml"
  fi
else
  skip "appstreamcli is not installed (package appstream)"
fi

# 12, 13. Purged again, and the machine's packages are as they were before the test.
if "${APT[@]}" purge popravki >"$SCRATCH/purge.out" 2>&1 && [ ! -e /usr/bin/popravki ] &&
   ! dpkg-query -W -f='${Status}\n' popravki 2>/dev/null | grep -qv not-installed; then
  ok "apt-get purge popravki"
else
  cat "$SCRATCH/purge.out"
  bad "apt-get purge popravki"
fi
package_list >"$SCRATCH/packages-after"
if diff -u "$SCRATCH/packages-before" "$SCRATCH/packages-after"; then
  ok "the installed packages are the same as before the test"
else
  bad "the installed packages differ from those before the test"
fi

echo "package test: $passed passed, $failed failed ($SECONDS s)"
[ "$failed" -eq 0 ]
