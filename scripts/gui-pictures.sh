#!/usr/bin/env bash
# Runs the GUI tour under Xvfb and refreshes the window pictures the README
# shows (docs/pictures). All pictures of the tour go to FOLDER (default
# build/gui-tour) for a look at every window state.
#
# Environment: CORVALEN_BUILD_DIR (default ./build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
out=${1:-$build/gui-tour}
tour=$build/tools/gui-tour/gui-tour
[ -x "$tour" ] || { echo "gui-pictures.sh: $tour is not built" >&2; exit 1; }
CORVALEN_BUILD_DIR=$build QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1200x24" "$tour" "$out"
mkdir -p "$root/docs/pictures"
for picture in main-window-two-tabs logon-dialog-filled edit-window-xml scheduled-tasks; do
  cp "$out/$picture.png" "$root/docs/pictures/$picture.png"
done
echo "pictures in $out; README pictures refreshed in docs/pictures"
