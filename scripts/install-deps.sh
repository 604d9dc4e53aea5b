#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing. Runs apt-get only as root and only when something is missing.
#   scripts/install-deps.sh [native|all]
set -euo pipefail
what=${1:-all}

native=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev locales
        unixodbc-dev hyperfine time clang libclang-rt-14-dev
        libsqliteodbc odbc-postgresql odbc-mariadb postgresql mariadb-server libpalm-perl)
# The 32-bit unixODBC and SQLite3 driver serve Wine's 32-bit odbc32; Xvfb
# gives the configuration dialog a real display in the Wine tests; sqlite3
# reads back the table the DLL wrote.
windows=(g++-mingw-w64-i686-posix wine wine32:i386
         libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386 sqlite3 xvfb)

# A package installed for both architectures has to be asked for by one of
# them: the plain name is then ambiguous to dpkg.
installed() {
  dpkg -s "$1" >/dev/null 2>&1 || dpkg -s "$1:$(dpkg --print-architecture)" >/dev/null 2>&1
}

missing=()
want=("${native[@]}")
[ "$what" = all ] && want+=("${windows[@]}")
for pkg in "${want[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run this script as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
