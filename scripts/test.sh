#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests.
# Set CORVALEN_SANITIZE=1 for an AddressSanitizer/UBSan build (in ./build-asan).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/step-times.sh"
trap steps_report EXIT
step "Setting up the machine"
bash "$root/scripts/setup.sh"
if [ "${CORVALEN_SANITIZE:-0}" = 1 ]; then export CORVALEN_BUILD_DIR=${CORVALEN_BUILD_DIR:-$root/build-asan}; fi
build=${CORVALEN_BUILD_DIR:-$root/build}
step "Building"
bash "$root/scripts/build.sh"
step "Testing"
cd "$build"
export QT_QPA_PLATFORM=offscreen
rc=0
ctest --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$build/ctest.log" || rc=$?
steps_report
trap - EXIT
# CTest's verdict stays the last line.
grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true
exit "$rc"
