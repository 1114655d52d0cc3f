#!/usr/bin/env bash
# Opens the workspace on the demo database that scripts/demo.sh leaves behind:
#   1. starts the test server on .demo/server-data (database CorvalenDemo);
#   2. saves its logon (password included) as the user's last logon, so the
#      logon dialog opens filled: click "Connect";
#   3. starts corvalen and stops the server again when its window closes.
# Needs a display. Run scripts/demo.sh first.
#
# Environment: CORVALEN_BUILD_DIR (default ./build), CORVALEN_DEMO_DIR (default ./.demo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CORVALEN_BUILD_DIR=${CORVALEN_BUILD_DIR:-$root/build}
build=$CORVALEN_BUILD_DIR
demo=${CORVALEN_DEMO_DIR:-$root/.demo}

die() { echo "workspace.sh: $*" >&2; exit 1; }
[ -d "$demo/server-data" ] || die "no demo database in $demo/server-data: run scripts/demo.sh first"
for exe in "$build/corvalen" "$build/corvalen-gui" "$build/tools/demo-data/demo-data"; do
  [ -x "$exe" ] || die "$exe is not built"
done

export TDS_TEST_SERVER_STATE=$demo/server-state
bash "$root/scripts/tds-test-server.sh" stop >/dev/null 2>&1 || true
port=$(bash "$root/scripts/tds-test-server.sh" start --data "$demo/server-data")
trap 'bash "$root/scripts/tds-test-server.sh" stop >/dev/null 2>&1 || true' EXIT
echo "test server on 127.0.0.1:$port"

# The test server's own default password, as in the demo.
CORVALEN_DEMO_PASSWORD=Corvalen-Test-1 "$build/tools/demo-data/demo-data" save-logon \
  --server 127.0.0.1 --port "$port" --database CorvalenDemo --username sa
"$build/corvalen"
