#!/usr/bin/env bash
# Every speed figure of the .cdb formats and of the whole command, in one run:
# cdb_bench in the temporary folder (a save ends with the flush to disk),
# cdb_bench on tmpfs (the save's own work), then sync-command.sh.
#   bench/run-all.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run_cdb() {
  "$build/bench/cdb_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
    grep median
}
echo "== cdb_bench in ${TMPDIR:-/tmp}"
run_cdb
if [ -d /dev/shm ]; then
  echo "== cdb_bench in /dev/shm"
  TMPDIR=/dev/shm run_cdb
fi
echo "== merosync sync against cp -r"
bash "$here/sync-command.sh" "$build" | tail -n 2
