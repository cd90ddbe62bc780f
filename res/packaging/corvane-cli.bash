# bash completion for corvane-cli
_corvane_cli() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "readers write batch read apdu reset atr shell watch --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  # --opt=VALUE is one word for the user: complete the value after the '='.
  if [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi
  case $prev in
    -r|--reader)
      # The readers the daemon lists, by name.
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(corvane-cli readers 2>/dev/null | cut -f2)" -- "$cur"))
      return ;;
    --wait|--delimiter|--columns|--retry) return ;;
    --failed|--log) COMPREPLY=($(compgen -f -- "$cur")); return ;;
  esac
  local common="-r --reader= -q --quiet -v --verbose -h --help"
  local opts="-q --quiet -v --verbose -h --help"
  case $cmd in
    readers) opts="$common --json" ;;
    write) opts="$common --wait= --verify --no-verify --dry-run --drop --wipe --log= --json" ;;
    batch) opts="$common --wait= --verify --no-verify --header --columns= --delimiter= --retry= --drop --wipe --failed= --log= --json" ;;
    read) opts="$common --wait= --json" ;;
    apdu) opts="$common --step --json" ;;
    reset) opts="$common --json" ;;
    shell) opts="$common --json" ;;
    watch) opts="$opts --json" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    # An option that takes a value ends in '=': no blank after it.
    [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
  elif [ "$cmd" = batch ] || [ "$cmd" = apdu ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o default -F _corvane_cli corvane-cli
