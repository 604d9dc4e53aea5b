#!/usr/bin/env bash
# Fails, naming each file, when a C or C++ file of the repository is not as
# clang-format (.clang-format) writes it. `scripts/check-format.sh --fix`
# rewrites them instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "check-format.sh: clang-format is missing" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over all of them; each place that differs is reported as
# "FILE:LINE:COLUMN: error: ...".
mapfile -t unformatted < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#unformatted[@]} -ne 0 ]; then
  printf 'not as clang-format writes it: %s\n' "${unformatted[@]}" >&2
  echo "check-format.sh: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files as clang-format writes them"
