#!/usr/bin/env bash
# Checks that every C++ file of the project is formatted as .clang-format says.
# With --fix, formats them in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=(--dry-run --Werror)
[ "${1:-}" = --fix ] && mode=(-i)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t files < <(find corvalen.cpp corvalen-gui.cpp src tools tests bench -name '*.cpp' -o -name '*.h')
fi
clang-format "${mode[@]}" "${files[@]}"
