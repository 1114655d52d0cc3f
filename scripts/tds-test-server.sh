#!/usr/bin/env bash
# Starts and stops the SQL Server test server for shell use (demos, manual tests).
#
#   scripts/tds-test-server.sh start [--data DIR] [--user NAME] [--password PW]
#                                    [--tls-cert FILE --tls-key FILE [--encryption MODE]]
#       Starts a server on a free port of 127.0.0.1 and prints the port. Without
#       --data it uses a fresh temporary folder, removed again by "stop". The
#       TLS options go to the server as they are (tds-test-server --help).
#   scripts/tds-test-server.sh stop
#       Stops the server started by "start" (SIGTERM, then SIGKILL after 15 s).
#   scripts/tds-test-server.sh status
#       Prints "running PORT" or "stopped"; exit status 0 only when running.
#
# The state (pid, port, folder) lives in $TDS_TEST_SERVER_STATE, by default
# ${XDG_RUNTIME_DIR:-/tmp}/corvalen-tds-test-server-$UID. The binary is taken from
# $CORVALEN_BUILD_DIR (default: the build folder of this checkout).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVALEN_BUILD_DIR:-$root/build}
exe="$build/tools/tds-test-server/tds-test-server"
state=${TDS_TEST_SERVER_STATE:-${XDG_RUNTIME_DIR:-/tmp}/corvalen-tds-test-server-$UID}

die() { echo "tds-test-server.sh: $*" >&2; exit 1; }

is_running() {
  [ -f "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null
}

cmd_start() {
  local data="" own=0
  local -a extra=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --data) data=${2:?--data needs a folder}; shift 2 ;;
      --user|--password|--tls-cert|--tls-key|--encryption|--answers) extra+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
      *) die "unknown option '$1'" ;;
    esac
  done
  [ -x "$exe" ] || die "no server binary at $exe (build the tds-test-server target or set CORVALEN_BUILD_DIR)"
  if is_running; then die "already running (port $(cat "$state/port")); stop it first"; fi
  mkdir -p "$state"
  chmod 700 "$state"
  if [ -z "$data" ]; then
    data=$(mktemp -d "${TMPDIR:-/tmp}/tds-test-server-XXXXXX")
    own=1
  fi
  local out="$state/stdout"
  : > "$out"
  # setsid: the server must not die with the shell that started it.
  setsid "$exe" --data "$data" --port 0 "${extra[@]}" > "$out" 2> "$state/stderr" < /dev/null &
  local pid=$!
  echo "$pid" > "$state/pid"
  echo "$data" > "$state/data"
  echo "$own" > "$state/owns-data"
  local port="" i
  for i in $(seq 1 600); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$out" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$state/stderr" >&2; rm -f "$state/pid"; die "the server exited before listening"; }
    sleep 0.1
  done
  if [ -z "$port" ]; then
    kill "$pid" 2>/dev/null || true
    rm -f "$state/pid"
    die "the server did not report listening within 60 s"
  fi
  echo "$port" > "$state/port"
  echo "$port"
}

cmd_stop() {
  if ! is_running; then
    rm -f "$state/pid"
    echo "tds-test-server.sh: not running" >&2
    return 0
  fi
  local pid i
  pid=$(cat "$state/pid")
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  if [ "$(cat "$state/owns-data" 2>/dev/null || echo 0)" = 1 ]; then
    rm -rf "$(cat "$state/data")"
  fi
  rm -f "$state/pid" "$state/port" "$state/data" "$state/owns-data"
}

cmd_status() {
  if is_running; then
    echo "running $(cat "$state/port" 2>/dev/null)"
  else
    echo "stopped"
    return 1
  fi
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  *) echo "usage: $0 start [--data DIR] [--user NAME] [--password PW] [--answers ENGINE] | stop | status" >&2; exit 2 ;;
esac
