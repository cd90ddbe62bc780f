# What the Windows tests under Wine share: the virtual tag's control, the
# case bookkeeping and Windows paths. Sourced by each test once `vtag` and
# `only` (the cases asked for, none: all) are set; `blank_uid` names the UID
# each case's tag starts with.
passed=0
failed=0
failures=()
case_name=""
case_ok=1
case_done=0

# The tag's control socket; waits run in the root, whose pcsc-lite the
# daemon speaks.
tag() { "$vtag" --send "$*"; }
tag_wait() { chroot "$CORVANE_WINE_ROOT" "$vtag" --wait-ready 10 "$@" >/dev/null; }
# A path as Windows programs name it (Z:\...).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# begin NAME: false when NAME is not among the cases asked for. Each case
# starts from the same tag: its UID, blank pages, writable, the standard reader.
begin() {
  case_name=$1
  case_ok=1
  case_done=0
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $1 "* ]]; then
    case_name=""
    return 1
  fi
  tag "tag 0 ntag213" >/dev/null
  tag "uid 0 ${blank_uid:-04123456789ABC}" >/dev/null
  tag "fill 0 AA" >/dev/null
  tag "readonly 0 0" >/dev/null
  tag "reader 0 standard" >/dev/null
  return 0
}
fail() {
  case_ok=0
  echo "    $*"
}
# Counts the case that ends (a test's own `end` calls it last).
tally() {
  [ -n "$case_name" ] || return 0
  if [ $case_ok -eq 1 ]; then
    echo "PASS $case_name"
    passed=$((passed + 1))
  else
    echo "FAIL $case_name"
    failed=$((failed + 1))
    failures+=("$case_name")
  fi
}
