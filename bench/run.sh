#!/usr/bin/env bash
# Builds what the transfer benchmarks need and runs them (see bench/README.md).
#   bash bench/run.sh [--quick] [--keep] [--scratch DIR]
# Build folder: $CORVALEN_BUILD_DIR (default ./build); parallel jobs: $JOBS (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target corvalen tds-test-server odbc_fetch_bench -j "${JOBS:-2}"
exec /usr/bin/python3 "$root/bench/run.py" --build "$build" "$@"
