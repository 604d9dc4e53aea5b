#!/usr/bin/env bash
# Stops the server that start-mariadb.sh started in DIR, waiting at most 30
# seconds before killing it.
#   tests/odbc/stop-mariadb.sh DIR
set -uo pipefail
dir=${1:?usage: stop-mariadb.sh DIR}
[ -f "$dir/mysqld.pid" ] || exit 0
pid=$(cat "$dir/mysqld.pid")
kill "$pid" 2>/dev/null || exit 0
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null
exit 0
