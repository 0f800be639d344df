#!/usr/bin/env bash
# Fails when a C++ file of the tree is not laid out as .clang-format says, and names each such file.
# `cmake --build build --target format` lays out every file again (clang-format -i).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
command -v clang-format >/dev/null || { echo "format-check: clang-format is not installed" >&2; exit 2; }

mapfile -d '' FILES < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
drifted=()
for f in "${FILES[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done
if [ ${#drifted[@]} -ne 0 ]; then
  echo "format-check: ${#drifted[@]} of ${#FILES[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${drifted[@]}" >&2
  echo "Lay them out with: cmake --build build --target format" >&2
  exit 1
fi
echo "format-check: ${#FILES[@]} files as .clang-format says"
