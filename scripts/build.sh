#!/usr/bin/env bash
# Configures and builds Corvalen into ./build (or $CORVALEN_BUILD_DIR): the
# targets named as arguments, or everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
extra=()
if [ "${CORVALEN_SANITIZE:-0}" = 1 ]; then extra+=(-DCORVALEN_SANITIZE=ON); fi
# The compiler cache makes a build of another checkout of the same sources
# (a clean clone, a second build folder) cheap: paths are hashed relative to
# the checkout so that the cache serves every folder it is cloned into.
if command -v ccache >/dev/null; then
  extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
