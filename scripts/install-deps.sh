#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing. Runs apt-get only as root and only when something is missing.
#   scripts/install-deps.sh [demo|native|all]
# demo: what scripts/demo.sh needs to build merosync and the conduit and run
# the demo (no test tools, no database servers); native: the Linux build and
# its tests; all: native and the Windows build under Wine.
set -euo pipefail
what=${1:-all}

demo=(cmake g++ make libcli11-dev nlohmann-json3-dev unixodbc-dev libsqliteodbc)
native=("${demo[@]}" libgtest-dev libgmock-dev libbenchmark-dev locales
        hyperfine time clang clang-format libclang-rt-14-dev
        odbc-postgresql odbc-mariadb postgresql mariadb-server libpalm-perl groff-base)
# The 32-bit unixODBC and SQLite3 driver serve Wine's 32-bit odbc32; Xvfb
# gives the configuration dialog a real display in the Wine tests; sqlite3
# reads back the table the DLL wrote; faketime (and its 32-bit library, for
# Wine) freezes the clock of both builds in the parity test.
windows=(g++-mingw-w64-i686-posix wine wine32:i386
         libodbc2:i386 libodbcinst2:i386 libsqliteodbc:i386 sqlite3 xvfb
         faketime libfaketime:i386)

missing=()
case $what in
  demo) want=("${demo[@]}") ;;
  native) want=("${native[@]}") ;;
  all) want=("${native[@]}" "${windows[@]}") ;;
  *) echo "install-deps.sh: unknown set $what (demo, native or all)" >&2; exit 2 ;;
esac
# A package installed for two architectures (the SQLite3 driver, for the
# 32-bit Wine side too) is ambiguous by its plain name: ask for the native one.
native_arch=$(dpkg --print-architecture)
for pkg in "${want[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || dpkg -s "$pkg:$native_arch" >/dev/null 2>&1 || missing+=("$pkg")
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
