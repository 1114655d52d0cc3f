#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests.
# Set CORVALEN_SANITIZE=1 for an AddressSanitizer/UBSan build (in ./build-asan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
if [ "${CORVALEN_SANITIZE:-0}" = 1 ]; then export CORVALEN_BUILD_DIR=${CORVALEN_BUILD_DIR:-$root/build-asan}; fi
build=${CORVALEN_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
cd "$build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)" --timeout 900
