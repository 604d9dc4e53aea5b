#!/bin/sh
# Configures and builds the 32-bit Windows side (mingw-w64 i686) into BUILD_DIR:
# MEROcn20.dll, the stand-in SYNC20.dll and HSLOG20.dll, the Wine test hosts
# and the platform tests, all in BUILD_DIR/bin. A Release build, so that the
# tests run the DLL as it ships (stripped); -DCMAKE_BUILD_TYPE=RelWithDebInfo
# among the extra arguments keeps its debug information.
# Usage: scripts/build-win32.sh BUILD_DIR [extra cmake configure arguments]
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [cmake arguments]" >&2
  exit 2
fi
build_dir=$1
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-dlltool cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool not found (Debian: g++-mingw-w64-i686-posix, cmake)" >&2
    exit 1
  fi
done

cmake -S "$source_dir" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 4)"
