#!/usr/bin/env bash
# Installs the Debian packages the project needs that are missing, and, for a user who is not root,
# joins them to the group firebird (local database files need it); then configures and builds the
# project. Run as a child by run.sh and test.sh, so nothing here reaches their shells. It reads BUILD_DIR,
# the build folder (default: build), and BUILD_TYPE; its arguments go to CMake's configure step.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgtest-dev
  libfbclient2 firebird-dev firebird3.0-server-core firebird3.0-utils firebird3.0-server
  fonts-wine qt6-translations-l10n xvfb xauth faketime openbox x11-utils x11-xserver-utils libxcb1-dev
  xdotool wmctrl stress-ng
  jq parallel
  ansible-core python3-voluptuous pycodestyle
  clang libclang-rt-14-dev clang-format
  dpkg-dev file lintian desktop-file-utils appstream man-db
  adduser sudo
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Firebird's embedded engine, which opens local database files such as the demo's, keeps its lock files
# in /tmp/firebird, a folder of the group firebird (firebird:firebird 0770, made by Debian's Firebird
# packages). A user outside the group cannot open a local database file at all; root needs nothing.
join_firebird_group() {
  [ "$(id -u)" -eq 0 ] && return 0
  local user
  user="$(id -un)"
  # The group database, not this process: a user added earlier is a member before logging in again.
  [[ " $(id -nG "$user") " == *" firebird "* ]] && return 0
  echo "You ($user) are not in the group firebird, which may use Firebird's lock folder /tmp/firebird:"
  echo "without it no local database file opens (the demo's database.gdb among them). Adding you:"
  echo "  sudo adduser $user firebird"
  sudo adduser "$user" firebird
  echo "Until you log in again, run.sh and test.sh start the program and the tests under 'sg firebird'."
}

build() {
  local jobs
  jobs="$(nproc)"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$jobs"
}

install_missing
join_firebird_group
build "$@"
