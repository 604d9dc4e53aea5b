#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server in DIR: its cluster in DIR/data, its
# socket in DIR (port 5432, no TCP), texts in LATIN1, the current user as
# superuser with no password. As root the server runs as the postgres user,
# since PostgreSQL refuses to run as root. A cluster already in DIR (a server
# stopped before) is started again as it is. Every wait is bounded.
#   tests/odbc/start-postgres.sh DIR
set -euo pipefail
dir=${1:?usage: start-postgres.sh DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] && command -v initdb >/dev/null; then bin=$(dirname "$(command -v initdb)"); fi
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "start-postgres.sh: PostgreSQL server binaries not found (postgresql)" >&2
  exit 3
fi
user=$(id -un)
mkdir -p "$dir"
run=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "start-postgres.sh: no postgres user" >&2; exit 3; }
  # The server's user must reach the folder through its (temp) parent.
  chmod 755 "$dir" "$(dirname "$dir")"
  chown postgres "$dir"
  run=(runuser -u postgres --)
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  timeout 60 "${run[@]}" "$bin/initdb" -D "$dir/data" -E LATIN1 --locale=C -A trust -U "$user" -N \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
fi
timeout 60 "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
  -o "-k $dir -c listen_addresses= -p 5432 -F -c shared_buffers=16MB" start >/dev/null \
  || { cat "$dir/server.log" >&2; exit 1; }
