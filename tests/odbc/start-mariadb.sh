#!/usr/bin/env bash
# Starts a throwaway MariaDB server in DIR: data in DIR/data, socket
# DIR/mysqld.sock, no TCP, database mero in latin1, root with no password.
# Data already in DIR (a server stopped before) is started again as it is.
# Every wait is bounded.
#   tests/odbc/start-mariadb.sh DIR
set -euo pipefail
dir=${1:?usage: start-mariadb.sh DIR}
for tool in mariadb-install-db mariadbd mariadb-admin mariadb; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || {
    echo "start-mariadb.sh: $tool not found (mariadb-server)" >&2
    exit 3
  }
done
server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
user=$(id -un)
sock=$dir/mysqld.sock
if [ ! -d "$dir/data/mysql" ]; then
  timeout 60 mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; exit 1; }
fi
nohup "$server" --no-defaults --datadir="$dir/data" --socket="$sock" --skip-networking \
  --user="$user" --pid-file="$dir/mysqld.pid" --log-error="$dir/server.log" \
  --innodb-buffer-pool-size=16M --innodb-log-file-size=8M \
  --character-set-server=latin1 --collation-server=latin1_swedish_ci \
  </dev/null >/dev/null 2>&1 &
for _ in $(seq 300); do
  if mariadb-admin --no-defaults -S "$sock" -u root ping >/dev/null 2>&1; then
    mariadb --no-defaults -S "$sock" -u root \
      -e "CREATE DATABASE IF NOT EXISTS mero CHARACTER SET latin1 COLLATE latin1_swedish_ci"
    exit 0
  fi
  sleep 0.1
done
echo "start-mariadb.sh: server did not answer within 30 seconds" >&2
cat "$dir/server.log" >&2 || true
exit 1
