#!/usr/bin/env bash
# The two builds give the same bytes. Every scenario of the table at the end
# runs twice on identical inputs: through the Linux merosync and conduit, and
# through merosync.exe with MEROcn20.dll (and our SYNC20.dll and HSLOG20.dll)
# under Wine. Every sync has an explicit sync type, a clock frozen by
# libfaketime at the same instant on both sides (TZ=UTC), and the registry of
# its own side. After each sync (or status, dry run, restore) both exit
# statuses, both standard outputs and every file of the image and the user
# folder must be the same (the file names too, the last generation's folders
# named by their part, not their random token): the log and the output with
# the image and the user folder written as IMAGE and USER/ and the system's
# texts for a full disk as one, a SQLite database as its `sqlite3 .dump`,
# every other file byte for byte. A difference shows the first differing
# bytes of the first file that differs.
#
# Usage: tests/wine/run-parity.sh NATIVE_BUILD WIN32_BUILD
#   NATIVE_BUILD  the Linux build (merosync, its conduit, parity_handheld)
#   WIN32_BUILD   the Windows build scripts/build-win32.sh made
# MERO_PARITY_ONLY=TEXT runs only the scenarios whose name holds TEXT;
# MERO_PARITY_KEEP=1 keeps the work folder (the last scenario's sides).
# Exit status: 0 when every check passed, 1 when one failed, 2 for bad usage or
# missing tools.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 NATIVE_BUILD WIN32_BUILD" >&2
  exit 2
fi
native=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no build folder $1" >&2; exit 2; }
win32=$(cd "$2" 2>/dev/null && pwd) || { echo "$0: no build folder $2" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/wine-env.sh"
. "$here/parity-env.sh"
need_tools wine wineboot wineserver sqlite3 clang perl mountpoint

for file in "$native/merosync" "$native/parity_handheld" "$win32/bin/merosync.exe" \
  "$win32/bin/MEROcn20.dll" "$win32/bin/SYNC20.dll" "$win32/bin/HSLOG20.dll"; do
  if [ ! -f "$file" ]; then
    echo "$0: $file is missing; build both sides first (scripts/test.sh does)" >&2
    exit 2
  fi
done
native_triplet=$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH)
libfaketime_native=/usr/lib/$native_triplet/faketime/libfaketime.so.1
libfaketime32=/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1
for library in "$libfaketime_native" "$libfaketime32"; do
  if [ ! -f "$library" ]; then
    echo "$0: $library is missing (Debian: libfaketime, libfaketime:i386)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mero-parity.XXXXXX")
export DISPLAY=
unset WAYLAND_DISPLAY
parity_cleanup() {
  unmount_small_disks
  if [ "${MERO_PARITY_KEEP:-}" = 1 ]; then
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
    echo "kept: $work"
  else
    wine_cleanup
  fi
}
trap parity_cleanup EXIT

# ---- The two sides.

export TZ=UTC
clock='2024-03-01 12:00:00'
desktop_id=5EED1234
sides=(linux windows)
declare -A side_env=([linux]="" [windows]="")

# The user folder as each host hands it to the conduit (with its separator),
# and the image as each is given it.
declare -A user_folder=([linux]="$work/linux/user/" [windows]="$(windows_path "$work/windows/user")\\")
declare -A image_folder=([linux]="$work/linux/image" [windows]="$(windows_path "$work/windows/image")")

# The Linux side: a registry file of its own.
printf '[Software\\MERO\\merosync]\n"DesktopID"=dword:%s\n' "$desktop_id" >"$work/linux-registry"

# The Windows side: its own prefix and registry, a persistent Wine server (so
# that each run starts at once) whose services started with no pipe to hold.
# libfaketime is preloaded into the 32-bit Wine only, with the adapter that
# gives it Wine's 64-bit-time clock calls; the real monotonic clock keeps
# Wine's waits going.
wine_prefix_create null
mkdir -p "$work/run"
cp "$win32/bin/merosync.exe" "$win32/bin/MEROcn20.dll" "$win32/bin/SYNC20.dll" \
  "$win32/bin/HSLOG20.dll" "$work/run/"
if ! clang --target=i386-linux-gnu -ffreestanding -nostdlib -fPIC -shared -O2 \
  "$here/faketime-time64.c" -o "$work/faketime-time64.so" 2>"$work/clang.log"; then
  echo "$0: cannot build the 32-bit faketime adapter:" >&2
  cat "$work/clang.log" >&2
  exit 2
fi
cat >"$work/frozen-wine" <<EOF
#!/bin/sh
exec env LD_PRELOAD="$work/faketime-time64.so $libfaketime32" FAKETIME="$clock" \\
  FAKETIME_DONT_FAKE_MONOTONIC=1 /usr/lib/wine/wine "\$@"
EOF
chmod +x "$work/frozen-wine"

start_wine_server
timeout 120 wine reg add 'HKCU\Software\MERO\merosync' /v DesktopID /t REG_DWORD \
  /d "0x$desktop_id" /f >"$work/reg.log" 2>&1 </dev/null

# The ODBC configuration of each side, naming its own SQLite3 driver.
MERO_ODBC_TRIPLET= "$root/scripts/odbc-setup.sh" "$work/odbc-linux" \
  --sqlite "$work/linux/user/Prices.sqlite" >"$work/odbc-linux.log" 2>&1
odbc_linux=$?
wine_odbc_setup "$work/odbc-windows" "$work/windows/user/Prices.sqlite"
odbc_windows=$?
unset ODBCSYSINI ODBCINI
check "each side's ODBC configuration names the SQLite3 driver of its own architecture" \
  "Driver=/usr/lib/$native_triplet/odbc/libsqlite3odbc.so Driver=/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so" \
  "$(grep -h '^Driver=/.*/libsqlite3odbc.so$' "$work/odbc-linux/odbcinst.ini" \
    "$work/odbc-windows/odbcinst.ini" 2>/dev/null |
    tr '\n' ' ' | sed 's/ $//')"

# ---- Inputs.

handheld_user() { printf 'name=Pat Doe\nuserId=4711\nlastDesktopId=0x00000000\n' >"$work/$1/image/user.txt"; }

# Orders: a text, a price, two sizes and three code bytes; texts with bytes of
# Windows-1252 past ASCII.
orders_header() {
  printf '%s\r\n' '#CDBID: MERO' '#MAJREV: 2' '#MINREV: 0' '#FLDCNT: 4' "#RECCNT: $1" \
    '#SYNCMODE: MERGE' '#FLDNUM:1 TYPE:S SIZE:0' '#FLDNUM:2 TYPE:N SIZE:0' \
    '#FLDNUM:3 TYPE:NA SIZE:2' '#FLDNUM:4 TYPE:BA SIZE:3'
}
installs() {
  handheld_user "$1"
  {
    orders_header 3
    printf '%s\r\n' '0x00000000,0x0008,"Pencils",0.45,10,2.5,0A0B0C' \
      '0x00000000,0x0008,"Caf'$'\xe9'' au lait, 2",3.25,1,0.125,FF0001' \
      '0x00000000,0x0008,"Cr'$'\xe8''me br'$'\xfb''l'$'\xe9''e '$'\x80''5",5,0,0,000000'
  } >"$work/$1/user/Orders.cdi"
  printf 'MERO tool\x00\x01\x02\xff' >"$work/$1/user/Tool.csm"
}

# The handheld user and the desktop user both change Orders: the same record
# on both (a conflict), one changed here and deleted there, one only here or
# there, one new on each.
handheld_changes() {
  orders_header 3
  printf '%s\r\n' '0x00A01001,0x0004,"Pencils, '$'\xbd'' dozen",0.5,12,2.5,0A0B0C' \
    '0x00A01002,0x0002,"",0,0,0,000000' \
    '0x00000000,0x0008,"Gr'$'\xfc''ner Tee",2,1,0,ABCDEF'
}
edit_handheld() {
  handheld_changes >"$work/$1/changes.cdb"
  "$native/parity_handheld" edit "$work/$1/image/Orders.pdb" "$work/$1/changes.cdb"
}
# cdb_edit FILE PERL: the Perl substitution on every line of FILE, and
# #RECCNT set to the record lines it then has.
cdb_edit() {
  perl -i -pe "$2" "$1" &&
    perl -i -0pe 's/^#RECCNT: \d+/"#RECCNT: " . (() = m{^0x}mg)/me' "$1"
}
edit_desktop() {
  cdb_edit "$work/$1/user/Orders.cdb" '
    s/^0x00A01001,0x0000,"Pencils"/0x00A01001,0x0004,"Pencils (blue)"/;
    s/^0x00A01002,0x0000,"Caf/0x00A01002,0x0004,"Grand caf/;
    s/^(0x00A01003),0x0000,([^\r]*)/$1,0x0004,$2/ and $_ .= qq{0x00000000,0x0008,"Desk pad",7.75,1,1,010203\r\n};'
}
edit_both() { edit_handheld "$1" && edit_desktop "$1"; }

# A .cdi with a record line the reader cannot take (no ID and status), and a
# good one beside it.
broken_cdi() {
  installs "$1"
  { orders_header 2; printf '%s\r\n' '0x00000000,0x0008,"Fine",1,2,3,010203' \
      '"Broken",1,2,3,010203'; } >"$work/$1/user/Broken.cdi"
}

# Both sides change one record to texts with every kind of byte past ASCII:
# letters, the euro sign, the five bytes Windows-1252 leaves unassigned, a
# no-break space.
high_bytes=$'\x80\x81\x8d\x8f\x90\x9d\xa0\xbd\xe9\xff'
eight_bit_dump=$'log:Handheld \x80.....\xa0\xbd\xe9\xff'
eight_bit_edits() {
  { orders_header 1; printf '%s\r\n' "0x00A01003,0x0004,\"Handheld $high_bytes\",5,0,0,000000"; } \
    >"$work/$1/changes.cdb"
  "$native/parity_handheld" edit "$work/$1/image/Orders.pdb" "$work/$1/changes.cdb" &&
    cdb_edit "$work/$1/user/Orders.cdb" 's/^(0x00A01003),0x0000,"[^"]*"/$1,0x0004,"Desktop '"$high_bytes"'"/'
}

comma_locale() {
  installs "$1"
  side_env[$1]="LC_ALL=de_DE.UTF-8"
}

# Prices lives in a table of the SQLite database of its side's own ODBC
# configuration.
mirrored() {
  [ "$odbc_linux" = 0 ] && [ "$odbc_windows" = 0 ] || return 1
  handheld_user "$1"
  crlf "$work/$1/user/Prices.cdi" '#CDBID: MERO' '#MAJREV: 2' '#MINREV: 0' '#FLDCNT: 2' \
    '#RECCNT: 2' '#SYNCMODE: MERGE' '#DSN: MeroSqlite' '#FLDNUM:1 TYPE:S SIZE:0' \
    '#FLDNUM:2 TYPE:N SIZE:0' '0x00000000,0x0008,"Pencils",0.45' \
    '0x00000000,0x0008,"Caf'$'\xe9'' au lait, 2",3.25'
  side_env[$1]="ODBCSYSINI=$work/odbc-$1 ODBCINI=$work/odbc-$1/odbc.ini"
}
edit_prices_on_handheld() {
  crlf "$work/$1/prices-changes.cdb" '#CDBID: MERO' '#MAJREV: 2' '#MINREV: 0' '#FLDCNT: 2' \
    '#RECCNT: 2' '#SYNCMODE: MERGE' '#FLDNUM:1 TYPE:S SIZE:0' '#FLDNUM:2 TYPE:N SIZE:0' \
    '0x00A01001,0x0004,"Pencils, '$'\xbd'' dozen",5.4' '0x00000000,0x0008,"Th'$'\xe9'' vert",1.5'
  "$native/parity_handheld" edit "$work/$1/image/Prices.pdb" "$work/$1/prices-changes.cdb"
}

# The image on a small disk of its own, filled up before a sync and emptied
# after it. Filled to the last page, it has no room to keep the last
# generation, and the sync does not start. With one page left, the
# generation is kept (its files are links, its "current" one page, which
# frees the page of the one before), and the sync runs into the full disk
# when it writes an Orders.pdb of two pages: a fourth order with a long text
# makes it that long.
on_small_disk() {
  mount_small_disk "$work/$1/image" || return 1
  installs "$1"
}
long_orders_on_small_disk() {
  on_small_disk "$1" && cdb_edit "$work/$1/user/Orders.cdi" \
    '$_ .= qq{0x00000000,0x0008,"} . ("Long order " x 450) . qq{",1,1,1,010203\r\n} if /^0x00000000,0x0008,"Cr/'
}
fill_image() { dd if=/dev/zero of="$work/$1/image/filler.bin" bs=1k 2>/dev/null; [ -f "$work/$1/image/filler.bin" ]; }
fill_image_but_a_page() {
  fill_image "$1" && truncate -s "-$(getconf PAGESIZE)" "$work/$1/image/filler.bin"
}
empty_image() { rm -f "$work/$1/image/filler.bin"; }

# What a run stopped in the middle of a desktop-to-handheld copy leaves: the
# marker, and a handheld that has lost a part of its records.
interrupted_copy() {
  crlf "$work/$1/user/Orders.sync" '#PENDING: PC_TO_PDA'
  { orders_header 1; printf '%s\r\n' '0x00A01002,0x0002,"",0,0,0,000000'; } >"$work/$1/changes.cdb"
  "$native/parity_handheld" edit "$work/$1/image/Orders.pdb" "$work/$1/changes.cdb"
}

# A record a script marked modified without an ID.
modified_without_id() {
  cdb_edit "$work/$1/user/Orders.cdb" \
    '$_ .= qq{0x00000000,0x0004,"Written by a script",1,2,3,040506\r\n} if /^0x00A01003,/'
}

remove_bak() { rm "$work/$1/user/Orders.bak"; }

# A quoted text that does not end: the reader refuses the line.
damage_cdb() { perl -i -pe 's/^(0x00A01002,0x0000,"Caf)[^\r]*/$1/' "$work/$1/user/Orders.cdb"; }

# The user chooses, for the next sync only, that the handheld overwrites the
# desktop: kept in each side's own registry.
configure_once() {
  if [ "$1" = linux ]; then
    run_linux configure --action handheld-to-desktop
  else
    wine_launcher="$work/frozen-wine"
    wine_run_bounded 120 "$work/windows.out" : merosync.exe configure --action handheld-to-desktop
    [ "$run_status" = 0 ]
  fi
}

# Two handheld databases whose names make one desktop file name.
two_names_one_file() {
  handheld_user "$1"
  { orders_header 1; printf '%s\r\n' '0x00000011,0x0000,"One",1,0,0,000000'; } >"$work/$1/one.cdb"
  { orders_header 1; printf '%s\r\n' '0x00000022,0x0004,"Two",2,0,0,000000'; } >"$work/$1/two.cdb"
  "$native/parity_handheld" make "$work/$1/image/Orders.pdb" Orders "$work/$1/one.cdb" &&
    "$native/parity_handheld" make "$work/$1/image/Orders.cdb.pdb" Orders.cdb "$work/$1/two.cdb"
}

# ---- The scenarios.

installed='log:    Transfering Database Initailization CDI File:  Orders.cdi'
csm='log:    Transfering Application File:  Tool.csm'
conflict='log:   - The following record was modified on both Pilot and the Desktop:'
begin=$(date +%s)

scenario "slow sync from empty with installs" installs slow=0 "$installed" "$csm" slow=0
scenario "fast sync from empty with installs" installs fast=0 "$installed" "$csm" fast=0
scenario "edits and conflicts on both sides, fast" installs fast=0 edit_both fast=0 "$conflict" \
  fast=0
scenario "edits and conflicts on both sides, slow" installs fast=0 edit_both slow=0 "$conflict"
scenario "handheld overwrites desktop" installs fast=0 edit_both handheld-to-desktop=0
scenario "desktop overwrites handheld" installs fast=0 edit_both desktop-to-handheld=0 fast=0
scenario "nothing" installs fast=0 edit_both nothing=0
scenario "a broken .cdi" broken_cdi slow=1 "$installed" \
  'log:    Unable to open CDI database file USER/Broken.cdi' 'has:user/Broken.cdi:"Broken"'
scenario "a comma-decimal locale" comma_locale fast=0 edit_both fast=0 \
  'has:user/Orders.cdb:"0,5"' fast=0
scenario "a database mirrored on SQLite" mirrored slow=0 fast=0 edit_prices_on_handheld fast=0 \
  'log:    Synchronizing Database File:  Prices' $'has:user/Prices.sqlite:Pencils, \xbd dozen'
scenario "8-bit texts in the record-contents line" installs fast=0 eight_bit_edits fast=0 \
  "has:user/Orders.cdb:Desktop $high_bytes" "$eight_bit_dump"
scenario "a failed image write: the desktop keeps its sends marked" long_orders_on_small_disk \
  fast=0 edit_both fill_image_but_a_page fast=1 'log:   - Could not save the database on Pilot.' \
  'has:user/Orders.cdb:0x00A01006,0x0004,"Desk pad"' 'has:user/Orders.bak:0x00A01001,0x0000,"Pencils"' \
  empty_image fast=0 'has:user/Orders.cdb:0x00A01006,0x0000,"Desk pad"'
scenario "no room to keep the last generation: nothing is synchronized" on_small_disk fast=0 \
  edit_both fill_image fast=2 \
  'log:merosync: cannot keep the last generation: cannot write IMAGE/merosync.last/current: [disk full]; nothing was synchronized' \
  'has:user/Orders.cdb:0x00000000,0x0008,"Desk pad"' empty_image fast=0 \
  'lacks:user/Orders.cdb:0x00000000,0x0008,"Desk pad"'
scenario "an interrupted desktop-to-handheld copy is finished" installs fast=0 edit_desktop \
  interrupted_copy fast=0 \
  'log:    Finishing the copy of Orders to Pilot that an earlier HotSync left undone' \
  gone:user/Orders.sync fast=0
scenario "a desktop record marked modified with ID 0" installs fast=0 modified_without_id fast=0 \
  'has:user/Orders.cdb:0x00A01004,0x0000,"Written by a script"'
scenario "a slow sync without a .bak is refused" installs fast=0 remove_bak slow=1 \
  'log:    No backup file USER/Orders.bak to compare with'
scenario "a one-time action from configure, then auto" installs fast=0 edit_both configure_once \
  auto=0 'lacks:user/Orders.cdb:"Desk pad"' edit_desktop auto=0 \
  'has:user/Orders.cdb:"Desk pad"'
scenario "two databases mapping to one desktop file" two_names_one_file fast=1 \
  'log:    Orders is not synchronized: another database has the same desktop file'

scenario "status and a dry run write nothing; restore --last goes back before the last sync" \
  installs fast=0 edit_both 'look:status --type fast=0' 'look:status --type fast -v=0' \
  'look:sync --dry-run --type fast -v=0' fast=0 "$conflict" 'run:restore --last=0' \
  'has:user/Orders.cdb:0x00000000,0x0008,"Desk pad"' 'look:status --type fast=0' fast=0 \
  'lacks:user/Orders.cdb:0x00000000,0x0008,"Desk pad"'
scenario "a damaged desktop file, another user's handheld: the exit statuses say so" installs \
  fast=0 edit_handheld damage_cdb fast=5 \
  'log:merosync: USER/Orders.cdb: line 12: not a record line of these fields' \
  'look:status --type fast=5' 'run:sync --type fast --user Kim=4' \
  'log:merosync: the handheld belongs to "Pat Doe", not "Kim"'

echo "parity scenarios took $(($(date +%s) - begin)) s"
finish
