#!/usr/bin/env bash
# README command (1): sets the machine up, builds Corvalen, and runs the main
# job headless on a fresh demo database:
#   1. starts the project's SQL Server test server on .demo/server-data;
#   2. writes a few hundred generated documents (JPEG and PNG pictures, PDFs,
#      plain and rich texts, XML) into .demo/files with tools/demo-data;
#   3. creates the database CorvalenDemo and its table dbo.Documents with
#      varbinary(max), nvarchar(max) and varchar(max) columns (corvalen sql=...);
#   4. loads the documents with three import tasks (.ilt) and exports them again
#      with three export tasks (.elt), each run as `corvalen task=... logfile=...`
#      logging on from the task file's "SourceDB" section;
#   5. checks that the exported files equal the generated ones byte for byte,
#      prints where everything is, and stops the server.
# Idempotent: each run removes .demo and starts afresh. Exits non-zero when any
# step fails. The server's data folder stays in .demo/server-data, so
#   scripts/tds-test-server.sh start --data .demo/server-data
# (with TDS_TEST_SERVER_STATE=.demo/server-state) serves the demo database again.
#
# Environment: CORVALEN_BUILD_DIR (default ./build), CORVALEN_DEMO_DIR (default
# ./.demo), CORVALEN_DEMO_COUNT (documents, default 300), CORVALEN_DEMO_SKIP_BUILD=1
# (skip setup and build when the build folder is current).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CORVALEN_BUILD_DIR=${CORVALEN_BUILD_DIR:-$root/build}
build=$CORVALEN_BUILD_DIR
demo=${CORVALEN_DEMO_DIR:-$root/.demo}
count=${CORVALEN_DEMO_COUNT:-300}

. "$root/scripts/step-times.sh"
trap steps_report EXIT
die() { echo "demo.sh: $*" >&2; exit 1; }

if [ "${CORVALEN_DEMO_SKIP_BUILD:-0}" != 1 ]; then
  step "Setting up the machine"
  bash "$root/scripts/setup.sh"
  # Only the programs the demo and the workspace run; the test command builds
  # the rest.
  step "Building"
  bash "$root/scripts/build.sh" corvalen corvalen-gui corvalen-pdf-check tds-test-server demo-data
fi
corvalen=$build/corvalen
demodata=$build/tools/demo-data/demo-data
for exe in "$corvalen" "$demodata" "$build/tools/tds-test-server/tds-test-server"; do
  [ -x "$exe" ] || die "$exe is not built"
done

# The server of an earlier run is stopped before its folder goes.
export TDS_TEST_SERVER_STATE=$demo/server-state
bash "$root/scripts/tds-test-server.sh" stop >/dev/null 2>&1 || true
case "$demo" in /|"") die "refusing to use '$demo' as the demo folder" ;; esac
rm -rf "$demo"
mkdir -p "$demo"/{server-data,tasks,export}
chmod 700 "$demo"

step "Starting the test server"
port=$(bash "$root/scripts/tds-test-server.sh" start --data "$demo/server-data")
trap 'bash "$root/scripts/tds-test-server.sh" stop >/dev/null 2>&1 || true; steps_report' EXIT
user=sa
# The test server's own default password: it listens on 127.0.0.1 only and
# holds nothing but generated data.
password=Corvalen-Test-1
database=CorvalenDemo
echo "listening on 127.0.0.1:$port, data in $demo/server-data"

log=$demo/demo.log
tasks=$demo/tasks

# Runs corvalen headless; its exit code (0 done, 2 some records failed, 1 not
# done) decides, and the log file keeps the details.
run() {
  local what=$1; shift
  local rc=0
  "$corvalen" "$@" "logfile=$log" || rc=$?
  if [ "$rc" != 0 ]; then
    echo "demo.sh: $what failed (corvalen exit code $rc); the last lines of $log:" >&2
    tail -n 20 "$log" >&2 || true
    exit 1
  fi
  echo "$what: done"
}

# SQL scripts log on from parameters (they have no task file to hold a logon).
run_sql() {
  local what=$1 db=$2 file=$3
  run "$what" "mssql_server=127.0.0.1" "mssql_port=$port" "mssql_database=$db" "mssql_auth=server" \
    "mssql_username=$user" "mssql_password=$password" "sql=$file" \
    "mssql_encryption=optional" "mssql_trust_server_certificate=yes"  # the demo's server speaks no TLS
}

step "Generating $count documents"
"$demodata" files "$demo/files" --count "$count"

step "Creating the database $database"
printf 'CREATE DATABASE %s\r\n' "$database" > "$tasks/create-database.sql"
cat > "$tasks/create-table.sql" <<'SQL'
-- One row per document; each kind of text lives in the column made for it.
CREATE TABLE dbo.Documents (
  Id int IDENTITY(1,1) PRIMARY KEY,
  FileName nvarchar(260) NOT NULL,
  Folder nvarchar(1000) NULL,
  Ext varchar(10) NULL,
  Content varbinary(max) NULL,  -- pictures and PDFs
  Body nvarchar(max) NULL,      -- XML and plain text in UTF-16
  Notes varchar(max) NULL       -- rich text and plain text in Windows-1252
)
GO
SQL
run_sql "create database" master "$tasks/create-database.sql"
run_sql "create table" "$database" "$tasks/create-table.sql"

# Task files: INI text, the keys in the order the program writes them, then
# the logon section (password encrypted) added by demo-data.
add_logon() {
  CORVALEN_DEMO_PASSWORD=$password "$demodata" logon "$1" --server 127.0.0.1 --port "$port" \
    --database "$database" --username "$user"
}

write_import_task() {  # file, source folder, LOB column
  printf '%s\r\n' "[Import]" "Schema=dbo" "Table=Documents" "LobField=$3" "LoadFolder=$2" \
    "IncludeSubFolder=1" "NameField=FileName" "HasFolderField=1" "FolderField=Folder" \
    "IncludeNameExt=0" "ImportType=0" "ExtType=0" "Ext=" > "$1"
  chmod 600 "$1"
  add_logon "$1"
}

write_export_task() {  # file, LOB column, target folder
  printf '%s\r\n' "[Export]" "FromType=0" "Schema=dbo" "Table=Documents" "Where=$2 is not null" "Query=" \
    "LobField=$2" "NameType=0" "NameField=FileName" "ExtType=0" "ExtField=Ext" "Ext=" \
    "UnloadFolder=$3" "SubFolderCreateType=2" "SubCount=0" "SubField=Ext" > "$1"
  chmod 600 "$1"
  add_logon "$1"
}

step "Importing the documents"
for kind in binary:Content unicode:Body ansi:Notes; do
  name=${kind%%:*} column=${kind#*:}
  write_import_task "$tasks/import-$name.ilt" "$demo/files/$name" "$column"
  run "import $name files into $column" "task=$tasks/import-$name.ilt"
done

# The extension column, from the folder each file came from (files/<column kind>/<ext>).
{
  for pair in binary/jpg binary/png binary/pdf unicode/xml unicode/txt ansi/rtf ansi/txt; do
    printf "UPDATE dbo.Documents SET Ext = '%s' WHERE Folder LIKE '%%/%s'\r\n" "${pair#*/}" "$pair"
  done
  printf 'GO\r\n'
} > "$tasks/set-extensions.sql"
run_sql "set extensions" "$database" "$tasks/set-extensions.sql"

step "Exporting the documents"
for kind in binary:Content unicode:Body ansi:Notes; do
  name=${kind%%:*} column=${kind#*:}
  write_export_task "$tasks/export-$name.elt" "$column" "$demo/export/$name"
  run "export $column to files" "task=$tasks/export-$name.elt"
done

step "Checking the round trip"
generated=$(find "$demo/files" -type f | wc -l)
exported=$(find "$demo/export" -type f | wc -l)
if ! diff -r "$demo/files" "$demo/export" >"$demo/diff.txt" 2>&1; then
  die "the exported files differ from the generated ones ($exported exported, $generated generated; see $demo/diff.txt)"
fi
rm -f "$demo/diff.txt"
echo "$exported exported files equal the $generated generated documents byte for byte"

step "Where everything is"
echo "generated documents: $demo/files"
echo "exported files:      $demo/export  (one folder per column kind, sub-folders by extension)"
echo "task files:          $tasks  (import-*.ilt, export-*.elt, *.sql)"
echo "log file:            $log"
echo "server data:         $demo/server-data  (database $database, table dbo.Documents; the server is stopped)"
