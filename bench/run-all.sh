#!/usr/bin/env bash
# Every speed figure of the .cdb formats, the ODBC mirror and the whole
# command, in one run, each as the ratio to its yardstick:
#   cdb_bench in the temporary folder (a save ends with the flush to disk),
#   odbc_bench's load against a plain SQLFetch loop (SQLite),
#   bench/sync-command.sh (merosync against cp -r, memory against data).
# With a second build folder (say the old main, built the same way) every
# figure is measured for both builds in the same run and printed side by side.
# The medians of several repetitions are taken; Google Benchmark interleaves
# the repetitions of its cases, so that a ratio's two sides see the same load
# of the machine.
#   bench/run-all.sh BUILD_DIR [BEFORE_BUILD_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/mero-run-all.XXXXXX")
trap 'rm -rf "$out"' EXIT
reps=${MERO_BENCH_REPETITIONS:-9}

builds=(after)
declare -A dir=([after]=$build)
if [ -n "$before" ]; then
  builds+=(before)
  dir[before]=$before
fi

gbench() {  # NAME BINARY FILTER
  "$2" --benchmark_filter="$3" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$1.json" --benchmark_out_format=json >/dev/null 2>&1 ||
    echo "run-all: $2 failed" >&2
}

for b in "${builds[@]}"; do
  echo "== cdb_bench ($b) in ${TMPDIR:-/tmp}" >&2
  gbench "cdb-$b" "${dir[$b]}/bench/cdb_bench" .
  echo "== odbc_bench ($b)" >&2
  gbench "odbc-$b" "${dir[$b]}/bench/odbc_bench" 'ConduitLoad|PlainFetch'
done
echo "== merosync sync against cp -r" >&2
bash "$here/sync-command.sh" "$build" "$before" >"$out/sync.txt"

python3 - "$out" "${builds[@]}" <<'PY'
import json, os, sys

out, builds = sys.argv[1], sys.argv[2:]

def medians(name):
    path = os.path.join(out, name + ".json")
    if not os.path.exists(path):
        return {}
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    found = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            unit = scale[b["time_unit"]]
            found[b["run_name"]] = (b["real_time"] * unit, b["cpu_time"] * unit)
    return found

sync = {}
for line in open(os.path.join(out, "sync.txt")):
    key, value = line.split()
    sync[key] = float(value)

cdb = {b: medians("cdb-" + b) for b in builds}
odbc = {b: medians("odbc-" + b) for b in builds}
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
print("The figures (medians; ms unless said):")
for b in builds:
    c, o = cdb[b], odbc[b]
    parts = [f"{k} {v[0]:.2f} (cpu {v[1]:.2f})" for k, v in sorted(c.items())]
    parts += [f"{k} {v[0]:.1f}" for k, v in sorted(o.items())]
    print(f"  {b}: " + ", ".join(parts))
print("  merosync: " + ", ".join(f"{k} {v:g}" for k, v in sorted(sync.items())))
PY
