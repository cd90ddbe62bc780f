#!/usr/bin/env bash
# corvane.exe under Wine on a private Xvfb, beside the floors it is held
# against; it prints figures and asserts nothing:
#   - the dialog's Write (from the key press to the tag's last answer, the
#     read-back included) beside the bare C client making the same PC/SC calls
#     (bench/raw_write.c, the whole process, and less a program's start);
#   - the time from the start to the dialog's window showing, beside the
#     main dialog's own template and manifest as a bare Win32 dialog with no
#     program behind it (bench/windows/controls_dialog.cpp): what corvane.exe
#     adds to its dialog, the figure with a goal; and beside an empty dialog
#     of the same size (bench/windows/bare_dialog.cpp): what Wine's controls
#     and common controls 6 cost before any program, a floor no program with
#     those controls goes under.
#
#   bench/windows/dialog_ratio.sh [BUILD_DIR] [RUNS]
#
# It starts the X server, then runs itself inside tools/wine-rig with the
# server's socket bound into the Wine root.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-windows}" && pwd)
runs=${2:-15}

if [ -z "${CORVANE_WINE_RUN:-}" ]; then
  source "$source_dir/tests/windows/x_server.sh"
  start_x_server || exit 2
  "$source_dir/tools/wine-rig" --bind /tmp/.X11-unix -- "$0" "$build" "$runs"
  exit $?
fi

wine=$CORVANE_WINE_RUN
vtag=${CORVANE_VTAG:-$source_dir/build/bin/corvane-vtag}
# The program as installed (without its debugging details) when it is built.
exe=$build/installer/corvane.exe
[ -e "$exe" ] || exe=$build/bin/corvane.exe
probe_exe=$build/bin/dialog_probe.exe
raw=$build/bin/bench_raw_write.exe
bare=$build/bin/bench_bare_dialog.exe
controls=$build/bin/bench_controls_dialog.exe
cli=$build/bin/corvane-cli.exe
for f in "$exe" "$probe_exe" "$raw" "$bare" "$controls" "$cli"; do
  [ -e "$f" ] || { echo "dialog_ratio: $f not built (scripts/build-windows)" >&2; exit 2; }
done
title="NFC Mirelle Demo"
data=$CORVANE_RIG_DIR/bench
mkdir -p "$data"

tag() { "$vtag" --send "$*"; }
count() { tag "count 0" | sed 's/^ok //'; }
item() { "$wine" "$probe_exe" text "$title" "$1" 2>/dev/null | tr -d '\r'; }
now_us() { echo $(($(date +%s%N) / 1000)); }
shown() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
wait_for() {
  local n=$1
  shift
  for _ in $(seq "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
median() { sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000}'; }

# --- Start to the window showing: the program, then the bare dialog.
# $1: the program, $2: its title; the microseconds until the window shows.
showing() {
  local t0 t1 pid w=""
  t0=$(now_us)
  "$wine" "$1" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 3000); do
    w=$(shown "$2")
    [ -n "$w" ] && break
  done
  t1=$(now_us)
  [ -n "$w" ] || { echo "dialog_ratio: $2 never showed" >&2; kill "$pid"; exit 1; }
  xdotool windowfocus --sync "$w" key Escape 2>/dev/null
  wait_for 100 eval '! kill -0 "$pid" 2>/dev/null' || kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo $((t1 - t0))
}
: >"$data/show.us" >"$data/bare.us" >"$data/controls.us"
for i in $(seq $((runs + 2))); do
  s=$(showing "$exe" "$title") || exit 1
  b=$(showing "$bare" "Bare dialog") || exit 1
  c=$(showing "$controls" "Controls dialog") || exit 1
  [ "$i" -le 2 ] && continue  # the first rounds warm the caches
  echo "$s" >>"$data/show.us"
  echo "$b" >>"$data/bare.us"
  echo "$c" >>"$data/controls.us"
done

# --- The dialog's Write beside the raw client, taking turns.
l1=$(printf 'a%.0s' $(seq 17)) l2=$(printf 'b%.0s' $(seq 22)) l3=$(printf 'c%.0s' $(seq 22))
mapfile -t pages < <("$wine" "$cli" write --dry-run "$l1" "$l2" "$l3" | tr -d '\r')
"$wine" "$exe" >/dev/null 2>&1 &
pid=$!
wait_for 150 eval 'win=$(shown "$title"); [ -n "$win" ]' || { echo "dialog_ratio: no dialog" >&2; exit 1; }
wait_for 100 eval '[ -n "$(item 1000)" ]' || { echo "dialog_ratio: no reader listed" >&2; exit 1; }
xdotool windowfocus --sync "$win"
xdotool type --delay 20 "$l1"
xdotool key Tab
xdotool type --delay 20 "$l2"
xdotool key Tab
xdotool type --delay 20 "$l3"
# One Write: the dialog's, from the key to the tag's last answer, into
# $write_us.
apdus=0
write_us=0
dialog_write() {
  local before t0 t1
  tag "fill 0 AA" >/dev/null
  before=$(count)
  t0=$(now_us)
  xdotool key alt+w
  if [ "$apdus" -eq 0 ]; then
    # The first Write says how many APDUs a Write takes.
    wait_for 300 eval '[[ "$(item 1007)" == "Badge written and verified:"* ]]' ||
      { echo "dialog_ratio: the Write said: $(item 1007)" >&2; exit 1; }
    apdus=$(($(count) - before))
    t1=$(now_us)
  else
    while [ "$(count)" -lt $((before + apdus)) ]; do :; done
    t1=$(now_us)
    wait_for 300 eval '[[ "$(item 1007)" == "Badge written and verified:"* ]]' ||
      { echo "dialog_ratio: the Write said: $(item 1007)" >&2; exit 1; }
  fi
  # Close: the Write is offered again.
  xdotool key alt+c
  wait_for 100 "$wine" "$probe_exe" enabled "$title" 1003 ||
    { echo "dialog_ratio: Write not offered again" >&2; exit 1; }
  write_us=$((t1 - t0))
}
ms_us() {
  local t0 t1
  t0=$(now_us)
  "$@" >/dev/null 2>&1 || { echo "dialog_ratio: $* failed" >&2; exit 1; }
  t1=$(now_us)
  echo $((t1 - t0))
}
: >"$data/write.us" >"$data/raw.us" >"$data/start.us"
for i in $(seq $((runs + 2))); do
  dialog_write
  d=$write_us
  r=$(ms_us "$wine" "$raw" "${pages[@]}") || exit 1
  s=$(ms_us "$wine" "$cli" --version) || exit 1
  [ "$i" -le 2 ] && continue
  echo "$d" >>"$data/write.us"
  echo "$r" >>"$data/raw.us"
  echo "$s" >>"$data/start.us"
done
xdotool windowfocus --sync "$win" key Escape 2>/dev/null
wait "$pid" 2>/dev/null

show_ms=$(median <"$data/show.us")
bare_ms=$(median <"$data/bare.us")
controls_ms=$(median <"$data/controls.us")
write_ms=$(median <"$data/write.us")
raw_ms=$(median <"$data/raw.us")
start_ms=$(median <"$data/start.us")
echo "corvane.exe, start to the dialog showing (median of $runs): $show_ms ms"
echo "the main dialog's template and manifest as a bare dialog, start to showing (median of $runs): $controls_ms ms"
awk -v a="$show_ms" -v c="$controls_ms" 'BEGIN { printf "ratio corvane.exe / its bare dialog: %.2f (goal: at most 1.2)\n", a / c }'
echo "an empty dialog of the same size, start to showing (median of $runs): $bare_ms ms"
awk -v c="$controls_ms" -v b="$bare_ms" 'BEGIN { printf "ratio the bare dialog / the empty one, the controls under Wine: %.2f\n", c / b }'
awk -v a="$show_ms" -v b="$bare_ms" 'BEGIN { printf "ratio corvane.exe / the empty dialog: %.2f\n", a / b }'
echo "the dialog's Write, key to the tag's last answer, $apdus APDUs (median of $runs): $write_ms ms"
echo "C client, same PC/SC calls, whole process under Wine (median of $runs): $raw_ms ms"
echo "a program's start under Wine, corvane-cli.exe --version (median of $runs): $start_ms ms"
awk -v d="$write_ms" -v r="$raw_ms" -v s="$start_ms" 'BEGIN {
  printf "ratio the dialog'"'"'s Write / C client: %.2f (goal: at most 1.3)\n", d / r
  if (r > s) printf "ratio the dialog'"'"'s Write / C client less a start: %.2f\n", d / (r - s)
}'
