#!/usr/bin/env bash
# The Windows smoke test. Given a build folder made by scripts/build-win32.sh,
# it checks the conduit DLL's imports and exports, then runs the smoke host and
# the platform tests under Wine in a temporary WINEPREFIX, without a display,
# and compares what they report. Builds nothing.
#
# Usage: tests/wine/run-smoke.sh BUILD_DIR
# Exit status: 0 when every check passed, 1 when one failed, 2 for bad usage or
# missing tools.
set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no build folder $1" >&2; exit 2; }
bin="$build_dir/bin"
here=$(cd "$(dirname "$0")" && pwd)
objdump=i686-w64-mingw32-objdump
. "$here/wine-env.sh"
need_tools wine wineboot wineserver winepath "$objdump"

work=$(mktemp -d "${TMPDIR:-/tmp}/mero-wine-smoke.XXXXXX")
export DISPLAY=
unset WAYLAND_DISPLAY
trap wine_cleanup EXIT

for file in MEROcn20.dll SYNC20.dll HSLOG20.dll WinSmokeHost.exe platform_win32_tests.exe; do
  if [ ! -f "$bin/$file" ]; then
    echo "$0: $bin/$file is missing; run scripts/build-win32.sh $1 first" >&2
    exit 2
  fi
done

# ---- What the conduit exports and imports, from its PE headers.

"$objdump" -p "$bin/MEROcn20.dll" >"$work/headers.txt"

# "ORDINAL NAME" per export: the table gives each name's ordinal less the base.
base=$(sed -n 's/^Export Address Table -- Ordinal Base //p' "$work/headers.txt")
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/headers.txt" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] /\1 /p' |
  awk -v base="${base:-0}" '{ print $1 + base, $2 }' | sort -n >"$work/exports.txt"
printf '%s\n' "1 CfgConduit" "2 ConfigureConduit" "3 GetConduitInfo" "4 GetConduitName" \
  "5 GetConduitVersion" "6 OpenConduit" >"$work/exports-expected.txt"
check_same "exports exactly the six undecorated entry points, at their pinned ordinals" \
  "$work/exports-expected.txt" "$work/exports.txt"

# The DLL as shipped (a Release build) carries no symbols or debug sections.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null)
if [ "$build_type" = Release ] || [ "$build_type" = MinSizeRel ]; then
  "$objdump" -h "$bin/MEROcn20.dll" >"$work/sections.txt"
  check "$build_type DLL stripped: symbols stripped, no debug sections" "1 0" \
    "$(grep -c -x -F "$(printf '\tsymbols stripped')" "$work/headers.txt") \
$(grep -c -F ' .debug' "$work/sections.txt")"
fi

# One line per imported function: "DLL ordinal N" or "DLL name NAME".
awk '
  /^\tDLL Name: / { dll = $3; next }
  /^$/ { dll = "" }
  dll != "" && /^\t[0-9a-f]+\t/ {
    # An import by ordinal has the top bit of its 32-bit thunk set.
    if (length($1) == 8 && index("89abcdef", substr($1, 1, 1)) > 0) print dll " ordinal " $2
    else print dll " name " $3
  }' "$work/headers.txt" >"$work/imports.txt"

grep '^SYNC20.dll ' "$work/imports.txt" | sort -t' ' -k2,2 -k3,3n >"$work/sync-imports.txt"
{
  for ordinal in 22 23 26 27 28 29 30 31 32 33 36 37 38 39 40 41; do
    echo "SYNC20.dll ordinal $ordinal"
  done
  echo "SYNC20.dll name SyncGetDBRecordCount"
  echo "SYNC20.dll name SyncReadPositionXMap"
} | sort -t' ' -k2,2 -k3,3n >"$work/sync-expected.txt"
check_same "imports SYNC20.dll by ordinal, two functions by name" \
  "$work/sync-expected.txt" "$work/sync-imports.txt"

check "imports HSLOG20.dll add-entry by ordinal 52 only" "HSLOG20.dll ordinal 52" \
  "$(grep '^HSLOG20.dll ' "$work/imports.txt" | tr '\n' ' ' | sed 's/ $//')"

others=$(sed -n 's/^\tDLL Name: //p' "$work/headers.txt" |
  grep -v -i -x -e KERNEL32.dll -e USER32.dll -e ADVAPI32.dll -e msvcrt.dll -e odbc32.dll \
    -e SYNC20.dll -e HSLOG20.dll | tr '\n' ' ' | sed 's/ $//')
check "needs only system DLLs, SYNC20.dll and HSLOG20.dll" "" "$others"

# ---- A Wine prefix of our own, with the display-less window driver so that
# dialogs can be created.

wine_prefix_create null

mkdir -p "$work/run" "$work/user"
cp "$bin/MEROcn20.dll" "$bin/SYNC20.dll" "$bin/HSLOG20.dll" "$bin/WinSmokeHost.exe" \
  "$bin/platform_win32_tests.exe" "$work/run/"
user_folder="$(winepath -w "$work/user" 2>/dev/null | tr -d '\r')\\"

# ---- The smoke host.

# A try cut short may have left files and registry values behind.
reset_smoke() {
  rm -rf "$work/user" && mkdir -p "$work/user"
  wine reg delete 'HKCU\Software\Orvane' /f >/dev/null 2>&1 || true
  wineserver -w
}
wine_run_bounded 120 "$work/host.txt" reset_smoke WinSmokeHost.exe "$user_folder"
host_status=$run_status
mv "$work/host.txt.stderr" "$work/host-stderr.txt"
check "smoke host ran to the end" "0 done" "$host_status $(tail -n 1 "$work/host.txt")"

# expect LINE: the host printed exactly this line.
expect() {
  if grep -F -x -q -- "$1" "$work/host.txt"; then
    pass "$1"
  else
    fail "$1"
    local key=${1%%|*}
    printf '  host printed: %s\n' "$(grep -F -- "$key|" "$work/host.txt" | head -n 3 | tr '\n' ' ')"
  fi
}

expect "load|MEROcn20.dll|loaded"
for name in OpenConduit GetConduitName GetConduitVersion GetConduitInfo ConfigureConduit \
  CfgConduit; do
  expect "export|$name|found"
done
expect "GetConduitName|0|MERO"
expect "GetConduitName(3)|0|ME"
expect "GetConduitVersion|0x101"
expect "GetConduitInfo(0)|0|MERO"
expect "GetConduitInfo(1)|0|0x500"
expect "GetConduitInfo(2)|0|0x0"
expect "GetConduitInfo(7)|4208"
expect "version-resource|1.1.0.0"
# Slow (1) shows as choice 0; the user picks "Handheld overwrites Desktop" (2)
# and "Set as default" (kind 1).
expect "ConfigureConduit dialog|MERO|choice 0"
expect "ConfigureConduit|0|action 2|kind 1"
# Desktop overwrites handheld (3) shows as choice 1; cancelled, nothing written.
expect "CfgConduit dialog|MERO|choice 1"
expect "CfgConduit|-1|action 77|kind 77"
expect "fill|MeroOrders record|0"
expect "fill|MeroOrders|0"
expect "fill|MemoDB|0"
expect "OpenConduit(null)|-1|entries 0"
expect "registry|before|2"
expect "OpenConduit|$(cat "$here/expected-status.txt")"
expect "props|currentRemoteName|restored"
expect "handheld|registrations|0"
expect "handheld|open databases|0"

grep '^log|' "$work/host.txt" >"$work/log.txt"
check_same "HotSync log entries" "$here/expected-log.txt" "$work/log.txt"

# The synchronized database reached the user folder, and its backup.
check_same "MeroOrders.cdb written by the conduit" "$here/expected-MeroOrders.cdb" \
  "$work/user/MeroOrders.cdb"
check_same "MeroOrders.bak copied from it" "$here/expected-MeroOrders.cdb" \
  "$work/user/MeroOrders.bak"

user="Smoke User"
# REG_SZ (1), stored with its NUL.
expect "registry|LastHotSyncUser|0|1|$((${#user} + 1))|$user"
expect "registry|UserList|0|1|$((${#user_folder} + 1))|$user_folder"

# The same two values seen from outside the conduit's process.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $2    REG_SZ    //p"
}
check "wine reg query LastHotSyncUser" "$user" \
  "$(reg_value 'HKCU\Software\Orvane\MEROwin' LastHotSyncUser)"
check "wine reg query UserList\\$user" "$user_folder" \
  "$(reg_value 'HKCU\Software\Orvane\MEROwin\UserList' "$user")"

if [ -s "$work/host-stderr.txt" ]; then
  echo "smoke host stderr:"
  sed 's/^/  /' "$work/host-stderr.txt"
fi

# ---- The platform layer's own tests: registry, files, resources, dialog.

wine_run_bounded 300 "$work/unit.txt" : platform_win32_tests.exe --gtest_brief=1
unit_status=$run_status
cat "$work/unit.txt.stderr" >>"$work/unit.txt"
if [ "$unit_status" = 0 ]; then
  pass "platform tests under Wine: $(grep -F '[  PASSED  ]' "$work/unit.txt")"
else
  fail "platform tests under Wine (exit status $unit_status)"
  sed 's/^/  /' "$work/unit.txt"
fi

finish
