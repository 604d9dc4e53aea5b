#!/usr/bin/env bash
# Builds the Linux conduit and host, then runs the demo: a small handheld image
# and user folder, two synchronizations, and what changed.
#   scripts/demo.sh [FOLDER]
# FOLDER must be missing or empty (the demo never writes into a folder that
# holds anything); without it the demo makes a new folder under the temp folder.
# Installs only what the demo needs (scripts/install-deps.sh demo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A build folder of its own, configured without tests and benchmarks: the
# test build's settings stay as scripts/test.sh makes them.
build=${MERO_BUILD_DIR:-$root/build}/demo
if [ $# -gt 0 ] && [ -e "$1" ] && { [ ! -d "$1" ] || [ -n "$(ls -A "$1")" ]; }; then
  echo "demo.sh: $1 is not an empty folder: the demo makes its files in a new or empty one" >&2
  exit 2
fi
"$root/scripts/install-deps.sh" demo
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERO_BUILD_TESTS=OFF -DMERO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target merosync MEROcn20 >/dev/null
echo "merosync built in $build/merosync"
exec "$build/merosync" demo "$@"
