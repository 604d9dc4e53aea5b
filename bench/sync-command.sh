#!/usr/bin/env bash
# Whole-command timing of merosync against copying the folders with cp -r, in
# one run:
#   - a slow sync of an image with one database of 65,535 records and its .cdb;
#   - the same with 500 databases of 100 records each;
#   - a fast sync with nothing to do, of the one database;
#   - the slow sync's peak memory against the folders' size.
# With a second build folder (an older build, say) every merosync case runs
# for both builds side by side; the fixtures are made by the first build's
# tools. Each case is timed in several rounds of a few runs, the builds
# taking turns, and the fastest run is kept: on a shared machine the others
# only add the load of whatever else runs. Prints one "name value" line per
# figure (milliseconds, KiB), for bench/run-all.sh, after hyperfine's own
# report on stderr.
#   bench/sync-command.sh BUILD_DIR [BEFORE_BUILD_DIR [RECORDS]]
set -euo pipefail
build=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
records=${3:-65535}
work=$(mktemp -d "${TMPDIR:-/tmp}/mero-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export MERO_REGISTRY="$work/registry"
runs=${MERO_BENCH_RUNS:-4}
rounds=${MERO_BENCH_ROUNDS:-3}

builds=(after)
declare -A dir=([after]=$build)
if [ -n "$before" ]; then
  builds+=(before)
  dir[before]=$before
fi

# base/NAME: an image and a user folder synchronized once, so that the .cdb
# files and their .bak exist and both sides agree.
make_base() {
  local name=$1 count=$2 databases=$3
  mkdir -p "$work/$name/image" "$work/$name/user"
  "$build/bench/make_bench_image" "$work/$name/image" "$count" "$databases"
  "$build/merosync" sync --image "$work/$name/image" --folder "$work/$name/user" --user Bench \
    --type handheld-to-desktop >/dev/null
}
make_base one "$records" 1
make_base many 100 500

# Times `merosync sync --type TYPE` on a fresh copy of base/NAME for every
# build, and cp -r of the same folders, in hyperfine runs of a few rounds.
# The copy is flushed to the disk before each run, as a user folder is that
# has not just been written.
time_case() {
  local name=$1 type=$2 copy=$3 round
  for round in $(seq "$rounds"); do
    local args=(--warmup 1 --runs "$runs" --export-json "$work/$name-$type-$round.json")
    for b in "${builds[@]}"; do
      args+=(--prepare "rm -rf '$work/run' && cp -r '$work/$name' '$work/run' && sync '$work/run'/*/*"
        -n "$b" "'${dir[$b]}/merosync' sync --image '$work/run/image' --folder '$work/run/user' --type $type")
    done
    if [ "$copy" = copy ]; then
      args+=(--prepare "rm -rf '$work/copy'" -n copy
        "mkdir '$work/copy' && cp -r '$work/$name/image' '$work/$name/user' '$work/copy/'")
    fi
    hyperfine "${args[@]}" >&2
  done
  python3 - "$name-$type" "$work/$name-$type"-*.json <<'PY'
import collections, json, statistics, sys
times = collections.defaultdict(list)
for path in sys.argv[2:]:
    for r in json.load(open(path))["results"]:
        times[r["command"]] += r["times"]
for command, t in times.items():
    print(f"{sys.argv[1]}-ms-{command} {min(t) * 1000:.2f}")
    print(f"{sys.argv[1]}-median-ms-{command} {statistics.median(t) * 1000:.2f}")
PY
}
time_case one slow copy
time_case many slow copy
time_case one fast nocopy

for b in "${builds[@]}"; do
  rm -rf "$work/run" && cp -r "$work/one" "$work/run"
  peak_kb=$(/usr/bin/time -f %M "${dir[$b]}/merosync" sync --image "$work/run/image" \
    --folder "$work/run/user" --type slow 2>&1 >/dev/null | tail -n 1)
  echo "one-slow-peak-kb-$b $peak_kb"
done
echo "one-size-kb $(du -sk "$work/one/image" "$work/one/user" | awk '{s += $1} END {print s}')"
