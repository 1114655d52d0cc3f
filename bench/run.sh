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

# --- query window grid: first rows and memory of a 1,000,000-row table (skip: CORVALEN_BENCH_GRID=0) ---
if [ "${CORVALEN_BENCH_GRID:-1}" != 0 ]; then
  cmake --build "$build" --target grid_open_bench tds-test-server -j "${JOBS:-2}"
  CORVALEN_BUILD_DIR="$build" "$build/bench/grid_open_bench"
fi
# --- end of the grid section ---

exec /usr/bin/python3 "$root/bench/run.py" --build "$build" "$@"
