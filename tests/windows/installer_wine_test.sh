#!/usr/bin/env bash
# The Windows installer under Wine, inside tools/wine-rig (scripts/test-windows):
# a silent install per user (with corvane-cli on PATH) and one for the whole
# machine, the installed corvane-cli.exe --version, corvane.exe and its Start
# menu entry (the entry's target, and the program answering --help), and a
# silent uninstall
# that leaves the prefix as it found it. PASS or FAIL per case; exit status
# 1 when any case failed.
#
#   tools/wine-rig -- tests/windows/installer_wine_test.sh [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build-windows}" && pwd)
wine=${CORVANE_WINE_RUN:?"run inside tools/wine-rig"}
version=$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
setup=$build/corvane-setup-$version.exe
[ -e "$setup" ] || { echo "installer_wine_test: $setup not built (scripts/build-windows)" >&2; exit 2; }
drive_c=$CORVANE_WINE_ROOT/root/.wine/drive_c
work=$CORVANE_RIG_DIR/installer
mkdir -p "$work"
cd "$work"

only=()
source "$here/cases.sh"
# end NAME: counts the case that ran before it; the next starts clean. (No
# tag takes part, so no case needs `begin`.)
end() {
  case_name=$1
  tally
  case_ok=1
}

# A registry value's data ("" when there is none).
reg_value() {
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# What the prefix holds that an install may touch: the files of drive C
# (Wine's own temporary files aside) and the two uninstall keys.
snapshot() {
  (cd "$drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o -print | sort)
  for root in HKCU HKLM; do
    "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null |
      tr -d '\r' | grep -i corvane
  done
  reg_value 'HKCU\Environment' Path
  reg_value 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' Path
}
# Waits for the uninstaller, which runs on from a copy of itself.
wait_gone() {
  for _ in $(seq 300); do [ -e "$1" ] || return 0; sleep 0.1; done
  return 1
}

# $1: the mode's switch, $2: its uninstall key, $3: whether PATH is asked for.
check_mode() {
  local mode=$1 key=$2 path=$3 path_key path_before dir unix inside
  if [ "$mode" = /AllUsers ]; then
    path_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
  else
    path_key='HKCU\Environment'
  fi
  snapshot >"$work/before.txt"
  path_before=$(reg_value "$path_key" Path)
  local args=(/S "$mode")
  [ "$path" = yes ] && args+=(/AddToPath)
  "$wine" "$setup" "${args[@]}" >"$work/setup.log" 2>&1 || fail "the installer failed: $(cat "$work/setup.log")"
  dir=$(reg_value "$key" InstallLocation)
  [ -n "$dir" ] || { fail "no uninstall entry under $key"; return; }
  inside=$(unix_path "$dir")  # as Wine sees it in the root
  unix=$CORVANE_WINE_ROOT$inside
  [ -x "$unix/corvane-cli.exe" ] || fail "no corvane-cli.exe in $dir ($unix)"
  [ -e "$unix/uninstall.exe" ] || fail "no uninstaller in $dir"
  [ -x "$unix/corvane.exe" ] || fail "no corvane.exe in $dir ($unix)"
  got=$("$wine" "$inside/corvane.exe" --help 2>&1 | tr -d '\r' | head -1)
  [[ "$got" == "Usage: corvane "* ]] || fail "the installed corvane.exe --help says: $got"
  local got
  got=$("$wine" "$inside/corvane-cli.exe" --version 2>&1 | tr -d '\r')
  [ "$got" = "corvane-cli $version" ] || fail "the installed corvane-cli.exe --version says: $got"
  [ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
  local menu programs
  if [ "$mode" = /AllUsers ]; then
    programs="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  else
    programs="$drive_c/users/root/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  fi
  menu="$programs/Corvane command line.lnk"
  [ -e "$menu" ] || fail "no Start menu entry at $menu"
  local dialog_menu="$programs/Corvane.lnk"
  if [ ! -e "$dialog_menu" ]; then
    fail "no Start menu entry at $dialog_menu"
  else
    # The shortcut's item list ends in the installed program, and its
    # folder is the install's (both in UTF-16).
    local words
    words=$(strings -a -el "$dialog_menu")
    grep -q '\(^\|\\\)corvane\.exe$' <<<"$words" && grep -qF "$dir" <<<"$words" ||
      fail "the Start menu entry does not name $dir\corvane.exe: $words"
  fi
  local path_now
  path_now=$(reg_value "$path_key" Path)
  if [ "$path" = yes ]; then
    [[ ";$path_now;" == *";$dir;"* ]] || fail "PATH lacks $dir: $path_now"
    got=$("$wine" cmd /c "set PATH=$path_now;%PATH% && corvane-cli --version" 2>&1 | tr -d '\r')
    [ "$got" = "corvane-cli $version" ] || fail "corvane-cli from PATH says: $got"
  else
    [ "$path_now" = "$path_before" ] || fail "PATH changed though not asked: $path_now"
  fi
  "$wine" "$inside/uninstall.exe" /S "$mode" >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller failed: $(cat "$work/uninstall.log")"
  wait_gone "$unix" || fail "$dir is still there after the uninstall: $(ls -A "$unix")"
  wait_gone "$menu" || fail "the Start menu entry is still there"
  wait_gone "$dialog_menu" || fail "the dialog's Start menu entry is still there"
  for _ in $(seq 50); do reg_has_key "$key" || break; sleep 0.1; done
  reg_has_key "$key" && fail "the uninstall key $key is still there"
  snapshot >"$work/after.txt"
  cmp -s "$work/before.txt" "$work/after.txt" ||
    fail "the uninstall left something behind:"$'\n'"$(diff "$work/before.txt" "$work/after.txt")"
}

# A PATH of the user's own, kept as it is around ours.
"$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools;C:\Other Tools' /f >/dev/null 2>&1
check_mode /CurrentUser 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane' yes
[ "$(reg_value 'HKCU\Environment' Path)" = 'C:\Tools;C:\Other Tools' ] ||
  fail "the user's PATH came back as: $(reg_value 'HKCU\Environment' Path)"
end per-user-with-path

check_mode /AllUsers 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane' no
end per-machine

echo "Windows installer under Wine: $passed passed, $failed failed${failures:+ (${failures[*]})}"
[ "$failed" -eq 0 ]
