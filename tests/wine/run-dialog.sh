#!/usr/bin/env bash
# The configuration dialog on a real display: starts Xvfb, shows the dialog
# through ConfigureConduit under Wine's X11 driver (WinDialogHost) and reads
# its window back: the caption, the conduit name, the four choices with the
# current one checked, "Set as default", OK and Cancel. Bounded in time, with
# the smoke test's retry. Builds nothing.
#
# Usage: tests/wine/run-dialog.sh BUILD_DIR [--screenshot PNG]
#   --screenshot also saves a picture of the dialog (ImageMagick's import).
# Exit status: 0 when every check passed, 1 when one failed, 2 for bad usage or
# missing tools.
set -u

if [ $# -ne 1 ] && { [ $# -ne 3 ] || [ "$2" != --screenshot ]; }; then
  echo "usage: $0 BUILD_DIR [--screenshot PNG]" >&2
  exit 2
fi
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no build folder $1" >&2; exit 2; }
screenshot=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
bin="$build_dir/bin"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
need_tools wine wineboot wineserver Xvfb
[ -n "$screenshot" ] && need_tools import

for file in MEROcn20.dll SYNC20.dll HSLOG20.dll WinDialogHost.exe; do
  if [ ! -f "$bin/$file" ]; then
    echo "$0: $bin/$file is missing; run scripts/build-win32.sh $1 first" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mero-wine-dialog.XXXXXX")
xvfb_pid=
stop_all() {
  wine_cleanup
  # Only the X server this script started.
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap stop_all EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "$0: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 2
fi
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

wine_prefix_create x11
# No window manager runs on the display: Wine draws the frame and caption.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
mkdir -p "$work/run"
cp "$bin/MEROcn20.dll" "$bin/SYNC20.dll" "$bin/HSLOG20.dll" "$bin/WinDialogHost.exe" "$work/run/"

hold=()
if [ -n "$screenshot" ]; then
  rm -f "$screenshot"
  hold=("$(winepath -w "$work/taken" | tr -d '\r')")
  # Takes the picture once the host says the dialog is up, then lets it go on.
  (
    for _ in $(seq 600); do [ -s "$work/taken.up" ] && break; sleep 0.1; done
    sleep 2
    IFS='|' read -r _ left top right bottom < <(tr -d '\r' <"$work/taken.up")
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
      "$screenshot" 2>"$work/import.log"
    touch "$work/taken"
  ) &
  shooter_pid=$!
fi

wine_run_bounded 120 "$work/dialog.txt" : WinDialogHost.exe "${hold[@]}"
check "dialog host ran to the end" "0 done" "$run_status $(tail -n 1 "$work/dialog.txt")"

grep -e '^caption|' -e '^control|' "$work/dialog.txt" >"$work/controls.txt"
cat >"$work/controls-expected.txt" <<'CONTROLS'
caption|Change HotSync Action|visible
control|201|Static|MERO|-|visible
control|210|Button|Synchronize the files|choice checked|visible
control|211|Button|Desktop overwrites handheld|choice unchecked|visible
control|212|Button|Handheld overwrites Desktop|choice unchecked|visible
control|213|Button|Do nothing|choice unchecked|visible
control|220|Button|Set as default|check box unchecked|visible
control|1|Button|OK|default button|visible
control|2|Button|Cancel|button|visible
CONTROLS
check_same "the dialog on the display: caption, name, four choices (slow as the first), OK/Cancel" \
  "$work/controls-expected.txt" "$work/controls.txt"
check "cancelled: -1, the action left as it was, the kind set to 0" \
  "ConfigureConduit|-1|action 1|kind 0" "$(grep '^ConfigureConduit|' "$work/dialog.txt")"
read -r _ left top right bottom < <(grep '^rect|' "$work/dialog.txt" | tr '|' ' ')
check "the dialog lies on the 640x480 screen" "inside" \
  "$([ "${left:--1}" -ge 0 ] && [ "${top:--1}" -ge 0 ] && [ "${right:-9999}" -le 640 ] &&
    [ "${bottom:-9999}" -le 480 ] && [ "$right" -gt "$left" ] && echo inside || echo outside)"
if [ -n "$screenshot" ]; then
  wait "$shooter_pid"
  check "screenshot saved" "yes" "$([ -s "$screenshot" ] && echo yes || cat "$work/import.log")"
fi

finish
