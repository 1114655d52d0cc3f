#!/usr/bin/env bash
# test_install.sh BUILD_DIR MIME_PROBE
# Installs the build into a scratch DESTDIR and checks the tree as a Debian
# desktop reads it, then packs the .deb, has lintian judge it and installs
# it into an empty dpkg root whose program must answer --help.
set -uo pipefail
build=$1 probe=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is missing; scripts/setup.sh installs it" >&2; exit 1; }; }
for tool in cmake cpack desktop-file-validate update-mime-database man lintian dpkg dpkg-deb python3; do need "$tool"; done

# --- the installed tree ------------------------------------------------------
dest=$scratch/dest
if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  fail "cmake --install failed"
  exit 1
fi
usr=$dest/usr
for f in bin/corvalen bin/corvalen-gui share/applications/corvalen.desktop share/mime/packages/corvalen.xml \
  share/icons/hicolor/scalable/apps/corvalen.svg share/man/man1/corvalen.1.gz share/man/man1/corvalen-gui.1.gz \
  share/doc/corvalen/copyright share/doc/corvalen/changelog.gz share/doc/corvalen/README.md; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
for exe in corvalen corvalen-gui; do
  [ -x "$usr/bin/$exe" ] || fail "/usr/bin/$exe is not executable"
done
# The PDF tab's check program, where corvalen-gui looks for it (../libexec/corvalen).
[ -x "$usr/libexec/corvalen/corvalen-pdf-check" ] || fail "/usr/libexec/corvalen/corvalen-pdf-check is not installed"
# A headless run maps no GUI library; the windows are in corvalen-gui.
ldd "$usr/bin/corvalen" | grep -E 'libQt6(Gui|Widgets|Network|Pdf)|qscintilla' &&
  fail "/usr/bin/corvalen loads GUI libraries"
ldd "$usr/bin/corvalen-gui" | grep 'libQt6Widgets' >/dev/null || fail "/usr/bin/corvalen-gui does not link the widgets"
# Without parameters the installed corvalen becomes the installed corvalen-gui.
HOME=$scratch/gui-home XDG_CONFIG_HOME=$scratch/gui-home/config XDG_DATA_HOME=$scratch/gui-home/data \
  QT_QPA_PLATFORM=offscreen "$usr/bin/corvalen" >"$scratch/gui.log" 2>&1 &
gui_pid=$!
desktop=$(readlink -f "$usr/bin/corvalen-gui")
running=
for _ in $(seq 100); do
  running=$(readlink "/proc/$gui_pid/exe" 2>/dev/null)
  [ "$running" = "$desktop" ] && break
  kill -0 "$gui_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$gui_pid" 2>/dev/null
wait "$gui_pid" 2>/dev/null
if [ "$running" != "$desktop" ]; then
  cat "$scratch/gui.log" >&2
  fail "corvalen without parameters ran ${running:-nothing}, not /usr/bin/corvalen-gui"
fi
# The help pages the program opens: found next to the program as ../share/corvalen/help.
for page in index.html logon/mssql_logon.html; do
  f=$usr/share/corvalen/help/$page
  if [ ! -s "$f" ]; then
    fail "help page not installed: /usr/share/corvalen/help/$page"
  elif ! grep -qi '</html>' "$f"; then
    fail "help page /usr/share/corvalen/help/$page is not a whole HTML page"
  fi
done
grep -q 'href="logon/mssql_logon.html"' "$usr/share/corvalen/help/index.html" 2>/dev/null ||
  fail "the help start page does not link to the logon page"
# Nothing else lands in bin: the test server and demo generator stay in the build tree.
extra=$(find "$usr/bin" -mindepth 1 ! -name corvalen ! -name corvalen-gui)
[ -z "$extra" ] || fail "unexpected programs installed: $extra"
find "$dest" -name 'tds-test-server*' -o -name 'demo-data*' | grep -q . && fail "build-only tools installed"

# Each PNG is as large as the theme folder it sits in says.
for size in 16 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/corvalen.png
  if [ ! -f "$png" ]; then
    fail "icon ${size}x${size} missing"
    continue
  fi
  dims=$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$png")
  [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size} is $dims"
done

desktop=$usr/share/applications/corvalen.desktop
desktop-file-validate "$desktop" >"$scratch/dfv.log" 2>&1 || { cat "$scratch/dfv.log" >&2; fail "desktop-file-validate rejects the desktop entry"; }
[ -s "$scratch/dfv.log" ] && { cat "$scratch/dfv.log" >&2; fail "desktop-file-validate has remarks"; }
# Any parameter makes a headless run, so the entry starts the workspace with
# none and claims no file types: task files open in a text editor.
grep -qx 'Exec=corvalen' "$desktop" || fail "desktop entry does not start the workspace without parameters"
grep -q '^MimeType=' "$desktop" && fail "desktop entry claims file types that a start with a parameter cannot open"

# --- task-file MIME types, as Qt's MIME database reads the installed tree ----
update-mime-database "$usr/share/mime" >"$scratch/umd.log" 2>&1 || { cat "$scratch/umd.log" >&2; fail "update-mime-database failed"; }
touch "$scratch/nightly.elt" "$scratch/incoming.ilt"
probe_types() {
  env XDG_DATA_HOME="$scratch/empty-home" XDG_DATA_DIRS="$1" "$probe" "$scratch/nightly.elt" "$scratch/incoming.ilt"
}
probe_types "$usr/share" >"$scratch/types.txt"
expected=$(printf '%s\n' \
  $'application/x-corvalen-export-task\t1\tCorvalen export task' \
  $'application/x-corvalen-import-task\t1\tCorvalen import task')
[ "$(cat "$scratch/types.txt")" = "$expected" ] || { fail "MIME types of .elt/.ilt:"; cat "$scratch/types.txt" >&2; }
# Without the installed tree the names mean nothing: the answer above came from it.
probe_types "$scratch/no-such-dir" | grep -q corvalen && fail "the task types are known without the installed tree"

# --- the manual page ---------------------------------------------------------
page=$usr/share/man/man1/corvalen.1.gz
MANWIDTH=80 man -l --warnings "$page" >"$scratch/man.txt" 2>"$scratch/man.err" || fail "man -l failed"
[ -s "$scratch/man.err" ] && { cat "$scratch/man.err" >&2; fail "man reports warnings"; }
for heading in NAME SYNOPSIS OPTIONS "EXIT STATUS" "TASK FILES" "LOGON FROM THE TASK FILE" ENVIRONMENT FILES EXAMPLES; do
  grep -q "^$heading\$" "$scratch/man.txt" || fail "man page lacks section $heading"
done
# Every parameter of the program's own usage text is documented.
"$usr/bin/corvalen" --help >"$scratch/help.txt" || fail "installed corvalen --help failed"
params=$(grep -o '^  [a-z_]*=' "$scratch/help.txt" | tr -d ' ')
[ -n "$params" ] || fail "no parameters found in the usage text"
for p in $params; do
  grep -q -- "$p" "$scratch/man.txt" || fail "man page does not document $p"
done
for f in registry.json XDG_CONFIG_HOME XDG_DATA_HOME "\[Export\]" "\[Import\]" "\[SourceDB\]"; do
  grep -q "$f" "$scratch/man.txt" || fail "man page does not mention $f"
done

# --- the Debian package ------------------------------------------------------
pkgdir=$scratch/pkg
if ! (cd "$build" && cpack -G DEB -B "$pkgdir") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
  exit 1
fi
deb=$(find "$pkgdir" -maxdepth 1 -name 'corvalen_*.deb')
if [ -z "$deb" ] || [ "$(echo "$deb" | wc -l)" != 1 ]; then
  fail "expected one corvalen .deb, found: $deb"
  exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
# The driver by hand; the Qt and ODBC libraries from dpkg-shlibdeps.
for d in tdsodbc unixodbc libodbc2 libqt6core6 libqt6widgets6 libc6; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$d" || fail "Depends lacks $d: $depends"
done
dpkg-deb -c "$deb" | grep -E 'tds-test-server|demo-data|/include/|\.a$' && fail "the package carries build-only files"
if ! lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1; then
  cat "$scratch/lintian.log" >&2
  fail "lintian reports errors"
fi
grep '^E:' "$scratch/lintian.log" >&2 && fail "lintian E: lines"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The empty root has none of the dependencies; the program runs on the host's libraries.
if ! dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1; then
  cat "$scratch/dpkg.log" >&2
  fail "dpkg --root could not install the package"
fi
dpkg --root="$root" -s corvalen 2>/dev/null | grep -q '^Status: install ok installed' || fail "dpkg does not list corvalen as installed"
out=$("$root/usr/bin/corvalen" --help 2>&1)
rc=$?
[ "$rc" = 0 ] || fail "packaged corvalen --help exited $rc"
echo "$out" | head -n1 | grep -q '^Usage: corvalen \[name=value \.\.\.\]$' || fail "packaged corvalen --help printed: $out"
[ -f "$root/usr/share/mime/packages/corvalen.xml" ] && [ -f "$root/usr/share/man/man1/corvalen.1.gz" ] || fail "package lacks MIME package or man page"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree and package OK"
