#!/usr/bin/env bash
# Builds the Debian package from scratch in a build folder of its own (PKG_BUILD_DIR, default build-pkg),
# with Debian's usual compiler and linker hardening flags and without the tests and benchmarks, and
# prints the package's path.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PKG_BUILD_DIR="${PKG_BUILD_DIR:-$ROOT/build-pkg}"

rm -rf "$PKG_BUILD_DIR"
cd "$ROOT"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$ROOT" -B "$PKG_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DPOPRAVKI_TESTS=OFF -DPOPRAVKI_BENCH=OFF -DPOPRAVKI_FUZZ=OFF >/dev/null
cmake --build "$PKG_BUILD_DIR" -j "$(nproc)" >/dev/null
(cd "$PKG_BUILD_DIR" && cpack -G DEB >cpack.log 2>&1) || { cat "$PKG_BUILD_DIR/cpack.log" >&2; exit 1; }
ls "$PKG_BUILD_DIR"/popravki_*.deb "$PKG_BUILD_DIR"/popravki-ansible_*.deb
