#!/usr/bin/env bash
# Writes an ODBC configuration of its own into a folder: odbcinst.ini naming
# the SQLite3, PostgreSQL (ANSI) and MariaDB drivers by their full paths, and
# odbc.ini with the data sources asked for. Point ODBCSYSINI at the folder and
# ODBCINI at its odbc.ini. Installs nothing (scripts/install-deps.sh does).
#   scripts/odbc-setup.sh DIR [--sqlite DBFILE] [--postgres SOCKETDIR] [--mariadb SOCKET]
# Data sources: MeroSqlite, MeroPostgres (database postgres, the current
# user), MeroMariaDB (database mero, user root). Exits 3 when a driver that
# a requested data source needs is not installed.
set -euo pipefail
dir=${1:?usage: odbc-setup.sh DIR [--sqlite DBFILE] [--postgres SOCKETDIR] [--mariadb SOCKET]}
shift
sqlite= postgres= mariadb=
while [ $# -gt 0 ]; do
  case $1 in
    --sqlite) sqlite=$2; shift 2 ;;
    --postgres) postgres=$2; shift 2 ;;
    --mariadb) mariadb=$2; shift 2 ;;
    *) echo "odbc-setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# The driver must match the programs that load it: on a machine that has the
# 32-bit drivers too (for Wine), only the native triplet's folder will do.
# MERO_ODBC_TRIPLET picks another one (i386-linux-gnu for the 32-bit side).
triplet=${MERO_ODBC_TRIPLET:-$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)}

find_driver() {
  local candidate
  for candidate in ${triplet:+/usr/lib/"$triplet"/odbc/"$1"} /usr/lib/odbc/"$1" /usr/lib64/"$1" /usr/local/lib/odbc/"$1"; do
    if [ -e "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  return 1
}

sqlite_driver=$(find_driver libsqlite3odbc.so || true)
postgres_driver=$(find_driver psqlodbca.so || true)
mariadb_driver=$(find_driver libmaodbc.so || true)

mkdir -p "$dir"
{
  [ -n "$sqlite_driver" ] && printf '[MERO SQLite3]\nDriver=%s\n\n' "$sqlite_driver"
  [ -n "$postgres_driver" ] && printf '[MERO PostgreSQL ANSI]\nDriver=%s\n\n' "$postgres_driver"
  [ -n "$mariadb_driver" ] && printf '[MERO MariaDB]\nDriver=%s\n\n' "$mariadb_driver"
  true
} >"$dir/odbcinst.ini"

missing=()
{
  if [ -n "$sqlite" ]; then
    [ -n "$sqlite_driver" ] || missing+=("libsqlite3odbc.so (libsqliteodbc)")
    printf '[MeroSqlite]\nDriver=MERO SQLite3\nDatabase=%s\nTimeout=5000\n\n' "$sqlite"
  fi
  if [ -n "$postgres" ]; then
    [ -n "$postgres_driver" ] || missing+=("psqlodbca.so (odbc-postgresql)")
    printf '[MeroPostgres]\nDriver=MERO PostgreSQL ANSI\nServername=%s\nPort=5432\n' "$postgres"
    printf "Database=postgres\nUsername=%s\nPassword=\nConnSettings=SET client_encoding TO LATIN1\n\n" "$(id -un)"
  fi
  if [ -n "$mariadb" ]; then
    [ -n "$mariadb_driver" ] || missing+=("libmaodbc.so (odbc-mariadb)")
    printf '[MeroMariaDB]\nDriver=MERO MariaDB\nServer=localhost\nSocket=%s\n' "$mariadb"
    printf 'Database=mero\nUser=root\nPassword=\nCharset=latin1\n\n'
  fi
} >"$dir/odbc.ini"

if [ ${#missing[@]} -gt 0 ]; then
  echo "odbc-setup.sh: ODBC driver not installed: ${missing[*]}" >&2
  exit 3
fi
