#!/usr/bin/env bash
# Builds the Linux conduit and host, then runs the demo: a small handheld image
# and user folder, two synchronizations, and what changed.
#   scripts/demo.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MERO_BUILD_DIR:-$root/build}/native
"$root/scripts/install-deps.sh" native
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target merosync MEROcn20 >/dev/null
exec "$build/merosync" demo "$@"
