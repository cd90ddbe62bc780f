#!/usr/bin/env bash
# corvane-cli.exe write as a whole process beside a bare C client making the
# same PC/SC calls (bench/raw_write.c, built with mingw), both under Wine on
# the rig's tag, taking turns; the medians and their ratio. It prints figures
# and asserts nothing. Run inside tools/wine-rig:
#
#   tools/wine-rig -- bench/windows/write_ratio.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build-windows}" && pwd)
runs=${2:-20}
wine=${CORVANE_WINE_RUN:?"run inside tools/wine-rig"}
# The program as installed (without its debugging details) when it is built.
cli=$build/installer/corvane-cli.exe
[ -e "$cli" ] || cli=$build/bin/corvane-cli.exe
raw=$build/bin/bench_raw_write.exe
l1=$(printf 'a%.0s' $(seq 17)) l2=$(printf 'b%.0s' $(seq 22)) l3=$(printf 'c%.0s' $(seq 22))
# The page commands, as the command line makes them.
mapfile -t pages < <("$wine" "$cli" write --dry-run "$l1" "$l2" "$l3" | tr -d '\r')
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "write_ratio: $* failed" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
median() { sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000}'; }
: >"$CORVANE_RIG_DIR/cli.us" >"$CORVANE_RIG_DIR/raw.us" >"$CORVANE_RIG_DIR/start.us"
for i in $(seq $((runs + 3))); do
  c=$(ms "$wine" "$cli" write -q -r 0 "$l1" "$l2" "$l3")
  r=$(ms "$wine" "$raw" "${pages[@]}")
  s=$(ms "$wine" "$cli" --version)
  [ "$i" -le 3 ] && continue  # the first rounds warm the caches
  echo "$c" >>"$CORVANE_RIG_DIR/cli.us"
  echo "$r" >>"$CORVANE_RIG_DIR/raw.us"
  echo "$s" >>"$CORVANE_RIG_DIR/start.us"
done
cli_ms=$(median <"$CORVANE_RIG_DIR/cli.us")
raw_ms=$(median <"$CORVANE_RIG_DIR/raw.us")
start_ms=$(median <"$CORVANE_RIG_DIR/start.us")
echo "corvane-cli.exe write under Wine, whole process (median of $runs): $cli_ms ms"
echo "C client, same PC/SC calls, under Wine (median of $runs): $raw_ms ms"
echo "corvane-cli.exe --version under Wine, the start alone (median of $runs): $start_ms ms"
awk -v c="$cli_ms" -v r="$raw_ms" 'BEGIN { printf "ratio corvane-cli.exe / C client: %.2f (goal: at most 1.3)\n", c / r }'
