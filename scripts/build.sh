#!/usr/bin/env bash
# Configures and builds Corvalen into ./build (or $CORVALEN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
extra=()
if [ "${CORVALEN_SANITIZE:-0}" = 1 ]; then extra+=(-DCORVALEN_SANITIZE=ON); fi
# A compiler cache, where one is installed, makes rebuilds of other checkouts cheap.
if command -v ccache >/dev/null; then extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
