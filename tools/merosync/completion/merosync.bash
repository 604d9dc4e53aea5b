# bash completion for merosync. Installed as
# share/bash-completion/completions/merosync; or source it from ~/.bashrc.

# The files under the word being completed whose names end in one of the
# extensions given (either case), and the folders there.
_merosync_files() {
  local cur=$1 extension
  shift
  for extension in "$@"; do
    compgen -f -X "!*.$extension" -- "$cur"
    compgen -f -X "!*.${extension^^}" -- "$cur"
  done
  compgen -d -- "$cur"
}

_merosync() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="sync status restore configure info show export install demo"
  local command= word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in sync|status|restore|configure|info|show|export|install|demo) command=$word; break ;; esac
  done

  case $prev in
    --type)
      COMPREPLY=($(compgen -W "auto fast slow handheld-to-desktop desktop-to-handheld nothing" -- "$cur"))
      return ;;
    --action)
      COMPREPLY=($(compgen -W "fast desktop-to-handheld handheld-to-desktop nothing" -- "$cur"))
      return ;;
    --image|--folder)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --conduit)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --encoding)
      COMPREPLY=($(compgen -W "UTF-8 WINDOWS-1252 ISO-8859-1 ISO-8859-15 ASCII" -- "$cur"))
      return ;;
    --user|--creator|--dsn|--wait)
      return ;;
  esac

  local options
  case $command in
    "") COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur")); return ;;
    sync) options="--image --folder --user --creator --type --wait --dry-run -n --quiet -q --verbose -v --conduit --help" ;;
    status) options="--image --folder --user --creator --type --wait --quiet -q --verbose -v --help" ;;
    restore) options="--last --image --folder --wait --help" ;;
    configure) options="--action --default --creator --conduit --help" ;;
    info) options="--creator --conduit --help" ;;
    show) options="--dsn --encoding --help" ;;
    export) options="--csv --json --dsn --encoding --help" ;;
    install) options="--image --folder --force --help" ;;
    demo) options="--conduit --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    show|export)
      mapfile -t COMPREPLY < <(_merosync_files "$cur" cdb cdi bak pdb prc | sort -u) ;;
    install)
      mapfile -t COMPREPLY < <(_merosync_files "$cur" pdb prc cdi csm | sort -u) ;;
    demo)
      COMPREPLY=($(compgen -d -- "$cur")) ;;
  esac
}
complete -F _merosync merosync
