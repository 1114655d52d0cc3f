#!/usr/bin/env bash
# Sets up the machine, builds Corvalen and runs it headless once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build=${CORVALEN_BUILD_DIR:-$root/build}
"$build/corvalen" --help
