#!/usr/bin/env bash
# The demo's terminal for the virtual tag, run on a rig with a stand-in for
# the window: what each command does to the tag and what the private pcscd
# then sees, the messages for commands it refuses, and how it ends (quit,
# end of input, the window closing). Also `corvane-vtag --send` itself.
# Needs CORVANE_VTAG, CORVANE_CLI and the rig's environment.
set -uo pipefail
prompt=$(cd "$(dirname "$0")/../../tools" && pwd)/vtag-prompt
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
send() { "$CORVANE_VTAG" --send "$*"; }
# The reader list as corvane-cli prints it: "card" or "no card" per reader.
cards() { "$CORVANE_CLI" readers | cut -f3 | paste -sd,; }
# Runs the prompt on `input` with a window that waits; sets out and status.
session() {
  out=$(printf '%s' "$1" | timeout 60 "$prompt" --prompt -- sleep 60 2>&1)
  status=$?
}
has() { grep -qF -- "$2" <<<"$1" || fail "$3: no \"$2\" in: $1"; }

# --send: replies, refusals, no tag.
[ "$(send state 0)" = "placed connected powered" ] || [ "$(send state 0)" = "placed connected" ] ||
  fail "state 0: $(send state 0)"
[ "$("$CORVANE_VTAG" --send "halted 0" --send "halted 1" | paste -sd,)" = 0,0 ] ||
  fail "two lines on one connection"
err=$(send bogus 0 2>&1 >/dev/null)
[ $? -eq 1 ] && [[ $err == *'"bogus 0" refused: err command'* ]] || fail "refusal: $err"
CORVANE_VTAG_CTL=/nonexistent/ctl send state 0 2>/dev/null
[ $? -eq 2 ] || fail "no socket must exit 2"

# Each command, what the tag holds and what the daemon sees afterwards.
session $'lift\nquit\n'
[ $status -eq 0 ] || fail "quit: status $status"
has "$out" 'The tag is off "Corvane Virtual PCD 00 00".' lift
[[ $(send state 0) == lifted* ]] || fail "lift: $(send state 0)"
[ "$(cards)" = "no card,no card" ] || fail "lift: the daemon sees $(cards)"

session $'place\nplace 1\nquit\n'
has "$out" 'The tag lies on "Corvane Virtual PCD 00 01".' "place 1"
[ "$(cards)" = "card,card" ] || fail "place: the daemon sees $(cards)"
send lift 1 >/dev/null

session $'tag ntag215\nuid 04A1B2C3D4E5F6\nreader utrust\nquit\n'
has "$out" 'Now a fresh ntag215 lies on "Corvane Virtual PCD 00 00".' tag
has "$out" 'Now a tag with the UID 04A1B2C3D4E5F6 lies on' uid
has "$out" 'Reader 0: reader class utrust.' reader
dump=$(send dump 0)
[ ${#dump} -eq $((135 * 4 * 2)) ] || fail "tag ntag215: ${#dump} hex digits"
[ "${dump:0:6}${dump:8:8}" = 04A1B2C3D4E5F6 ] || fail "uid: ${dump:0:16}"
[[ ${dump:24:8} == E1103E00 ]] || fail "tag ntag215: container ${dump:24:8}"
[ "$(cards)" = "card,no card" ] || fail "swap: the daemon sees $(cards)"
"$CORVANE_CLI" read >/dev/null 2>&1
[ $? -eq 1 ] || fail "the swapped tag does not answer a read"  # it holds no badge
send reader 0 standard >/dev/null

# Refused commands say why and change nothing; the tag type stays.
session $'tag bogus\nreader nope\nbogus\nlimit\nuid 0 1 2\nlift 7\ncli readers\nquit\n'
has "$out" "Tag types: ntag213 ntag215 ntag216" "tag bogus"
has "$out" "Reader classes: standard acr122u" "reader nope"
has "$out" 'Unknown command "bogus"; help lists them.' bogus
has "$out" '"limit" takes 1 value(s)' limit
has "$out" '"uid" takes 1 value(s)' "uid 0 1 2"
has "$out" 'err slot' "lift 7"
has "$out" $'0\tCorvane Virtual PCD 00 00\tcard' "cli readers"
[ ${#dump} -eq $(($(send dump 0 | wc -c) - 1)) ] || fail "a refused tag type changed the tag"
[[ $(send state 0) == placed* ]] || fail "a refused command lifted the tag"

# How it ends: the window's status once input ends, or when the window closes.
out=$(timeout 20 "$prompt" --prompt -- sh -c 'sleep 1; exit 3' </dev/null 2>&1)
[ $? -eq 3 ] || fail "end of input: not the window's status"
has "$out" "No more input" "end of input"
start=$SECONDS
# Input that stays open and says nothing.
out=$(timeout 20 "$prompt" --prompt -- sh -c 'sleep 1; exit 4' 2>&1 < <(sleep 15 2>/dev/null))
[ $? -eq 4 ] || fail "window closed: not its status"
has "$out" "The window closed." "window closed"
[ $((SECONDS - start)) -lt 10 ] || fail "the prompt outlived the window by seconds"
# Without a terminal (and without --prompt) it only waits for the window.
out=$(timeout 20 "$prompt" -- sh -c 'exit 5' </dev/null 2>&1)
[ $? -eq 5 ] && [ -z "$out" ] || fail "no terminal: status or output: $out"
# Ended from outside, it ends the window too.
pidfile=$(mktemp)
"$prompt" -- sh -c 'echo $$ >"$1"; exec sleep 60' sh "$pidfile" </dev/null &
ended=$!
for _ in $(seq 50); do [ -s "$pidfile" ] && break; sleep 0.1; done
kill -TERM "$ended"
wait "$ended"
[ $? -eq 143 ] || fail "TERM: status"
sleep 0.2
! kill -0 "$(cat "$pidfile")" 2>/dev/null || fail "TERM left the window running"
rm -f "$pidfile"
env -u CORVANE_VTAG_CTL "$prompt" -- true 2>/dev/null
[ $? -eq 2 ] || fail "outside the rig it must refuse"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
