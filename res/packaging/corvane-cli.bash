# bash completion for corvane-cli
#
# Reader names come from the PC/SC service: they are matched here as plain
# text and quoted for the shell, never handed to compgen -W, which would
# expand them.

# The word as the command will see it: quotes and backslashes taken off.
_corvane_cli_dequote() {
  local w=$1 c q= i
  _corvane_cli_word=
  for ((i = 0; i < ${#w}; i++)); do
    c=${w:i:1}
    if [[ $q == "'" ]]; then
      if [[ $c == "'" ]]; then q=; else _corvane_cli_word+=$c; fi
    elif [[ $q == '"' ]]; then
      if [[ $c == '"' ]]; then
        q=
      elif [[ $c == '\' && ${w:i+1:1} == [\"\\\$\`] ]]; then
        ((i++))
        _corvane_cli_word+=${w:i:1}
      else
        _corvane_cli_word+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      q=$c
    elif [[ $c == '\' ]]; then
      ((i++))
      _corvane_cli_word+=${w:i:1}
    else
      _corvane_cli_word+=$c
    fi
  done
}

# compopt works only while readline completes; the function may be called
# by hand too (tests, other completions).
_corvane_cli_compopt() {
  [[ -n ${COMP_LINE-} ]] && compopt "$@" 2>/dev/null
  return 0
}

# The readers whose name begins with what was typed (case does not matter),
# or else holds it, each as one word quoted for the shell.
_corvane_cli_readers() {
  local cur=$1 pre=$2 name idx rest quote=
  case $cur in
    \'* | \"*) quote=${cur:0:1} ;;
  esac
  _corvane_cli_dequote "$cur"
  local want=${_corvane_cli_word,,} names=() hits=()
  while IFS=$'\t' read -r idx name rest; do
    [[ -n $name ]] && names+=("$name")
  done < <(corvane-cli readers 2>/dev/null)
  for name in "${names[@]}"; do
    [[ ${name,,} == "$want"* ]] && hits+=("$name")
  done
  if [[ ${#hits[@]} -eq 0 ]]; then
    for name in "${names[@]}"; do
      [[ ${name,,} == *"$want"* ]] && hits+=("$name")
    done
  fi
  COMPREPLY=()
  for name in "${hits[@]}"; do
    if [[ -n $quote ]]; then
      # Inside the quote the user opened, the name goes in as it is.
      COMPREPLY+=("$name")
    else
      printf -v name '%q' "$name"
      COMPREPLY+=("$pre$name")
    fi
  done
}

_corvane_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} i w words=() value= pre=
  # COMP_WORDBREAKS may split "--log=x" into "--log" "=" "x": joined again.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ $w == "=" && ${#words[@]} -gt 0 ]]; then
      words[-1]+="="
      if ((i + 1 < COMP_CWORD)); then
        ((i++))
        words[-1]+=${COMP_WORDS[i]}
      fi
    else
      words+=("$w")
    fi
  done
  if [[ $cur == "=" && ${#words[@]} -gt 0 ]]; then
    words[-1]+="="
    cur=
  fi

  # The command, the arguments after it, and an option waiting for its value.
  local cmd= nargs=0 ended= want=
  for w in "${words[@]}"; do
    if [[ -n $want ]]; then
      want=
    elif [[ -n $ended || $w != -* ]]; then
      if [[ -z $cmd ]]; then cmd=$w; else ((nargs++)); fi
    elif [[ $w == -- ]]; then
      ended=1
    else
      case $w in
        -r | --reader | --wait | --delimiter | --columns | --retry | --failed | --log | --store) want=$w ;;
        --*=) want=${w%=} ;;
      esac
    fi
  done
  if [[ -z $want && -z $ended && $cur == --*=* ]]; then
    # "--log=x" as one word: the value after the '=' is completed.
    want=${cur%%=*}
    pre=${cur%%=*}=
    cur=${cur#*=}
  fi

  COMPREPLY=()
  case $want in
    -r | --reader)
      _corvane_cli_readers "$cur" "$pre"
      return 0 ;;
    --failed | --log)
      _corvane_cli_compopt -o filenames
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      [[ -n $pre ]] && COMPREPLY=("${COMPREPLY[@]/#/$pre}")
      return 0 ;;
    ?*) return 0 ;;  # seconds, a delimiter, column names, a count
  esac

  local common="-r --reader= -q --quiet -v --verbose -h --help"
  local opts="-q --quiet -v --verbose -h --help"
  case $cmd in
    "") opts="$common --json --version" ;;
    readers) opts="-q --quiet -v --verbose -h --help --json" ;;
    write) opts="$common --wait= --verify --no-verify --dry-run --drop --wipe --log= --json" ;;
    batch) opts="$common --wait= --verify --no-verify --header --columns= --delimiter= --retry= --drop --wipe --failed= --log= --store= --json" ;;
    read) opts="$common --wait= --json" ;;
    apdu) opts="$common --step --lenient --json" ;;
    reset) opts="$common --json" ;;
    atr) opts="-q --quiet -v --verbose -h --help --json" ;;
    shell) opts="$common --json" ;;
    watch) opts="$opts --json" ;;
  esac
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    # An option that takes a value ends in '=': no blank after it.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && _corvane_cli_compopt -o nospace
  elif [[ -z $cmd ]]; then
    mapfile -t COMPREPLY < <(compgen -W "readers write batch read apdu reset atr shell watch" -- "$cur")
  elif [[ ($cmd == batch || $cmd == apdu) && $nargs -eq 0 ]]; then
    _corvane_cli_compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  elif [[ -z $cur && -z $ended ]]; then
    # Nothing typed yet: what the command takes next.
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "")
  fi
  return 0
}
complete -F _corvane_cli corvane-cli
