#!/usr/bin/env bash
# corvane.exe, the main dialog, under Wine on a private Xvfb against the rig's
# daemon and virtual tag, driven by X input alone (xdotool); what the dialog
# shows is read back with dialog_probe.exe, the clipboard with xclip, the
# badge from the tag's memory. Each case says PASS or FAIL with what it saw;
# the exit status is 1 when any case failed. Screenshots land in
# BUILD_DIR/test-output/.
#
#   tests/windows/dialog_wine_test.sh [BUILD_DIR] [CASE...]
#
# It starts the X server, then runs itself inside tools/wine-rig with the
# server's socket bound into the Wine root (Wine's desktop process takes the
# display when the rig starts it).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-windows}" && pwd)
shift || true

if [ -z "${CORVANE_WINE_RUN:-}" ]; then
  source "$here/x_server.sh"
  start_x_server || exit 2
  "$source_dir/tools/wine-rig" --bind /tmp/.X11-unix -- "$0" "$build" "$@"
  exit $?
fi

only=("$@")
wine=$CORVANE_WINE_RUN
vtag=${CORVANE_VTAG:-$source_dir/build/bin/corvane-vtag}
host_cli=$source_dir/build/bin/corvane-cli
drag_source=$source_dir/build/bin/corvane-drag-source
exe=$build/bin/corvane.exe
probe_exe=$build/bin/dialog_probe.exe
shots=$build/test-output
work=$CORVANE_RIG_DIR/dialog
mkdir -p "$work" "$shots"
cd "$work"
for f in "$exe" "$probe_exe"; do
  [ -e "$f" ] || { echo "dialog_wine_test: $f not built (scripts/build-windows)" >&2; exit 2; }
done

title="NFC Mirelle Demo"
console_title="Dbg Console - Corvane (Advanced)"
about_title="About NFC Mirelle Demo"
IDC_APDU_TEXT=1002 IDC_STATUS=1007 IDC_READERS=1000 IDC_LINE1=1010

source "$here/cases.sh"
pid=""

probe() { "$wine" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
item() { probe text "$title" "$1"; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local n=$1
  shift
  for _ in $(seq "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
status_is() { [ "$(item $IDC_STATUS)" == "$1" ]; }
status_starts() { [[ "$(item $IDC_STATUS)" == "$1"* ]]; }
visible() { probe visible "$1"; }
hidden() { ! probe visible "$1"; }
# The X window of a title (xdotool takes a pattern: the title's own
# brackets and dots are escaped).
xwin() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')
  xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | head -1
}
keys() {
  xdotool key --delay 40 "$@"
  sleep 0.1
}
type_text() {
  xdotool type --delay 30 "$1"
  sleep 0.1
}
shot() { import -window root "$shots/$1.png" 2>/dev/null || true; }

# Each case's last step: a case that stopped midway (a bad expansion) fails.
done_case() { case_done=1; }
end() {
  [ -n "$case_name" ] || return 0
  [ "$case_done" -eq 1 ] || fail "the case stopped midway"
  [ $case_ok -eq 1 ] || shot "FAIL-$case_name"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  pid=""
  tally
}

# Starts the dialog and waits until it shows with the readers listed and the
# keyboard's focus; $win is its X window.
win=""
start() {
  "$wine" "$exe" >"$work/out" 2>"$work/err" &
  pid=$!
  win=""
  wait_for 150 eval 'win=$(xwin "$title"); [ -n "$win" ]' || {
    fail "the dialog never showed"
    return 1
  }
  wait_for 100 eval '[ "$(item $IDC_READERS)" == "Corvane Virtual PCD 00 00" ]' ||
    fail "the reader list holds: $(item $IDC_READERS)"
  xdotool windowfocus --sync "$win"
  return 0
}
# Esc ends the dialog, and the program with status 0.
finish() {
  xdotool windowfocus --sync "$win" 2>/dev/null
  keys Escape
  local rc=0
  if ! wait_for 100 eval '! kill -0 "$pid" 2>/dev/null'; then
    fail "Esc did not end the dialog"
    shot "FAIL-$case_name-esc"
    kill "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  rc=$?
  [ "$rc" -eq 0 ] || fail "corvane.exe ended with status $rc"
  pid=""
}
# The bytes of the tag from PAGE on, COUNT of them, in hex.
mem() {
  local dump
  dump=$(tag "dump 0") || return 1
  echo "${dump:$(($1 * 8)):$(($2 * 2))}"
}
# The data bytes of the page commands the command line makes for the lines.
badge_bytes() { "$host_cli" write --dry-run "$@" | cut -c11-18 | tr -d '\n'; }

# --- Three lines typed and Write: the badge is on the tag, read back and said so.
if begin write; then
  if start; then
    # The ö comes as a user would paste it from another program (a typed
    # one needs a keymap Wine reads).
    # The paste waits until X has the text and Wine's clipboard has taken it
    # over: xclip owns the selection a moment after it returns.
    printf 'Anna Schröder' | xclip -selection clipboard -i 2>/dev/null
    wait_for 50 eval '[ "$(xclip -selection clipboard -o 2>/dev/null)" == "Anna Schröder" ]' ||
      fail "X's clipboard never held the text"
    wait_for 50 eval '[ "$(probe clipboard)" == "Anna Schröder" ]' ||
      fail "Wine's clipboard never took the text: $(probe clipboard)"
    keys ctrl+v
    wait_for 30 eval '[ "$(item $IDC_LINE1)" == "Anna Schröder" ]' ||
      fail "Line 1 after the paste: $(item $IDC_LINE1)"
    keys Tab
    type_text "Team Blue"
    keys Tab
    type_text "x"
    keys alt+w
    wait_for 150 status_starts "Badge written and verified:" ||
      fail "status after Write: $(item $IDC_STATUS)"
    want=$(badge_bytes "Anna Schröder" "Team Blue" "x")
    got=$(mem 4 $((${#want} / 2)))
    [ "$got" == "$want" ] || fail "tag from page 4: $got, expected $want"
    shot dialog-written
    finish
  fi
  done_case
fi
end

# --- Reset after a Write: the card's ATR and name on the status line.
if begin reset; then
  if start; then
    type_text "Bo"
    keys alt+w
    wait_for 150 status_starts "Badge written and verified:" ||
      fail "status after Write: $(item $IDC_STATUS)"
    wait_for 50 probe enabled "$title" 1005 || fail "Reset is not enabled after the Write"
    keys alt+r
    atr=3B8F8001804F0CA0000003060300030000000068
    wait_for 100 status_is "$atr (T=1). Card: MIFARE Ultralight / NTAG (Type 2)." ||
      fail "status after Reset: $(item $IDC_STATUS)"
    finish
  fi
  done_case
fi
end

# --- An APDU list runs in the console; text marked there reaches the
# clipboard; a key ends the batch and the dialog takes input again; the
# text is kept in the profile in the registry.
if begin console; then
  if start; then
    keys alt+w
    wait_for 150 status_starts "Badge written and verified:" ||
      fail "status after Write: $(item $IDC_STATUS)"
    keys ctrl+shift+a
    wait_for 50 eval '[ "$(xwin "$title")" == "$win" ]' || true
    type_text "FFCA000000;FFB0000404"
    keys alt+a
    if ! wait_for 100 visible "$console_title"; then
      fail "no console"
    else
      con=$(xwin "$console_title")
      read -r cw ch < <(probe client "$console_title")
      cell_w=$((cw / 80)) cell_h=$((ch / 25))
      # Rows 0 to 5 from the first column to the last: the batch's first APDU.
      xdotool mousemove --window "$con" 1 $((cell_h / 2)) sleep 0.05 mousedown 1 sleep 0.05 \
        mousemove --window "$con" $((cell_w * 40)) $((cell_h * 3)) sleep 0.05 \
        mousemove --window "$con" $((cw - 2)) $((cell_h * 5 + cell_h / 2)) sleep 0.05 mouseup 1
      shot console-marked
      # Rows with CR LF on the Windows clipboard; X programs get LF.
      want=$'\r\n\r\n --> FFCA000000.\r\n <-- 04123456789ABC(9000).\r\n #-- (none).\r\n\r\n'
      win_clip() { "$wine" "$probe_exe" clipboard 2>/dev/null | od -An -c; }
      x_clip() { xclip -selection clipboard -o 2>/dev/null | od -An -c; }
      wait_for 50 eval '[ "$(win_clip)" == "$(printf %s "$want" | od -An -c)" ]' ||
        fail "the Windows clipboard: $(win_clip)"
      [ "$(x_clip)" == "$(printf %s "$want" | tr -d '\r' | od -An -c)" ] ||
        fail "the X clipboard: $(x_clip)"
      shot console
      xdotool windowfocus --sync "$con" 2>/dev/null
      keys space
      wait_for 100 hidden "$console_title" || fail "a key did not end the batch"
    fi
    url=$("$wine" reg query 'HKCU\Software\Corvane\Corvane\Apdu-File' /v URL 2>/dev/null |
      tr -d '\r' | sed -n 's/^ *URL *REG_SZ *//p')
    [ "$url" == "FFCA000000;FFB0000404" ] || fail "the profile holds: $url"
    # The dialog again: one APDU on the status line. From APDU, Shift+Tab
    # selects the APDU text.
    xdotool windowfocus --sync "$win"
    keys shift+Tab
    type_text "FFCA000000"
    keys alt+a
    wait_for 100 status_is "04123456789ABC(9000)" || fail "one APDU: $(item $IDC_STATUS)"
    finish
  fi
  done_case
fi
end

# --- The remembered APDU text comes back at the next start.
if begin profile; then
  "$wine" reg add 'HKCU\Software\Corvane\Corvane\Apdu-File' /v URL /d 'FFCA000000;FFB0000404' \
    /f >/dev/null 2>&1
  if start; then
    [ "$(item $IDC_APDU_TEXT)" == "FFCA000000;FFB0000404" ] ||
      fail "the APDU text at start: $(item $IDC_APDU_TEXT)"
    finish
  fi
  done_case
fi
end

# --- About from the system menu (Alt+Space, its last item); Enter closes it.
if begin about; then
  if start; then
    keys alt+space
    sleep 0.3
    keys Up Return
    wait_for 50 visible "$about_title" || fail "no About box"
    shot about
    keys Return
    wait_for 50 hidden "$about_title" || fail "Enter did not close the About box"
    visible "$title" || fail "the dialog went with the About box"
    finish
  fi
  done_case
fi
end

# --- A file dragged from another program onto the dialog: its path is the
# APDU text.
if begin drop; then
  if [ ! -x "$drag_source" ]; then
    # Made with the Linux tests (scripts/test); counted neither way.
    echo "SKIP drop: $drag_source is built with the Linux tests (scripts/test)"
    case_name=""
  elif start; then
    script=$work/dropped.apdu
    printf 'FFCA000000\n' >"$script"
    DISPLAY=$DISPLAY "$drag_source" "$script" >/dev/null 2>&1 &
    source_pid=$!
    from=""
    wait_for 100 eval 'from=$(xwin "Corvane drag source"); [ -n "$from" ]' || fail "no drag source"
    if [ -n "$from" ]; then
      moves=(mousemove --window "$from" 80 50 sleep 0.2 mousedown 1)
      for step in 1 2 3 4 5 6; do
        moves+=(sleep 0.1 mousemove --window "$win" $((150 + step * 10)) 150)
      done
      xdotool "${moves[@]}" sleep 0.3 mouseup 1
      want="Z:${script//\//\\}"
      wait_for 50 eval '[ "$(item $IDC_APDU_TEXT)" == "$want" ]' ||
        fail "APDU text after the drop: $(item $IDC_APDU_TEXT), expected $want"
    fi
    kill "$source_pid" 2>/dev/null
    wait "$source_pid" 2>/dev/null
    finish
  fi
  done_case
fi
end

# --- Enter in a line presses OK: the dialog ends.
if begin enter; then
  if start; then
    type_text "Ann"
    keys Return
    if ! wait_for 100 eval '! kill -0 "$pid" 2>/dev/null'; then
      fail "Enter did not end the dialog"
      kill "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    rc=$?
    [ "$rc" -eq 0 ] || fail "corvane.exe ended with status $rc"
    pid=""
  fi
  done_case
fi
end

# --- The badge desk's options: not in this build, said, status 2.
# --- The badge desk from the dialog's system menu: the list picked in the
# open box, its header row said with Enter on the question, Enter writes the
# tag lying there, and Alt+O gives the dialog back.
if begin desk-menu; then
  list=$work/menu-guests.csv
  printf 'First,Last,Role\r\nAnna,Berg,Crew\r\nBo,Chen,Staff\r\n' >"$list"
  rm -f "$work"/menu-guests-log*.csv
  if start; then
    keys alt+space
    sleep 0.3
    keys Up Up Return
    wait_for 100 visible "Open a list of badges" || fail "no open box"
    type_text "$(winpath "$list")"
    keys Return
    wait_for 50 visible "Badge desk" || fail "no question about the header row"
    keys Return
    desk="Badge desk - menu-guests.csv"
    wait_for 100 visible "$desk - 0 of 2 written" || fail "no desk window"
    shot desk-menu
    xdotool windowfocus --sync "$(xwin "$desk - 0 of 2 written")" 2>/dev/null
    keys Return
    wait_for 100 visible "$desk - 1 of 2 written" || fail "Enter wrote no badge"
    got=$(mem 4 $(($(badge_bytes Anna Berg Crew | wc -c) / 2)))
    [ "$got" == "$(badge_bytes Anna Berg Crew)" ] || fail "the tag holds $got"
    keys alt+o
    wait_for 100 eval '[ -z "$(xwin "$desk - 1 of 2 written")" ]' || fail "Alt+O left the desk open"
    visible "$title" || fail "the dialog went with the desk"
    finish
  fi
  done_case
fi
end

if begin desk-options; then
  # The desk's own options go to the desk: one without its value is refused
  # on standard error, before any window.
  "$wine" "$exe" --batch >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 2 ] || fail "exit status $rc, expected 2"
  grep -q "^corvane: " "$work/err" || fail "standard error: $(cat "$work/err")"
  done_case
fi
end

echo "Windows dialog under Wine: $passed passed, $failed failed${failures:+ (${failures[*]})}"
[ "$failed" -eq 0 ]
