#!/bin/sh
# Builds the fuzz targets with clang into BUILD_DIR and runs each for SECONDS
# on a copy of its seed corpus, from a fixed random seed (MERO_FUZZ_SEED, 1 by
# default) so that a run can be repeated. Crashes are left in BUILD_DIR as crash-* files.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j8 >/dev/null
status=0
# The parsers of outside bytes: .cdb files, handheld records, header blocks,
# dropped-in file names, the registry file and Palm database files.
for target in cdb record header names registry pdb; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp "$here/corpus/$target/"* "$corpus/" 2>/dev/null || true
  echo "== ${target}_fuzz for $seconds s"
  (cd "$build" && "./${target}_fuzz" -seed="${MERO_FUZZ_SEED:-1}" -max_total_time="$seconds" -max_len=131072 "corpus-$target") ||
    status=1
done
exit $status
