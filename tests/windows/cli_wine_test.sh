#!/usr/bin/env bash
# corvane-cli.exe under Wine against the rig's daemon and virtual tag, run
# inside tools/wine-rig (scripts/test-windows): each case says PASS or FAIL
# with what it saw; the exit status is 1 when any case failed.
#
#   tools/wine-rig -- tests/windows/cli_wine_test.sh [BUILD_DIR] [CASE...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-windows}" && pwd)
shift || true
only=("$@")
cli=$build/bin/corvane-cli.exe
wine=${CORVANE_WINE_RUN:?"run inside tools/wine-rig"}
vtag=${CORVANE_VTAG:-$source_dir/build/bin/corvane-vtag}
host_cli=$source_dir/build/bin/corvane-cli
work=$CORVANE_RIG_DIR/work
mkdir -p "$work"
cd "$work"
[ -e "$cli" ] || { echo "cli_wine_test: $cli not built (scripts/build-windows)" >&2; exit 2; }

source "$here/cases.sh"
out=$work/out err=$work/err

reader0="Corvane Virtual PCD 00 00"
reader1="Corvane Virtual PCD 00 01"

# The bytes of reader SLOT's tag from PAGE on, COUNT of them, in hex.
mem() {
  local dump
  dump=$(tag "dump $1") || return 1
  echo "${dump:$(($2 * 8)):$(($3 * 2))}"
}
# A tag with another UID and every page AA, as a new tag laid on.
swap() {
  tag "lift $1" >/dev/null && tag_wait --absent "$1" &&
    tag "uid $1 $2" >/dev/null && tag "fill $1 AA" >/dev/null &&
    tag "place $1" >/dev/null && tag_wait --present "$1"
}
end() { tally; }

# Runs corvane-cli.exe with ARGS (standard input from $stdin_file, else
# nothing); $rc, and out/err without the console's CRs.
stdin_file=/dev/null
cli() {
  "$wine" "$cli" "$@" <"$stdin_file" >"$out.raw" 2>"$err.raw"
  rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  tr -d '\r' <"$err.raw" >"$err"
  stdin_file=/dev/null
}
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1; stderr: $(head -c 600 "$err")"; }
expect_out() {
  [ "$(cat "$out")" == "$1" ] || fail "standard output:"$'\n'"$(cat "$out")"$'\n'"    expected:"$'\n'"$1"
}
expect_out_has() { grep -qF -- "$1" "$out" || fail "standard output lacks \"$1\": $(head -c 800 "$out")"; }
expect_err_has() { grep -qF -- "$1" "$err" || fail "standard error lacks \"$1\": $(head -c 800 "$err")"; }
expect_err_empty() { [ ! -s "$err" ] || fail "standard error not empty: $(head -c 600 "$err")"; }
expect_mem() {
  local got
  got=$(mem "$1" "$2" $((${#3} / 2)))
  [ "$got" == "$3" ] || fail "tag $1 from page $2: $got, expected $3"
}
expect_file() { [ "$(tr -d '\r' <"$1")" == "$2" ] || fail "$1 holds:"$'\n'"$(cat "$1")"$'\n'"    expected:"$'\n'"$2"; }

# --- The readers, as text and JSON.
if begin readers; then
  cli readers
  expect_rc 0
  expect_out $'0\t'"$reader0"$'\tcard\n1\t'"$reader1"$'\tno card'
  expect_err_empty
  cli readers --json
  expect_rc 0
  expect_out "{\"index\": 0, \"name\": \"$reader0\", \"card\": true}
{\"index\": 1, \"name\": \"$reader1\", \"card\": false}"
  cli readers -v
  expect_err_has $'SCardEstablishContext: 0x00000000 OK\nSCardListReaders: 0x00000000 OK'
fi
end

# --- A badge written and verified: the page commands, the bytes on the tag,
# and the same commands Linux's corvane-cli makes of the same lines.
if begin write; then
  cli write --verify "Jörg" "Team" ""
  expect_rc 0
  expect_out "FFD60004042C4AC3B6 9000
FFD600050472672C54 9000
FFD600060465616D2C 9000
FFD60007042CFE0000 9000
verified 4 page(s)
Badge written and verified: 4 page(s) from page 4."
  expect_mem 0 4 2C4AC3B672672C5465616D2C2CFE0000
  cli write -r "pcd 00 00" --wipe "Anna Schröder" "Team Blue" "Crew"
  expect_rc 0
  expect_out_has "Badge written and verified: "
  if [ -x "$host_cli" ]; then
    "$host_cli" write --dry-run "Anna Schröder" "Team Blue" "Crew" >"$work/linux.txt" 2>&1
    "$wine" "$cli" write --dry-run "Anna Schröder" "Team Blue" "Crew" 2>&1 | tr -d '\r' >"$work/windows.txt"
    cmp -s "$work/linux.txt" "$work/windows.txt" ||
      fail "write --dry-run differs from Linux's:"$'\n'"$(diff "$work/linux.txt" "$work/windows.txt")"
  fi
fi
end

# --- The arguments come as UTF-8 from the wide command line: a character the
# ANSI code page lacks (Ł) still reaches the closest forms, which are
# glibc's on Windows too.
if begin arguments-in-utf8; then
  cli write "Zoë Łódź" "Søren Æ" "Dvořák"
  expect_rc 0
  expect_err_has "note: line 1: ë as e, Ł as L, ó as o, ź as z. line 2: ø as o, Æ as AE. line 3: ř as r, á as a."
  # ",Zoe Lodz,Soren AE,Dvorak,"
  expect_mem 0 4 2C5A6F65204C6F647A2C536F72656E2041452C44766F72616B2C
  cli write --drop "Anna 😀" "Team" ""
  expect_rc 0
  expect_mem 0 4 2C416E6E61202C5465616D2C2C
  # Decomposed accents (o and U+0308) are composed by Windows: ",Schön Jose,,,".
  cli write "$(printf 'Scho\xcc\x88n Jose\xcc\x81')" "" ""
  expect_rc 0
  expect_err_has "note: line 1: é as e."
  expect_mem 0 4 2C536368C3B66E204A6F73652C2C2C
fi
end

# --- Names in other scripts: icu.dll where Windows has it (1903 and later);
# Wine has none, so Greek and Russian take the built-in rules' Latin letters
# (ICU's forms) and Han, which only ICU knows, is refused.
if begin other-scripts-without-icu; then
  cli write "Иванова" "Ελένη" "Staff"
  expect_rc 0
  expect_err_has "note: line 1: Иванова as Ivanova. line 2: Ελένη as Eleni."
  expect_mem 0 4 2C4976616E6F76612C456C656E692C53746166662C
  cli write "Mei 梅" "Team" ""
  expect_rc 2
  expect_err_has "has no badge code and no close form"
fi
end

# --- read gives back what write wrote, as text and JSON.
if begin read; then
  cli write "Anna" "Team Blue" "Crew" >/dev/null
  cli read
  expect_rc 0
  expect_out_has "Anna"
  expect_out_has "Team Blue"
  expect_out_has "Crew"
  cli read --json
  expect_rc 0
  expect_out_has '"Anna"'
  cli read -r 1 --wait 0.3
  expect_rc 1
  expect_err_has "No tag came on $reader1 within 0.3 seconds"
fi
end

# --- APDUs: one, a list, a status word that fails, a script by its Windows
# path (drive letter, backslashes), from standard input, and its expectations.
if begin apdu; then
  cli apdu FFCA000000
  expect_rc 0
  expect_out "04123456789ABC(9000)"
  cli apdu 00A4040000
  expect_rc 1
  expect_out "(6E00) (Class not supported)"
  cli apdu "FFCA000000;FFB0000001"
  expect_rc 0
  expect_out "

 --> FFCA000000.
 <-- 04123456789ABC(9000).
 #-- (none).

 --> FFB0000001.
 <-- 04(9000).
 #-- (none)."
  printf '# read the UID\r\nFFCA000000 // uid\r\n# exp: 04123456789ABC9000\r\nreset\r\nFFD6000404CAFEF00D # exp: 9000\r\nFFB0000404\r\n# exp: CAFEF00D9000\r\n' >"$work/script one.apdu"
  cli apdu "$(winpath "$work/script one.apdu")"
  expect_rc 0
  expect_out_has " --> reset."
  expect_out_has " <-- ATR 3B8F8001804F0CA0000003060300030000000068."
  expect_out_has " #-- CAFEF00D9000."
  expect_err_empty
  expect_mem 0 4 CAFEF00D
  printf 'FFD6000404CAFEF00D # exp: 6300\nFFCA000000\n' >"$work/script.apdu"
  stdin_file=$work/script.apdu
  cli apdu -
  expect_rc 1
  expect_out_has "APDU 1 (FFD6000404CAFEF00D): expected 6300, got 9000."
  printf 'FFD6000404DEADBEEF\nFFD60005040\n' >"$work/bad.apdu"
  cli apdu "$work/bad.apdu"
  expect_rc 1
  expect_err_has "line 2: \"FFD60005040\" was not sent: it has an odd number of hex digits (11)."
  expect_mem 0 4 CAFEF00D
  cli apdu -r 1 FFCA000000
  expect_rc 1
  expect_err_has "There is no card on $reader1: nothing was sent."
fi
end

# --- Reset and the ATR's decoding.
if begin reset-and-atr; then
  atr=3B8F8001804F0CA0000003060300030000000068
  cli reset
  expect_rc 0
  expect_out_has "$atr (T=1). Card: MIFARE Ultralight / NTAG (Type 2)."
  cli reset --json -r 1
  expect_rc 1
  expect_out "{\"error\": \"There is no card on $reader1: nothing was sent.\", \"status\": 1}"
  cli atr "$atr"
  expect_rc 0
  expect_out_has "TCK"
  cli atr --json "$atr"
  expect_rc 0
  expect_out_has '"tck": "68"'
  cli atr 3B8F8
  expect_rc 2
  expect_err_has "not hex byte pairs"
fi
end

# --- A batch: a UTF-16 list under a name with letters the ANSI code page
# lacks, each row on its own tag, the audit log and the failed rows' file.
if begin batch; then
  list="$work/liste Łódź.csv"
  printf '\xff\xfeF\x00i\x00r\x00s\x00t\x00,\x00L\x00a\x00s\x00t\x00,\x00R\x00o\x00l\x00e\x00\r\x00\n\x00Z\x00o\x00e\x00,\x00O\x00d\x00e\x00,\x00S\x00t\x00a\x00f\x00f\x00\r\x00\n\x00L\x00e\x00e\x00,\x00K\x00i\x00m\x00,\x00C\x00r\x00e\x00w\x00\r\x00\n\x00' >"$list"
  log=$work/audit.csv
  rm -f "$log"
  "$wine" "$cli" batch --header --wait 20 --log "$(winpath "$log")" "$(winpath "$list")" \
    </dev/null >"$out.raw" 2>"$err.raw" &
  batch=$!
  for _ in $(seq 200); do grep -q "Line 2 (1 of 2): written" "$out.raw" && break; sleep 0.1; done
  swap 0 04000000000002 || fail "the tag could not be swapped"
  wait $batch
  rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  tr -d '\r' <"$err.raw" >"$err"
  expect_rc 0
  expect_out_has "Batch: 2 of 2 rows written, 0 failed."
  expect_mem 0 4 2C4C65652C4B696D2C437265772C  # ",Lee,Kim,Crew,"
  [ "$(grep -c 'written and verified' "$log")" -eq 2 ] || fail "the log holds: $(cat "$log")"
  grep -q ",04123456789ABC,Zoe,Ode,Staff," "$log" || fail "no row for the first tag: $(cat "$log")"
  grep -q ",04000000000002,Lee,Kim,Crew," "$log" || fail "no row for the second tag: $(cat "$log")"
  # No tag comes on reader 1: both rows go to the failed file as the list has them.
  printf 'Name,Team,Role\nAnna,Blue,x\nBo,Red,y\n' >"$work/two.csv"
  rm -f "$work/again.csv"
  cli batch --header --wait 0.5 -r 1 --failed "$work/again.csv" "$work/two.csv"
  expect_rc 1
  expect_file "$work/again.csv" $'Name,Team,Role\nAnna,Blue,x\nBo,Red,y'
  # Rows that cannot be written: all named, nothing written.
  printf 'Name,Team,Role\nAnna,Blue,\nBo,"A, B",x\n' >"$work/bad.csv"
  cli batch --header "$work/bad.csv"
  expect_rc 2
  expect_err_has "line 3: Column 2 holds a comma"
  cli batch --store=postgresql://desk@db.invalid/event "$work/two.csv"
  expect_rc 2
  expect_err_has "no shared store"
fi
end

# --- The shell from a pipe: each line answered, quit ends it.
if begin shell; then
  printf 'FFCA000000\nFFCA000000 # exp: 9000\nquit\n' >"$work/shell.txt"
  stdin_file=$work/shell.txt
  cli shell
  expect_rc 0
  expect_out_has "04123456789ABC"
fi
end

# --- watch: the readers and the tag as they change, each line as it happens.
if begin watch; then
  "$wine" "$cli" watch </dev/null >"$out.raw" 2>"$err.raw" &
  watcher=$!
  for _ in $(seq 100); do grep -q "tag present on $reader0" "$out.raw" && break; sleep 0.1; done
  tag "lift 0" >/dev/null
  for _ in $(seq 100); do grep -q "tag lifted from $reader0" "$out.raw" && break; sleep 0.1; done
  tag "place 0" >/dev/null
  tag_wait --present 0
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  tr -d '\r' <"$out.raw" >"$out"
  expect_out_has "reader present: $reader1"
  expect_out_has "tag present on $reader0: UID 04123456789ABC, ATR 3B8F8001804F0CA0000003060300030000000068"
  expect_out_has "tag lifted from $reader0 (UID 04123456789ABC)"
fi
end

# --- Exit statuses of what cannot be done: a usage error and input that
# cannot be used are 2, a tag that refuses is 1.
if begin exit-statuses; then
  for wrong in 7 nosuch; do
    cli write -r "$wrong" B "" ""
    expect_rc 2
    expect_err_has $'Readers:\n  0\t'"$reader0"$'\n  1\t'"$reader1"
  done
  cli write -r virtual B "" ""
  expect_rc 2
  expect_err_has "more than one reader name holds \"virtual\""
  cli frobnicate
  expect_rc 2
  expect_err_has "unknown command"
  cli write --no-such-option a b c
  expect_rc 2
  expect_err_has "Try 'corvane-cli write --help'."
  cli write "$(printf 'a%.0s' $(seq 18))" "" ""
  expect_rc 2
  cli apdu "$(winpath "$work/no such script.apdu")"
  expect_rc 2
  tag "limit 0 5" >/dev/null
  cli write "aaaaaaaaaaaaaaaaa" "" ""
  expect_rc 1
  expect_err_has "Page 5 was not written: the tag answered 6300."
  cli --version
  expect_rc 0
  expect_out_has "corvane-cli "
fi
end

# --- Without the PC/SC service: 2 and the words for it; back, it works again.
if begin no-service; then
  touch "$CORVANE_RIG_DIR/pcscd.hold"
  kill "$(cat "$CORVANE_RIG_DIR/pcscd.pid")" 2>/dev/null
  for _ in $(seq 50); do [ -e "$CORVANE_WINE_ROOT/run/pcscd/pcscd.comm" ] || break; sleep 0.1; done
  sleep 0.5
  cli readers
  expect_rc 2
  expect_err_has "PC/SC service"
  rm -f "$CORVANE_RIG_DIR/pcscd.hold"
  tag_wait --present 0 || fail "the daemon did not come back"
  cli readers
  expect_rc 0
fi
end

echo "Windows command line under Wine: $passed passed, $failed failed${failures:+ (${failures[*]})}"
[ "$failed" -eq 0 ]
