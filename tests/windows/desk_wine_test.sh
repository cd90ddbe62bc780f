#!/usr/bin/env bash
# The badge desk's Win32 window under Wine on a private Xvfb, driven by X
# input alone (xdotool), against the rig's daemon and virtual tag. Each case
# says PASS or FAIL with what it saw; the exit status is 1 when any case
# failed.
#
#   tests/windows/desk_wine_test.sh [BUILD_DIR] [CASE...]
#
# It starts the X server and a window manager, then runs itself inside
# tools/wine-rig with the server's socket bound into the Wine root.
#
# CORVANE_DESK_PROGRAM names the program, with any words that go before the
# desk's own arguments (--batch LIST ...): BUILD_DIR/bin/corvane.exe unless set.
# CORVANE_DESK_SHOT=FILE.png keeps a picture of the desk after two badges
# (ImageMagick's import).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-windows}" && pwd)
shift || true
only=("$@")
for tool in Xvfb xdotool xclip openbox xprop; do
  command -v "$tool" >/dev/null || { echo "desk_wine_test: $tool missing (scripts/setup --windows)" >&2; exit 2; }
done
if [ -z "${CORVANE_WINE_RUN:-}" ]; then
  source "$here/x_server.sh"
  start_x_server --wm || exit 2
  "$source_dir/tools/wine-rig" --bind /tmp/.X11-unix -- "$0" "$build" "${only[@]}"
  exit $?
fi
read -r -a program <<<"${CORVANE_DESK_PROGRAM:-$build/bin/corvane.exe}"
wine=${CORVANE_WINE_RUN:?"run inside tools/wine-rig"}
vtag=${CORVANE_VTAG:-$source_dir/build/bin/corvane-vtag}
host_cli=$source_dir/build/bin/corvane-cli
work=$CORVANE_RIG_DIR/desk
mkdir -p "$work"
[ -e "${program[0]}" ] || { echo "desk_wine_test: ${program[0]} not built (scripts/build-windows)" >&2; exit 2; }
[ -x "$host_cli" ] || { echo "desk_wine_test: $host_cli not built" >&2; exit 2; }
desk_pid=""
trap '[ -n "$desk_pid" ] && kill "$desk_pid" 2>/dev/null' EXIT

blank_uid=04000000000001
source "$here/cases.sh"
# The bytes of reader SLOT's tag from PAGE on, COUNT of them, in hex.
mem() {
  local dump
  dump=$(tag "dump $1") || return 1
  echo "${dump:$(($2 * 8)):$(($3 * 2))}"
}
# Another tag laid on reader 0: its UID, every page AA.
swap() {
  tag "lift 0" >/dev/null && tag_wait --absent 0 &&
    tag "uid 0 $1" >/dev/null && tag "fill 0 AA" >/dev/null &&
    tag "place 0" >/dev/null && tag_wait --present 0
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
end() { tally; }

# Waits up to SECONDS for a command to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
# The X window whose title matches the pattern, if one is mapped.
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
# Keys go to the window that has the X focus, as typed.
keys() {
  local w
  w=$(window "$1")
  shift
  [ -n "$w" ] || return 1
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --delay 60 "$@"
}
# The desk's status line as the user copies it: a click on it, Ctrl+A,
# Ctrl+C, and the X clipboard; then Ctrl+F and Esc give the table the focus
# again.
status() {
  local w WIDTH HEIGHT X Y SCREEN WINDOW
  w=$(window "$title")
  [ -n "$w" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool windowactivate --sync "$w" >/dev/null 2>&1
  xdotool mousemove --window "$w" 60 $((HEIGHT - 30)) click 1 key ctrl+a ctrl+c
  sleep 0.2
  timeout 5 xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
  xdotool key --delay 60 ctrl+f Escape
}
# Waits for the status line to hold TEXT.
status_has() {
  local text=$1 end=$((SECONDS + ${2:-30}))
  while [ $SECONDS -lt $end ]; do
    last_status=$(status)
    [[ "$last_status" == *"$text"* ]] && return 0
    sleep 0.3
  done
  fail "the status line never held \"$text\"; last: $last_status"
  return 1
}
last_status=""
lines_in() { if [ -e "$1" ]; then tr -d '\r' <"$1" | grep -c .; else echo 0; fi; }
# The desk on ARGS in the background; its output in desk.out and desk.err.
start_desk() {
  "$wine" "${program[@]}" "$@" </dev/null >"$work/desk.out" 2>"$work/desk.err" &
  desk_pid=$!
}
stop_desk() {
  local rc
  wait "$desk_pid"
  rc=$?
  desk_pid=""
  return $rc
}
# expect_badge WHAT LINE1 LINE2 LINE3: the tag holds from page 4 on the pages
# Linux's corvane-cli makes of the same lines.
expect_badge() {
  local want got
  want=$("$host_cli" write --dry-run "$2" "$3" "$4" | sed -n 's/^FFD600[0-9A-F]\{2\}04\([0-9A-F]\{8\}\)$/\1/p' | tr -d '\n')
  [ -n "$want" ] || { fail "$1: no page commands for $2, $3, $4"; return; }
  got=$(mem 0 4 $((${#want} / 2)))
  [ "$got" == "$want" ] || fail "$1: the tag holds $got from page 4, expected $want"
}

# --- Three rows, each on its own tag: Enter writes the tag lying there (and
# on a written tag asks before writing over it), Alt+S skips a row, typing
# in the table finds another and Enter in the find box makes it the next
# badge; each new tag laid on takes the next badge. The tags' bytes, the
# audit log and the exit status tell.
if begin three-tags; then
  list=$work/guests.csv
  printf 'First,Last,Role\r\nAnna,Berg,Crew\r\nBo,Chen,Staff\r\nCarl,Dahl,Guest\r\n' >"$list"
  rm -f "$work"/guests-log*.csv
  log=$work/guests-log.csv journal=$work/guests-log-journal.csv
  tag "uid 0 04000000000A01" >/dev/null
  start_desk --batch "$(winpath "$list")" --header
  title="Badge desk - guests.csv"
  wait_for 60 has_window "$title - 0 of 3 written" || fail "no desk window: $(cat "$work/desk.err")"
  # The tag lying there when the desk opens is written only on Enter.
  status_has "for line 2: Anna"
  keys "$title" Return || fail "no window for Enter"
  wait_for 30 has_window "$title - 1 of 3 written" || fail "Enter did not write the tag lying there"
  expect_badge "tag 1 (Enter)" Anna Berg Crew
  # Enter on a tag that holds a badge of the list asks first, and Enter in
  # the question keeps the badge. (The status line is read only before the
  # first write: after one, the wait's notes on the tag may take its place.)
  keys "$title" Return || fail "no window for Enter"
  wait_for 30 has_window "^Write over a badge$" || fail "no question for the written tag"
  keys "^Write over a badge$" Return || fail "no question to answer"
  wait_for 30 eval '! has_window "^Write over a badge$"' || fail "the question stayed"
  expect_badge "tag 1 (kept)" Anna Berg Crew
  # Alt+S skips line 3 (Bo): the journal keeps it, in the same step that
  # gives the next tag line 4.
  before=$(lines_in "$journal")
  keys "$title" alt+s || fail "no window for Alt+S"
  wait_for 30 eval '[ "$(lines_in "$journal")" -gt "$before" ]' || fail "Alt+S skipped no row"
  swap 04000000000A02 || fail "the second tag could not be laid"
  wait_for 30 has_window "$title - 2 of 3 written" || fail "the second tag was not written"
  expect_badge "tag 2 (line 3 skipped)" Carl Dahl Guest
  if [ -n "${CORVANE_DESK_SHOT:-}" ]; then
    # The screen as it stands, cut to the window and its frame.
    import -window root "$work/screen.png" 2>/dev/null &&
      convert "$work/screen.png" -bordercolor black -border 1 -fuzz 2% -trim +repage \
        "$CORVANE_DESK_SHOT" || fail "no picture taken"
  fi
  # Typing in the table finds Bo; Enter in the find box makes him next.
  before=$(lines_in "$journal")
  keys "$title" c h e n Return || fail "no window for the find"
  wait_for 30 eval '[ "$(lines_in "$journal")" -gt "$before" ]' || fail "the find took no row"
  swap 04000000000A03 || fail "the third tag could not be laid"
  wait_for 30 has_window "$title - 3 of 3 written" || fail "the third tag was not written"
  expect_badge "tag 3 (found)" Bo Chen Staff
  # Alt+O closes the desk: status 0.
  keys "$title" alt+o || fail "no window for Alt+O"
  stop_desk
  rc=$?
  [ $rc -eq 0 ] || fail "the desk ended with status $rc: $(cat "$work/desk.err")"
  tr -d '\r' <"$log" >"$work/log.txt" 2>/dev/null
  for want in ",04000000000A01,Anna,Berg,Crew," ",04000000000A02,Carl,Dahl,Guest," \
    ",04000000000A03,Bo,Chen,Staff,"; do
    grep -F -- "$want" "$work/log.txt" | grep -q "written and verified" ||
      fail "the audit log lacks $want: $(cat "$work/log.txt")"
  done
  [ "$(grep -c . "$work/log.txt")" -eq 3 ] ||
    fail "the audit log holds other than three badges: $(cat "$work/log.txt")"
fi
end

# --- A row that cannot be written: Alt+X exports it for the spreadsheet
# (the save box takes the name it offers on Enter), F2 edits it, and Enter
# writes the row selected with the arrow keys onto the tag lying there.
if begin export-edit-select; then
  list=$work/crew.csv
  printf 'First,Last,Role\r\n"Kim, Jr",Al,Crew\r\nBo,Chen,Staff\r\n' >"$list"
  rm -f "$work"/crew-log*.csv "$work/crew-failed.csv"
  tag "uid 0 04000000000B01" >/dev/null
  start_desk --batch "$(winpath "$list")" --header
  title="Badge desk - crew.csv"
  wait_for 60 has_window "$title - 0 of 1 written" || fail "no desk window: $(cat "$work/desk.err")"
  status_has "for line 3: Bo"
  keys "$title" alt+x || fail "no window for Alt+X"
  wait_for 30 has_window "^Export the rows to do again$" || fail "no box for the export"
  keys "^Export the rows to do again$" Return
  wait_for 30 test -s "$work/crew-failed.csv"
  if [ -e "$work/crew-failed.csv" ]; then
    head -c 3 "$work/crew-failed.csv" | od -An -tx1 | grep -q "ef bb bf" || fail "the export has no byte order mark"
    tr -d '\r' <"$work/crew-failed.csv" | sed '1s/^\xEF\xBB\xBF//' >"$work/failed.txt"
    head -1 "$work/failed.txt" | grep -q "^First,Last,Role,Reason$" || fail "the export's header: $(head -1 "$work/failed.txt")"
    grep -q '^"Kim, Jr",Al,Crew,' "$work/failed.txt" || fail "the export lacks the row: $(cat "$work/failed.txt")"
    [ "$(grep -c . "$work/failed.txt")" -eq 2 ] || fail "the export holds: $(cat "$work/failed.txt")"
  else
    fail "no export at $work/crew-failed.csv"
  fi
  # Up selects line 2; F2 opens its lines, the first one selected: typed over.
  keys "$title" Up F2 || fail "no window for F2"
  wait_for 30 has_window "^Line 2 of the list$" || fail "no editor for line 2"
  keys "^Line 2 of the list$" K i m Return
  wait_for 30 has_window "$title - 0 of 2 written" || fail "the edit did not make line 2 a badge"
  # The table shows the next badge (line 3) selected again: Up, then Enter.
  keys "$title" Up Return
  wait_for 30 has_window "$title - 1 of 2 written" || fail "Enter did not write the selected row"
  expect_badge "the edited row" Kim Al Crew
  keys "$title" alt+o
  stop_desk || fail "the desk ended with status $?"
  tr -d '\r' <"$work/crew-log.csv" 2>/dev/null | grep -q ",04000000000B01,Kim,Al,Crew,written and verified" ||
    fail "the audit log: $(cat "$work/crew-log.csv" 2>/dev/null)"
fi
end

# --- A list that cannot be read: one line on standard error, a box that
# Enter closes, and status 2.
if begin unreadable-list; then
  start_desk --batch "$(winpath "$work/no such list.csv")"
  wait_for 60 has_window "^Badge desk$" || fail "no box for the unreadable list"
  keys "^Badge desk$" Return
  stop_desk
  rc=$?
  [ $rc -eq 2 ] || fail "status $rc, expected 2"
  tr -d '\r' <"$work/desk.err" >"$work/err.txt"
  grep -q "^corvane: .*no such list.csv" "$work/err.txt" || fail "standard error: $(cat "$work/err.txt")"
  [ "$(grep -c . "$work/err.txt")" -eq 1 ] || fail "more than one line: $(cat "$work/err.txt")"
fi
end

echo "Windows badge desk under Wine: $passed passed, $failed failed${failures:+ (${failures[*]})}"
[ "$failed" -eq 0 ]
