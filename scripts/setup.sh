#!/usr/bin/env bash
# Installs every Debian package Corvalen builds, tests and demos with.
# Idempotent: a second run only checks that the packages are there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang-format ccache
  qt6-base-dev qt6-base-dev-tools qt6-pdf-dev qt6-image-formats-plugins libqt6svg6-dev
  libqscintilla2-qt6-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin
  libssh-dev libssl-dev libpcre2-dev nettle-dev libpugixml-dev
  libsqlite3-dev sqlite3
  openssh-server openssh-client sshpass openssl
  libgtest-dev libgmock-dev
  xvfb xauth
  python3 python3-pyodbc
  procps time cron
  desktop-file-utils lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The FreeTDS ODBC driver registers itself only when odbcinst.ini lacks it on some images.
if ! odbcinst -q -d 2>/dev/null | grep -qi '^\[FreeTDS\]'; then
  drv=$(find /usr/lib -name libtdsodbc.so | head -n1)
  setup=$(find /usr/lib -name libtdsS.so | head -n1)
  printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=%s\n%s\n' "$drv" "${setup:+Setup=$setup}" > /tmp/corvalen-freetds.ini
  odbcinst -i -d -f /tmp/corvalen-freetds.ini
fi

# SSH tunnel tests log on to a private sshd as this user (forwarding only, no shell).
if ! id -u corvalen-ssh >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin corvalen-ssh
fi
echo 'corvalen-ssh:Tunnel-Test-4217' | chpasswd
