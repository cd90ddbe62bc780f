# bash completion for corvane-cli
_corvane_cli() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "readers write batch read apdu reset atr --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case $prev in
    -r|--reader|--wait|--delimiter) return ;;
    --failed|--log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  local common="-r --reader -q --quiet -v --verbose -h --help"
  local opts="-q --quiet -v --verbose -h --help"
  case $cmd in
    readers) opts="$common --json" ;;
    write) opts="$common --wait --verify --no-verify --dry-run --log --json" ;;
    batch) opts="$common --wait --verify --no-verify --header --delimiter --failed --log --json" ;;
    read) opts="$common --wait --json" ;;
    apdu) opts="$common --step --json" ;;
    reset) opts="$common --json" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  elif [ "$cmd" = batch ] || [ "$cmd" = apdu ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _corvane_cli corvane-cli
