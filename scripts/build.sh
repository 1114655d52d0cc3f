#!/usr/bin/env bash
# Configures and builds Corvalen into ./build (or $CORVALEN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
extra=()
if [ "${CORVALEN_SANITIZE:-0}" = 1 ]; then extra+=(-DCORVALEN_SANITIZE=ON); fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
