#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing. Runs apt-get only as root and only when something is missing.
#   scripts/install-deps.sh [native|all]
set -euo pipefail
what=${1:-all}

native=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev locales
        unixodbc-dev hyperfine time clang libclang-rt-14-dev
        libsqliteodbc odbc-postgresql odbc-mariadb postgresql mariadb-server libpalm-perl)
windows=(g++-mingw-w64-i686-posix wine wine32:i386)

missing=()
want=("${native[@]}")
[ "$what" = all ] && want+=("${windows[@]}")
for pkg in "${want[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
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
