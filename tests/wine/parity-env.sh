# The machinery of the parity test (tests/wine/run-parity.sh), sourced after
# wine-env.sh: runs of each side, one sync on both, the comparison, the
# scenario runner. The script sets native, work, clock, libfaketime_native and
# the side tables (sides, side_env, user_folder, image_folder) before it calls
# them, and makes the Wine prefix, $work/run and $work/frozen-wine.

# Wine's drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# run_linux ARGS...: merosync on the Linux side, with libfaketime's clock
# frozen, the side's registry file and environment; its output in
# $work/linux.out and $work/linux.err. libfaketime is preloaded as on the
# Windows side: the faketime wrapper names a semaphore after its process ID
# and gives up when one of that name is left over from an earlier process.
run_linux() {
  # shellcheck disable=SC2086  # the side's environment: assignments
  (cd "$work/linux" && env ${side_env[linux]} MERO_REGISTRY="$work/linux-registry" \
    LD_PRELOAD="$libfaketime_native" FAKETIME="$clock" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "$native/merosync" "$@") >"$work/linux.out" 2>"$work/linux.err"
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

# run_both COMMAND ARGS...: merosync COMMAND --image IMAGE --folder USER
# ARGS... on each side with its own folders; sets linux_status and
# windows_status, the outputs in $work/linux.out and $work/windows.out.
run_both() {
  local command=$1
  shift
  run_linux "$command" --image "$work/linux/image" --folder "$work/linux/user" "$@"
  linux_status=$?
  rm -rf "$work/windows-before" && mkdir -p "$work/windows-before"
  cp -a "$work/windows/image" "$work/windows/user" "$work/windows-before/"
  wine_launcher="env ${side_env[windows]} $work/frozen-wine"
  wine_run_bounded 120 "$work/windows.out" restore_windows merosync.exe "$command" \
    --image "$(windows_path "$work/windows/image")" \
    --folder "$(windows_path "$work/windows/user")" "$@"
  windows_status=$run_status
}

# sync_both TYPE: a sync of that type on both sides.
sync_both() { run_both sync --type "$1"; }

# generation_token SIDE FOLDER: the last generation that merosync.last/current
# of the side's image or user folder names, when that is there; else nothing.
generation_token() {
  local current="$work/$1/$2/merosync.last/current" token=
  [ -f "$current" ] && token=$(head -n 1 "$current")
  if [[ $token =~ ^g-[0-9a-f]{16}$ ]] && [ -d "$work/$1/$2/merosync.last/$token" ]; then
    printf '%s' "$token"
  fi
}

# generation_names SIDE FOLDER: "TOKEN NAME" for each generation in
# merosync.last of the side's image or user folder. Their names are random
# tokens: the one that counts is compared as CURRENT, any other (one that a
# sync stopped before it counted) as OTHER.
generation_names() {
  local current token
  current=$(generation_token "$1" "$2")
  for token in $(cd "$work/$1/$2/merosync.last" 2>/dev/null && ls -d g-* 2>/dev/null); do
    [ "$token" = "$current" ] && echo "$token CURRENT" || echo "$token OTHER"
  done
}

# side_files SIDE: every file of the side's image and user folder, one per
# line in byte order, each generation's folder by its generation_names name.
side_files() {
  local folder token name edits
  for folder in image user; do
    edits=
    while read -r token name; do
      edits+="s|^$folder/merosync.last/$token/|$folder/merosync.last/$name/|;"
    done < <(generation_names "$1" "$folder")
    (cd "$work/$1" && find "$folder" -type f -not -name filler.bin) | sed "$edits"
  done | LC_ALL=C sort
}

# real_name SIDE NAME: the file that side_files lists as NAME.
real_name() {
  local folder=${2%%/*} token name
  while read -r token name; do
    case $2 in
      "$folder/merosync.last/$name/"*)
        printf '%s' "$folder/merosync.last/$token/${2#"$folder/merosync.last/$name/"}"
        return ;;
    esac
  done < <(generation_names "$1" "$folder")
  printf '%s' "$2"
}

# The texts each system gives for a failure the scenarios bring about
# (strerror's, and Windows' own as Wine gives them), compared as one.
system_texts='s/No space left on device|Disk full/[disk full]/g'

# normalized SIDE FILE OUT: FILE (a log or an output) with what the sides
# say differently by nature written alike: the paths of the image and the
# user folder as each side gave them (IMAGE and USER/, the separators of a
# path in them as "/") and the texts of system failures.
normalized() {
  perl -pe 'BEGIN { ($u, $i, $t) = (shift, shift, shift) }
    s/\Q$u\E/USER\//g; s/\Q$i\E[\\\/]/IMAGE\//g; s/\Q$i\E/IMAGE/g;
    s{((?:IMAGE|USER)/[^\s:;,]*)}{(my $path = $1) =~ tr!\\!/!; $path}ge; eval $t' \
    "${user_folder[$1]}" "${image_folder[$1]}" "$system_texts" "$2" >"$3"
}

# comparable SIDE NAME OUT: what is compared of the file side_files lists as
# NAME: a log normalized, the generation's token written CURRENT.
comparable() {
  local file
  file="$work/$1/$(real_name "$1" "$2")"
  case $2 in
    */merosync.log) normalized "$1" "$file" "$3" ;;
    */merosync.last/current)
      local token
      token=$(generation_token "$1" "${2%%/*}")
      sed "${token:+s/^$token\$/CURRENT/}" "$file" >"$3" ;;
    *.sqlite) sqlite3 "$file" .dump >"$3" 2>&1 ;;
    *) cp "$file" "$3" ;;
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
  side_files linux >"$work/names-linux"
  side_files windows >"$work/names-windows"
  normalized linux "$work/linux.out" "$work/compare-linux"
  normalized windows "$work/windows.out" "$work/compare-windows"
  if [ -z "$problem" ] && ! cmp -s "$work/compare-linux" "$work/compare-windows"; then
    problem="standard output differs"
    first_difference "$work/compare-linux" "$work/compare-windows"
  fi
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
    pass "$label: exit status $linux_status, the output and ${#names[@]} files the same on both builds"
  else
    fail "$label: $problem"
    sed 's/^/  linux stderr: /' "$work/linux.err" | head -n 5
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

# snapshot SIDE: every name under the side's image and user folder and the
# bytes of every file, as one text.
snapshot() {
  (cd "$work/$1" && find image user | LC_ALL=C sort &&
    find image user -type f -exec sha1sum {} + | LC_ALL=C sort)
}

# run_step LABEL WORDS=STATUS [look]: merosync WORDS (a command and its
# arguments, split at blanks) on both sides, which must exit with STATUS,
# then the comparison; with "look", the command must also leave each side's
# files as they were.
run_step() {
  local label=$1 words=${2%=*} side
  local -a args
  read -r -a args <<<"$words"
  if [ "${3:-}" = look ]; then
    for side in "${sides[@]}"; do snapshot "$side" >"$work/before-$side"; done
  fi
  run_both "${args[@]}"
  compare_sides "$label ($words)" "${2##*=}"
  [ "${3:-}" = look ] || return 0
  for side in "${sides[@]}"; do
    snapshot "$side" >"$work/after-$side"
    if cmp -s "$work/before-$side" "$work/after-$side"; then
      pass "$label ($words): nothing of the $side side changed"
    else
      fail "$label ($words): it changed the $side side"
      diff "$work/before-$side" "$work/after-$side" | sed 's/^/  /' | head -n 10
    fi
  done
}

# scenario NAME SETUP STEP...: SETUP and every STEP that is a function run on
# each side with the side's name; TYPE=STATUS is a sync of that type on both
# sides that must exit with STATUS, then the comparison; run:WORDS=STATUS
# runs merosync WORDS on both (--image and --folder added) and compares the
# same way, look:WORDS=STATUS too and checks that it changed nothing;
# log:TEXT checks that the log holds TEXT, has:FILE:TEXT that the file FILE
# (image/... or user/...) does, lacks:FILE:TEXT that it does not, gone:FILE
# that there is no FILE.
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
      run:*=*)
        count=$((count + 1))
        run_step "$name, step $count" "${step#run:}" ;;
      look:*=*)
        count=$((count + 1))
        run_step "$name, step $count" "${step#look:}" look ;;
      *=*)
        count=$((count + 1))
        sync_both "${step%%=*}"
        compare_sides "$name, step $count (sync ${step%%=*})" "${step#*=}" ;;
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


# A small disk of its own at FOLDER: a tmpfs of SIZE (64k when not given;
# mounting it needs root), unmounted by unmount_small_disks.
small_disks=()
mount_small_disk() {
  if ! mount -t tmpfs -o "size=${2:-64k},mode=0755" tmpfs "$1"; then
    echo "  a small disk is a tmpfs: mounting it needs root" >&2
    return 1
  fi
  small_disks+=("$1")
}
# The last one mounted first: a disk may be mounted inside another.
unmount_small_disks() {
  local i disk
  for ((i = ${#small_disks[@]} - 1; i >= 0; i--)); do
    disk=${small_disks[i]}
    mountpoint -q "$disk" && { umount "$disk" 2>/dev/null || umount -l "$disk"; }
  done
  small_disks=()
}
