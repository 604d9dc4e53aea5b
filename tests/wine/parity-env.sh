# The machinery of the parity test (tests/wine/run-parity.sh), sourced after
# wine-env.sh: runs of each side, one sync on both, the comparison, the
# scenario runner. The script sets native, work, clock and the side tables
# (sides, side_env, user_folder) before it calls them, and makes the Wine
# prefix, $work/run and $work/frozen-wine.

# Wine's drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# run_linux ARGS...: merosync on the Linux side, under the faketime wrapper
# with the clock frozen, with the side's registry file and environment; its
# output in $work/linux.out and $work/linux.err.
run_linux() {
  # shellcheck disable=SC2086  # the side's environment: assignments
  (cd "$work/linux" && env ${side_env[linux]} MERO_REGISTRY="$work/linux-registry" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$clock" "$native/merosync" "$@") \
    >"$work/linux.out" 2>"$work/linux.err"
}

# A persistent Wine server, so that each run starts at once, and its services
# started by a first program whose output is a file: started under a pipe,
# they would hold it open for as long as the server lives. Now and then the
# first start in a fresh prefix hangs: three tries, each bounded.
start_wine_server() {
  local attempt
  for attempt in 1 2 3; do
    wineserver -p
    if timeout 120 wine cmd /c exit >"$work/warm-up.log" 2>&1 </dev/null; then return 0; fi
    echo "the Wine server's first start did not finish (try $attempt); restarting it" >&2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
  done
  echo "$0: Wine does not start" >&2
  exit 2
}

# A retried Windows run starts again from the inputs it had.
restore_windows() {
  local folder
  for folder in image user; do
    find "$work/windows/$folder" -mindepth 1 -delete
    cp -a "$work/windows-before/$folder/." "$work/windows/$folder/"
  done
  start_wine_server
}

# sync_both TYPE: sets linux_status and windows_status.
sync_both() {
  run_linux sync --image "$work/linux/image" --folder "$work/linux/user" --type "$1"
  linux_status=$?
  rm -rf "$work/windows-before" && mkdir -p "$work/windows-before"
  cp -a "$work/windows/image" "$work/windows/user" "$work/windows-before/"
  wine_launcher="env ${side_env[windows]} $work/frozen-wine"
  wine_run_bounded 120 "$work/windows.out" restore_windows merosync.exe sync \
    --image "$(windows_path "$work/windows/image")" \
    --folder "$(windows_path "$work/windows/user")" --type "$1"
  windows_status=$run_status
}

# comparable SIDE FILE OUT: what is compared of FILE.
comparable() {
  case $2 in
    */merosync.log) perl -pe 'BEGIN { $f = shift } s/\Q$f\E/USER\//g' "${user_folder[$1]}" \
                      "$work/$1/$2" >"$3" ;;
    *.sqlite) sqlite3 "$work/$1/$2" .dump >"$3" 2>&1 ;;
    *) cp "$work/$1/$2" "$3" ;;
  esac
}

# first_difference A B: where A and B part, and their bytes around it.
first_difference() {
  local at
  at=$(cmp "$1" "$2" 2>&1 | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
  if [ -z "$at" ]; then
    printf '  %s\n' "$(cmp "$1" "$2" 2>&1)"
    at=$(($(stat -c %s "$1") < $(stat -c %s "$2") ? $(stat -c %s "$1") : $(stat -c %s "$2")))
    at=$((at + 1))
  fi
  printf '  first difference at byte %d\n' "$at"
  local start=$((at > 17 ? at - 17 : 0)) side file
  for side in linux windows; do
    [ "$side" = linux ] && file=$1 || file=$2
    printf '  %s:\n' "$side"
    od -A d -t x1z -j "$start" -N 48 "$file" | sed 's/^/    /'
  done
}

# compare_sides LABEL EXPECTED_STATUS
compare_sides() {
  local label=$1 problem= name
  if [ "$linux_status" != "$windows_status" ]; then
    problem="exit status: linux $linux_status, windows $windows_status"
  elif [ "$linux_status" != "$2" ]; then
    problem="exit status $linux_status, not $2"
    sed 's/^/  linux: /' "$work/linux.out" "$work/linux.err"
  fi
  local names=()
  (cd "$work/linux" && find image user -type f -not -name filler.bin | LC_ALL=C sort) \
    >"$work/names-linux"
  (cd "$work/windows" && find image user -type f -not -name filler.bin | LC_ALL=C sort) \
    >"$work/names-windows"
  if [ -z "$problem" ] && ! cmp -s "$work/names-linux" "$work/names-windows"; then
    problem="the files differ"
    diff "$work/names-linux" "$work/names-windows" | sed 's/^/  /'
  fi
  if [ -z "$problem" ]; then
    mapfile -t names <"$work/names-linux"
    for name in "${names[@]}"; do
      comparable linux "$name" "$work/compare-linux"
      comparable windows "$name" "$work/compare-windows"
      if ! cmp -s "$work/compare-linux" "$work/compare-windows"; then
        problem="$name differs"
        first_difference "$work/compare-linux" "$work/compare-windows"
        break
      fi
    done
  fi
  if [ -z "$problem" ]; then
    pass "$label: exit status $linux_status and ${#names[@]} files the same on both builds"
  else
    fail "$label: $problem"
    sed 's/^/  windows stderr: /' "$work/windows.out.stderr" | grep -v 'fixme' | head -n 5
  fi
}

# ---- The scenario table's machinery.

# Bytes past ASCII as \xHH, for the report.
escaped() { printf '%s' "$1" | perl -pe 's/([^\x20-\x7e])/sprintf("\\x%02x", ord $1)/ge'; }

# holds NAME FILE TEXT [lacks]: the Linux side's FILE as it is compared (the
# two sides were just found the same) holds TEXT, or with "lacks" does not.
holds() {
  local found=yes
  comparable linux "$2" "$work/holds.txt" 2>/dev/null
  LC_ALL=C grep -a -q -F -- "$3" "$work/holds.txt" || found=no
  if [ "${4:-}" = lacks ] && [ $found = no ]; then
    pass "$1: $2 does not hold \"$(escaped "$3")\""
  elif [ "${4:-}" != lacks ] && [ $found = yes ]; then
    pass "$1: $2 holds \"$(escaped "$3")\""
  else
    fail "$1: $2 $([ $found = yes ] && echo holds || echo "does not hold") \"$(escaped "$3")\""
    escaped "$(tail -n 20 "$work/holds.txt")" | sed 's/^/  /'
    echo
  fi
}

# scenario NAME SETUP STEP...: SETUP and every STEP that is a function run on
# each side with the side's name; TYPE=STATUS is a sync of that type on both
# sides that must exit with STATUS, then the comparison; log:TEXT checks that
# the log holds TEXT, has:FILE:TEXT that the file FILE (image/... or
# user/...) does, lacks:FILE:TEXT that it does not, gone:FILE that there is
# no FILE.
scenario() {
  local name=$1 setup=$2 side step count=0
  shift 2
  [[ $name == *"${MERO_PARITY_ONLY:-}"* ]] || return 0
  unmount_small_disks
  rm -rf "$work/linux" "$work/windows"
  side_env=([linux]="" [windows]="")
  for side in "${sides[@]}"; do
    mkdir -p "$work/$side/image" "$work/$side/user"
    "$setup" "$side" || { fail "$name: setup"; return; }
  done
  for step in "$@"; do
    case $step in
      log:*) holds "$name" user/merosync.log "${step#log:}" ;;
      has:*)
        step=${step#has:}
        holds "$name" "${step%%:*}" "${step#*:}" ;;
      lacks:*)
        step=${step#lacks:}
        holds "$name" "${step%%:*}" "${step#*:}" lacks ;;
      gone:*)
        check "$name: no ${step#gone:} is left" "no" \
          "$([ -e "$work/linux/${step#gone:}" ] && echo yes || echo no)" ;;
      *=*)
        count=$((count + 1))
        sync_both "${step%%=*}"
        compare_sides "$name, sync $count (${step%%=*})" "${step#*=}" ;;
      *)
        for side in "${sides[@]}"; do "$step" "$side" || fail "$name: $step on $side"; done ;;
    esac
  done
}

# A CR LF text file from lines.
crlf() {
  local file=$1
  shift
  printf '%s\r\n' "$@" >"$file"
}


# A small disk of its own at FOLDER: a tmpfs of 64 KB (mounting it needs
# root), unmounted by unmount_small_disks.
small_disks=()
mount_small_disk() {
  if ! mount -t tmpfs -o size=64k,mode=0755 tmpfs "$1"; then
    echo "  a small disk is a tmpfs of 64 KB: mounting it needs root" >&2
    return 1
  fi
  small_disks+=("$1")
}
unmount_small_disks() {
  local disk
  for disk in "${small_disks[@]}"; do
    mountpoint -q "$disk" && { umount "$disk" 2>/dev/null || umount -l "$disk"; }
  done
  small_disks=()
}
