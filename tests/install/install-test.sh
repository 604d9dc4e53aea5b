#!/usr/bin/env bash
# cmake --install into a temp prefix, then the installed merosync as a user
# has it: it finds the installed conduit module (not the build tree's), runs
# a synchronization, and its man page and bash completion know every command
# and option its --help lists.
#   tests/install/install-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install-test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mero-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
merosync=$prefix/bin/merosync
module=$(find "$prefix" -name libMEROcn20.so)
for file in "$merosync" "$module" "$prefix/share/man/man1/merosync.1" \
    "$prefix/share/bash-completion/completions/merosync" \
    "$prefix/share/zsh/site-functions/_merosync"; do
  [ -f "$file" ] || fail "not installed: ${file#$prefix/}"
done
[ "$(dirname "$module")" = "$(dirname "$(find "$prefix" -name libsync20.so)")" ] ||
  fail "libsync20.so is not beside the conduit module"

# Nothing of the build tree is loaded.
if ldd "$merosync" "$module" | grep -F "$build"; then fail "a library comes from the build tree"; fi
export MERO_REGISTRY=$work/registry
[ "$("$merosync" --version)" = "merosync $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
  fail "--version says $("$merosync" --version)"
"$merosync" info >"$work/info" || fail "info failed: $(cat "$work/info")"
grep -qxF "conduit module:    $module" "$work/info" || fail "info loaded another module: $(head -1 "$work/info")"
mkdir "$work/image" "$work/user"
"$merosync" sync --image "$work/image" --folder "$work/user" --user Pat --type nothing >"$work/sync" ||
  fail "the installed merosync could not sync: $(cat "$work/sync")"
[ "$(tail -1 "$work/sync")" = "synchronization finished" ] || fail "sync said $(tail -1 "$work/sync")"

# What --help lists: the commands, and each command's options.
commands=$("$merosync" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in --help"
# An option with a short form is listed as "  -n,--dry-run": its long name counts.
options_of() {
  "$merosync" "$1" --help | grep -oE '^  (-[a-zA-Z],)?--[a-z-]+' | sed -E 's/^  (-[a-zA-Z],)?//' | sort
}

# The man page: groff finds nothing wrong, and it names each command and option.
man_page=$prefix/share/man/man1/merosync.1
groff -man -ww -z "$man_page" 2>"$work/groff" && [ ! -s "$work/groff" ] ||
  fail "the man page has faults: $(cat "$work/groff")"
rendered=$(groff -man -Tascii -P-cbou "$man_page" 2>/dev/null)
for command in $commands; do
  grep -q "merosync $command" <<<"$rendered" || fail "the man page has no synopsis of $command"
  for option in $(options_of "$command"); do
    grep -qe "$option" <<<"$rendered" || fail "the man page does not name $command $option"
  done
done

# The bash completion offers exactly the commands and options there are.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _merosync
           printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$prefix/share/bash-completion/completions/merosync" "$@"
}
[ "$(complete_words merosync '' | grep -v '^--')" = "$(sort <<<"$commands")" ] ||
  fail "bash completion offers other commands: $(complete_words merosync '' | tr '\n' ' ')"
for command in $commands; do
  [ "$(complete_words merosync "$command" -- | grep -vx -- --help)" = "$(options_of "$command" | grep -vx -- --help)" ] ||
    fail "bash completion of $command offers $(complete_words merosync "$command" -- | tr '\n' ' ')"
done
if command -v zsh >/dev/null; then zsh -n "$prefix/share/zsh/site-functions/_merosync"; fi
echo "install-test: installed in $prefix and run from there"
