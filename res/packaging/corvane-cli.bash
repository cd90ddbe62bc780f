# bash completion for corvane-cli
_corvane_cli() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "readers write batch apdu reset atr --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case $prev in
    -r|--reader|--wait) return ;;
  esac
  local opts="--help"
  case $cmd in
    write) opts="-r --reader --wait --verify --dry-run --help" ;;
    batch) opts="-r --reader --wait --verify --header --help" ;;
    apdu) opts="-r --reader --step --help" ;;
    reset) opts="-r --reader --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
  elif [ "$cmd" = batch ] || [ "$cmd" = apdu ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _corvane_cli corvane-cli
