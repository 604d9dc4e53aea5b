# Shared by the Wine test scripts (source it): the PASS/FAIL lines and their
# count, a Wine prefix of a test's own, a bounded run of a Windows program and
# the 32-bit ODBC configuration the DLL uses under Wine.
#
# A script sets `work` (its temp folder) before calling wine_prefix_create.

passed=0
failed=0
pass() { passed=$((passed + 1)); printf 'PASS %s\n' "$1"; }
fail() { failed=$((failed + 1)); printf 'FAIL %s\n' "$1"; }

# check LABEL EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    pass "$1"
  else
    fail "$1"
    printf '  expected: %s\n  actual:   %s\n' "$2" "$3"
  fi
}

# check_same LABEL EXPECTED_FILE ACTUAL_FILE: whole texts, with a diff on failure.
check_same() {
  if diff -u "$2" "$3" >"$work/diff.txt"; then
    pass "$1"
  else
    fail "$1"
    sed 's/^/  /' "$work/diff.txt"
  fi
}

# The closing line the CI log reader counts; the script's exit status.
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# need_tools TOOL...: exits 2 naming the first one missing.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$0: $tool not found (Debian: wine wine32:i386, binutils-mingw-w64-i686, xvfb," \
        "sqlite3)" >&2
      exit 2
    fi
  done
}

# wine_prefix_create GRAPHICS: a fresh prefix in $work/prefix whose window
# driver is GRAPHICS ("null": windows without a display; "x11": a real
# display, $DISPLAY). The prefix's own server is stopped when the script ends
# (wine_cleanup in its EXIT trap).
wine_prefix_create() {
  export WINEPREFIX="$work/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if ! timeout 300 wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "$0: wineboot failed:" >&2
    cat "$work/wineboot.log" >&2
    exit 2
  fi
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

wine_cleanup() {
  # Only the server of our own prefix is stopped.
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}

# wine_run_bounded SECONDS OUTPUT RESET PROGRAM ARGS...: runs PROGRAM under
# Wine in $work/run, its standard output (without CRs) into OUTPUT and its
# standard error into OUTPUT.stderr, and sets run_status. Now and then a first
# start in a fresh prefix waits forever on the Wine server: each try gets
# SECONDS, then the server is restarted, the command RESET run (":" for
# none) and the program started again, three tries at most. The program is
# started by $wine_launcher when a script sets it (a command and its
# arguments, say an env that puts a frozen clock in front of wine), else by
# wine.
wine_run_bounded() {
  local seconds=$1 output=$2 reset=$3 attempt
  shift 3
  for attempt in 1 2 3; do
    # shellcheck disable=SC2086  # the launcher is a command with its arguments
    (cd "$work/run" && timeout "$seconds" ${wine_launcher:-wine} "$@") 2>"$output.stderr" |
      tr -d '\r' >"$output"
    run_status=${PIPESTATUS[0]}
    [ "$run_status" != 124 ] && return 0
    echo "$1 did not finish in $seconds s (try $attempt); restarting the Wine server" >&2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    $reset
  done
}

# wine_odbc_setup DIR SQLITE_FILE: an ODBC configuration of the Windows side's
# own in DIR, naming the 32-bit SQLite3 driver that Wine's 32-bit odbc32
# loads through the 32-bit unixODBC (libodbc2:i386, libsqliteodbc:i386), with
# the data source MeroSqlite on SQLITE_FILE; exported as ODBCSYSINI/ODBCINI
# for the Wine programs started after it. The Linux side keeps its own
# (scripts/odbc-setup.sh with the native triplet). 3 when the driver is not
# installed.
wine_odbc_setup() {
  MERO_ODBC_TRIPLET=i386-linux-gnu "$(dirname "${BASH_SOURCE[0]}")/../../scripts/odbc-setup.sh" \
    "$1" --sqlite "$2" >"$work/odbc-setup.log" 2>&1 || return $?
  export ODBCSYSINI="$1" ODBCINI="$1/odbc.ini"
}
