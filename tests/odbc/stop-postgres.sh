#!/usr/bin/env bash
# Stops the server that start-postgres.sh started in DIR.
#   tests/odbc/stop-postgres.sh DIR
set -uo pipefail
dir=${1:?usage: stop-postgres.sh DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] && command -v pg_ctl >/dev/null; then bin=$(dirname "$(command -v pg_ctl)"); fi
[ -f "$dir/data/postmaster.pid" ] || exit 0
run=()
[ "$(id -u)" -eq 0 ] && run=(runuser -u postgres --)
timeout 60 "${run[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
