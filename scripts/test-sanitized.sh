#!/usr/bin/env bash
# Builds the Linux conduit, its host and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into BUILD_DIR and runs every native test once
# under them. Any error report fails a test, a leak included; the only leaks
# let pass are those tests/sanitize/lsan-suppressions.txt names, inside
# third-party libraries, and a canary that leaks on purpose in our code must
# still be reported.
#   scripts/test-sanitized.sh BUILD_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
jobs=$(nproc)

# -O1 and line tables only: the instrumented code stays quick to build and
# to run, and every report still names file and line.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DMERO_SANITIZE=ON -DMERO_WARNINGS_AS_ERRORS=OFF -DMERO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitize/lsan-suppressions.txt

if "$build/sanitizer_canary" 2>"$build/canary.txt" ||
  ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$build/canary.txt"; then
  echo "$0: the canary's leak was not reported: the suppressions hide our own leaks" >&2
  cat "$build/canary.txt" >&2
  exit 1
fi
echo "the canary's leak is reported"

ctest --test-dir "$build" --output-on-failure -j"$jobs"
