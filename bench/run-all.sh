#!/usr/bin/env bash
# Every speed figure of the .cdb formats, the ODBC mirror and the whole
# command, in one run, each as the ratio to its yardstick:
#   cdb_bench in the temporary folder (a save ends with the flush to disk),
#   odbc_bench's load against a plain SQLFetch loop (SQLite),
#   bench/sync-command.sh (merosync against cp -r, memory against data).
# With a second build folder (say the old main, built the same way) every
# figure is measured for both builds in the same run and printed side by side.
# The benchmarks run in rounds, the builds taking turns and Google Benchmark
# interleaving the repetitions of its cases, and each figure is the fastest
# repetition: on a machine others share, the rest only add their load. The
# medians are printed beside.
#   bench/run-all.sh BUILD_DIR [BEFORE_BUILD_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/mero-run-all.XXXXXX")
trap 'rm -rf "$out"' EXIT
reps=${MERO_BENCH_REPETITIONS:-3}
rounds=${MERO_BENCH_ROUNDS:-3}

builds=(after)
declare -A dir=([after]=$build)
if [ -n "$before" ]; then
  builds+=(before)
  dir[before]=$before
fi

gbench() {  # NAME BINARY FILTER
  "$2" --benchmark_filter="$3" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/$1.json" --benchmark_out_format=json >/dev/null 2>&1 ||
    echo "run-all: $2 failed" >&2
}

for round in $(seq "$rounds"); do
  for b in "${builds[@]}"; do
    echo "== round $round: cdb_bench ($b) in ${TMPDIR:-/tmp}, odbc_bench ($b)" >&2
    gbench "cdb-$b-$round" "${dir[$b]}/bench/cdb_bench" .
    gbench "odbc-$b-$round" "${dir[$b]}/bench/odbc_bench" 'ConduitLoad|PlainFetch'
  done
done
echo "== merosync sync against cp -r" >&2
bash "$here/sync-command.sh" "$build" "$before" >"$out/sync.txt"

python3 - "$out" "${builds[@]}" <<'PY'
import json, os, sys

out, builds = sys.argv[1], sys.argv[2:]

import glob, statistics

# Per benchmark the fastest repetition of every round (real and CPU time, each
# its own fastest), and the medians.
def timings(name):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    runs = {}
    for path in glob.glob(os.path.join(out, name + "-*.json")):
        for b in json.load(open(path))["benchmarks"]:
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            unit = scale[b["time_unit"]]
            runs.setdefault(b["run_name"], []).append(
                (b["real_time"] * unit, b["cpu_time"] * unit))
    return {k: (min(r for r, _ in v), min(c for _, c in v),
                statistics.median(r for r, _ in v)) for k, v in runs.items()}

sync = {}
for line in open(os.path.join(out, "sync.txt")):
    key, value = line.split()
    sync[key] = float(value)

cdb = {b: timings("cdb-" + b) for b in builds}
odbc = {b: timings("odbc-" + b) for b in builds}
# The bare durable write is the machine's, not a build's: an older cdb_bench
# that lacks it is measured against the newer one's.
bare = cdb["after"].get("BM_BareDurableWrite", (None, None))[0]

def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b

def row(build):
    c, o = cdb[build], odbc[build]
    get = lambda d, k, i: d[k][i] if k in d else None
    scan = get(c, "BM_ScanLineEnds", 0)
    s = lambda k: sync.get(k)
    return [
        (ratio(get(c, "BM_Load", 0), scan), "%.1f"),
        (ratio(get(c, "BM_LoadIntoFreshMemory", 0), scan), "%.1f"),
        (ratio(get(c, "BM_Save", 1), scan), "%.1f"),
        (ratio(get(c, "BM_Save", 0), bare), "%.2f"),
        (ratio(get(c, "BM_EncodeDecode", 0), get(c, "BM_EncodeDecodeOneLayout", 0)), "%.2f"),
        (ratio(s("one-slow-ms-" + build), s("one-slow-ms-copy")), "%.1f"),
        (ratio(s("many-slow-ms-" + build), s("many-slow-ms-copy")), "%.1f"),
        (ratio(s("one-fast-ms-" + build), get(c, "BM_Load", 0)), "%.1f"),
        (ratio(s("one-slow-peak-kb-" + build), s("one-size-kb")), "%.2f"),
        (ratio(get(o, "ConduitLoad", 0), get(o, "PlainFetch", 0)), "%.3f"),
    ]

measures = [
    (".cdb load / buffered line scan, on disk", "<= 6"),
    ("load into fresh memory / scan", "<= 8"),
    ("save CPU / scan", "<= 6"),
    ("durable save wall / bare durable write", "<= 1.5"),
    ("record codec / one-layout yardstick", "<= 1.25"),
    ("merosync sync --type slow, 65,535 records / cp -r", "<= 5"),
    ("the same, 500 databases of 100 records / cp -r", "<= 5"),
    ("fast sync with nothing to do / one .cdb load", "<= 2"),
    ("peak memory / data size", "<= 2"),
    ("ODBC load / plain SQLFetch loop", "<= 1.05"),
]
rows = {b: row(b) for b in builds}
fmt = lambda v: "n/a" if v[0] is None else v[1] % v[0]
print("| measure | " + " | ".join(builds) + " | goal |")
print("|---|" + "---|" * len(builds) + "---|")
for i, (name, goal) in enumerate(measures):
    print(f"| {name} | " + " | ".join(fmt(rows[b][i]) for b in builds) + f" | {goal} |")

print()
print("The figures: fastest (CPU time fastest, median), ms unless said:")
for b in builds:
    c, o = cdb[b], odbc[b]
    parts = [f"{k} {v[0]:.2f} (cpu {v[1]:.2f}, median {v[2]:.2f})" for k, v in sorted(c.items())]
    parts += [f"{k} {v[0]:.1f} (median {v[2]:.1f})" for k, v in sorted(o.items())]
    print(f"  {b}: " + ", ".join(parts))
print("  merosync: " + ", ".join(f"{k} {v:g}" for k, v in sorted(sync.items())))
PY
