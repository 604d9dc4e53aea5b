#!/usr/bin/env bash
# Whole-command timing of merosync: a slow sync of an image with one database
# of 65,535 records and its .cdb, against copying both folders with cp -r,
# in the same run; and the sync's peak memory against the folders' size.
#   bench/sync-command.sh BUILD_DIR [RECORDS]
set -euo pipefail
build=$(cd "$1" && pwd)
records=${2:-65535}
work=$(mktemp -d "${TMPDIR:-/tmp}/mero-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MERO_REGISTRY="$work/registry"

mkdir -p "$work/base/image" "$work/base/user"
"$build/bench/make_bench_image" "$work/base/image" "$records"
# The first sync makes the .cdb and its .bak from the handheld.
"$build/merosync" sync --image "$work/base/image" --folder "$work/base/user" --user Bench \
  --type handheld-to-desktop >/dev/null

sync_run="rm -rf '$work/run' && cp -r '$work/base' '$work/run'"
hyperfine --warmup 2 --runs 10 --export-json "$work/times.json" \
  --prepare "$sync_run" \
  -n "merosync sync --type slow" \
  "'$build/merosync' sync --image '$work/run/image' --folder '$work/run/user' --type slow" \
  --prepare "rm -rf '$work/copy'" \
  -n "cp -r image user" \
  "mkdir '$work/copy' && cp -r '$work/base/image' '$work/base/user' '$work/copy/'"

rm -rf "$work/run" && cp -r "$work/base" "$work/run"
peak_kb=$(/usr/bin/time -f %M "$build/merosync" sync --image "$work/run/image" \
  --folder "$work/run/user" --type slow 2>&1 >/dev/null | tail -n 1)
size_kb=$(du -sk "$work/base/image" "$work/base/user" | awk '{s += $1} END {print s}')
python3 - "$work/times.json" "$peak_kb" "$size_kb" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
sync, copy = times["merosync sync --type slow"], times["cp -r image user"]
peak, size = int(sys.argv[2]), int(sys.argv[3])
print(f"slow sync {sync*1000:.1f} ms, cp -r {copy*1000:.1f} ms: {sync/copy:.1f} times the copy")
print(f"peak memory {peak} KiB, folders {size} KiB: {peak/size:.1f} times their size")
PY
