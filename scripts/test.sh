#!/usr/bin/env bash
# Checks the code's format, builds the conduit for Linux and for Windows and
# runs every test: the native
# unit and scenario tests under ctest, the Windows build under Wine, the native
# tests again under the sanitizers, and the fuzz targets.
#   scripts/test.sh            (build folders under ./build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MERO_BUILD_DIR:-$root/build}
jobs=$(nproc)

"$root/scripts/install-deps.sh" all
"$root/scripts/make-test-locale.sh"
# Every C and C++ file as clang-format writes it.
"$root/scripts/check-format.sh"

cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build/native" -j"$jobs"
ctest --test-dir "$build/native" --output-on-failure -j"$jobs"

"$root/scripts/build-win32.sh" "$build/win32"
"$root/tests/wine/run-smoke.sh" "$build/win32"
"$root/tests/wine/run-scenarios.sh" "$build/win32"
"$root/tests/wine/run-dialog.sh" "$build/win32"
# Every scenario through merosync here and merosync.exe under Wine: the same bytes.
"$root/tests/wine/run-parity.sh" "$build/native" "$build/win32"

# The native tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; a report of either, a leak included, fails.
"$root/scripts/test-sanitized.sh" "$build/sanitize"

# A short run of every fuzz target over its seed corpus; a crash fails the run.
"$root/fuzz/run-fuzzers.sh" "$build/fuzz" "${MERO_FUZZ_SECONDS:-15}"
