#!/usr/bin/env bash
# Scenario tests of the Windows DLL under Wine, through WinSyncHost: a
# database mirrored into a SQLite table through Wine's 32-bit odbc32 with an
# ODBC configuration of the Windows side's own, and user folders whose names
# the ANSI code page can or cannot spell. Each run is bounded in time, with
# the smoke test's retry. Builds nothing.
#
# Usage: tests/wine/run-scenarios.sh BUILD_DIR   (made by scripts/build-win32.sh)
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
. "$here/wine-env.sh"
need_tools wine wineboot wineserver winepath sqlite3

for file in MEROcn20.dll SYNC20.dll HSLOG20.dll WinSyncHost.exe; do
  if [ ! -f "$bin/$file" ]; then
    echo "$0: $bin/$file is missing; run scripts/build-win32.sh $1 first" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mero-wine-scenarios.XXXXXX")
export DISPLAY=
unset WAYLAND_DISPLAY
trap wine_cleanup EXIT
wine_prefix_create null
mkdir -p "$work/run"
cp "$bin/MEROcn20.dll" "$bin/SYNC20.dll" "$bin/HSLOG20.dll" "$bin/WinSyncHost.exe" "$work/run/"

# The Windows form of a Linux folder, with its separator at the end.
windows_folder() { printf '%s\\' "$(winepath -w "$1" 2>/dev/null | tr -d '\r')"; }
work_windows=$(windows_folder "$work")

# A CR LF text file from lines.
crlf_file() {
  local file=$1
  shift
  printf '%s\r\n' "$@" >"$file"
}

# The host's report without its load lines, the work folder written as WORK\.
report() {
  grep -a -v -e '^load|' -e '^export|' "$1" | sed "s/$(printf '%s' "$work_windows" |
    sed 's/[\\.*^$/[]/\\&/g')/WORK\\\\/g"
}

# ---- A mirrored database: a .cdi naming the data source is installed by a
# slow sync, and the fast sync after it writes the table.

prices_cdi() {
  crlf_file "$1/Prices.cdi" '#CDBID: MERO' '#MAJREV: 2' '#MINREV: 0' '#FLDCNT: 2' '#RECCNT: 2' \
    '#SYNCMODE: MERGE' '#DSN: MeroSqlite' '#FLDNUM:1 TYPE:S SIZE:0' '#FLDNUM:2 TYPE:N SIZE:0' \
    '0x00000000,0x0008,"Pencils",0.45' '0x00000000,0x0008,"Caf'$'\xe9'' au lait, 2",3.25'
}
reset_mirror() {
  rm -rf "$work/mirror" && mkdir -p "$work/mirror" && prices_cdi "$work/mirror"
}

if wine_odbc_setup "$work/odbc" "$work/mirror/prices.sqlite"; then
  check "the Windows side's ODBC configuration names the 32-bit SQLite3 driver" \
    "Driver=/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so" \
    "$(grep '^Driver=/' "$work/odbc/odbcinst.ini")"
  reset_mirror
  wine_run_bounded 120 "$work/mirror.txt" reset_mirror WinSyncHost.exe \
    "$(windows_folder "$work/mirror")" slow fast
  check "mirror: host ran to the end" "0 done" "$run_status $(tail -n 1 "$work/mirror.txt")"
  report "$work/mirror.txt" | grep -a -e '^sync|' -e '^log|' >"$work/mirror-log.txt"
  cat >"$work/mirror-log-expected.txt" <<'LOG'
sync|1|slow|0
log|19|
log|-1|    Transfering Database Initailization CDI File:  Prices.cdi
log|20|MERO
sync|2|fast|0
log|19|
log|-1|    Synchronizing Database File:  Prices
log|20|MERO
LOG
  check_same "mirror: HotSync log of the install and the mirroring sync" \
    "$work/mirror-log-expected.txt" "$work/mirror-log.txt"
  {
    sqlite3 "$work/mirror/prices.sqlite" '.schema Prices'
    sqlite3 -separator '|' "$work/mirror/prices.sqlite" 'select * from Prices order by REC_ID'
  } >"$work/table.txt" 2>&1
  {
    echo 'CREATE TABLE Prices (REC_ID integer, REC_STATUS smallint, FLD_1_S text,FLD_2_N double);'
    echo '10489857|0|Pencils|0.45'
    printf '10489858|0|Caf\xe9 au lait, 2|3.25\n'
  } >"$work/table-expected.txt"
  check_same "mirror: the table, read back with sqlite3" "$work/table-expected.txt" \
    "$work/table.txt"
  # The conduit's lock file stays: it is never removed.
  check "mirror: the .cdi is gone and no .cdb was written" "MEROcn20.lock prices.sqlite" \
    "$(ls "$work/mirror" | tr '\n' ' ' | sed 's/ $//')"
else
  fail "the 32-bit SQLite3 ODBC driver is installed (libsqliteodbc:i386)"
  sed 's/^/  /' "$work/odbc-setup.log"
fi

# ---- User folders. The host has each folder as the ANSI code page spells
# it: a letter the page has passes as it is, one it lacks becomes "?", and a
# macron A becomes a plain A, the name of another folder or of none. The
# conduit must then refuse, touching neither the folder nor the handheld.

contacts_cdi() {
  crlf_file "$1/Contacts.cdi" '#CDBID: MERO' '#MAJREV: 2' '#MINREV: 0' '#FLDCNT: 1' '#RECCNT: 1' \
    '#SYNCMODE: MERGE' '#FLDNUM:1 TYPE:S SIZE:0' '0x00000000,0x0008,"Visit"'
}

# folder_case LABEL FOLDER_NAME EXPECTED_REPORT
folder_case() {
  local label=$1 folder="$work/$2"
  reset_folder() {
    rm -rf "$folder" && mkdir -p "$folder" && contacts_cdi "$folder"
    wine reg delete 'HKCU\Software\Orvane' /f >/dev/null 2>&1 || true
    wineserver -w
  }
  reset_folder
  wine_run_bounded 120 "$work/folder.txt" reset_folder WinSyncHost.exe \
    "$(windows_folder "$folder")" slow
  printf '%s\n' "$3" >"$work/folder-expected.txt"
  report "$work/folder.txt" >"$work/folder-report.txt"
  check_same "user folder $label: what the conduit did" "$work/folder-expected.txt" \
    "$work/folder-report.txt"
}

folder_case "in the code page (Caf\\xe9)" 'Café' 'folder|WORK\Caf'$'\xe9''\
sync|1|slow|0
log|19|
log|-1|    Transfering Database Initailization CDI File:  Contacts.cdi
log|20|MERO
db|Contacts|1 records
record|Contacts|0xA01001|0x00|566973697400
done'

folder_case "with letters the code page lacks" 'Жук' 'folder|WORK\???\
sync|1|slow|4101
log|19|
log|22|    The user folder'"'"'s name has characters outside the ANSI code page:
log|-1|    WORK\???\
log|21|MERO
done'
check "user folder outside the code page: its .cdi left in place, nothing recorded" \
  "Contacts.cdi absent" \
  "$(ls "$work/Жук") $(wine reg query 'HKCU\Software\Orvane\MEROwin' >/dev/null 2>&1 &&
    echo present || echo absent)"

folder_case "with a look-alike spelling" 'Ādam' 'folder|WORK\Adam\
sync|1|slow|4101
log|19|
log|22|    The user folder does not exist:
log|-1|    WORK\Adam\
log|21|MERO
done'
check "user folder with a look-alike spelling: no folder made under it" "Contacts.cdi no" \
  "$(ls "$work/Ādam") $([ -e "$work/Adam" ] && echo yes || echo no)"

finish
