#!/usr/bin/env bash
# The setup program under Wine, in a scratch prefix booted once: a silent install and a silent
# uninstall for the current user, then for every user. After the install: every file of the
# build in place, the shortcut, the vault file type and its open verb, the "Open with" entry for
# .json with another program's default left alone, the uninstall entry, the PATH, and the
# installed orvel-vault running. While a stand-in process holds orvel.exe open, as a running Orvel
# does, the uninstaller removes nothing and ends with exit code 32. After the uninstall: none of
# it left, not even the folder or the web view's profile of the user, and the other program's
# .json entries as they were. First, the setup program's lookup of the WebView2 runtime, alone,
# against each way the runtime can be recorded.
# Usage: check_installer.sh SETUP.exe DIST_FOLDER WORK_FOLDER VERSION APP_ID
set -euo pipefail

if [ -z "${DISPLAY:-}" ] && [ -z "${ORVEL_XVFB:-}" ]; then
  exec env ORVEL_XVFB=1 xvfb-run -a "$0" "$@"
fi

here=$(dirname "$(realpath "$0")")
SETUP=$(realpath "$1")
DIST=$(realpath "$2")
WORK=$3
VERSION=$4
APP_ID=$5

PROGID='Brenvik.Orvel.Vault'
UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvel'
MACHINE_ENV='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
# Another program's claim on .json, which the setup program must leave as it is.
OTHER_PROGID='Other.JsonEditor'
# The uninstaller's exit code when Orvel is running.
ERROR_SHARING_VIOLATION=32

mkdir -p "$WORK"
export WINEPREFIX
WINEPREFIX=$(realpath "$WORK")/wineprefix
export WINEDEBUG=-all
# No Mono and no Gecko: nothing here needs them, and their install prompts would stall the boot.
export WINEDLLOVERRIDES='mscoree,mshtml='
rm -rf "$WINEPREFIX"
cd "$WORK"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# reg query, asked once more when it fails for another reason than an absent key or value: on a
# busy machine a Wine start now and then fails on its own.
reg_query() {
  local out status=0
  out=$(wine reg query "$@" 2>&1) || status=$?
  if [ $status != 0 ] && [[ "$out" != *"Unable to find"* ]]; then
    sleep 1
    status=0
    out=$(wine reg query "$@" 2>&1) || status=$?
  fi
  printf '%s\n' "$out"
  return $status
}

# The data of one registry value, or nothing (status 1) when the key or value is absent.
# NAME "" is the key's default value, which reg shows as "(value not set)" when a key has none.
reg_value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then
    out=$(reg_query "$key" /ve) || return 1
    name='(Default)'
  else
    out=$(reg_query "$key" /v "$name") || return 1
  fi
  printf '%s\n' "$out" | tr -d '\r' | awk -v name="$name" -F '    ' '
    $2 == name && $0 !~ /    \(value not set\)$/ { sub(/^    [^ ].*    REG_[A-Z_]+    ?/, ""); print; found = 1 }
    END { exit !found }'
}

key_exists() { reg_query "$1" >/dev/null; }

expect_value() {
  local key=$1 name=$2 want=$3 got
  got=$(reg_value "$key" "$name") || { fail "$key [$name] is missing"; return; }
  [ "$got" = "$want" ] || fail "$key [$name] is '$got', expected '$want'"
}

expect_no_key() {
  if key_exists "$1"; then fail "$1 is still there"; fi
}

# Waits for the uninstaller, which runs from a copy of itself and returns at once: it removes the
# uninstall entry last.
wait_for_uninstall() {
  local key=$1 i
  for i in $(seq 1 120); do
    key_exists "$key" || { sleep 1; return 0; }
    sleep 0.5
  done
  fail "the uninstaller did not finish within a minute"
}

echo "booting a Wine prefix in $WINEPREFIX"
start=$SECONDS
if ! wineboot --init >wineboot.log 2>&1; then
  echo "FAIL: the Wine prefix did not boot:" >&2
  cat wineboot.log >&2
  exit 1
fi
wineserver -w
# The server stays up between the many registry reads below, instead of starting for each.
wineserver -p 600
trap 'wineserver -k 2>/dev/null || true' EXIT
echo "prefix booted in $((SECONDS - start)) s"

# The other program's claim on .json, for the current user (the default value and an "Open with"
# entry). Nothing of Orvel's may disturb it.
wine reg add 'HKCU\Software\Classes\.json' /ve /d "$OTHER_PROGID" /f >/dev/null
wine reg add 'HKCU\Software\Classes\.json\OpenWithProgids' /v "$OTHER_PROGID" /t REG_NONE /f >/dev/null
had_machine_json=0
key_exists 'HKLM\Software\Classes\.json' && had_machine_json=1

# The stand-in for a running Orvel: it holds a file open without sharing.
x86_64-w64-mingw32-gcc -municode -O2 -Wall -Wextra -Werror -o hold_file.exe "$here/tests/hold_file.c"
# The web view's profile folder of this user, as the window leaves it.
profile="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")"
profile="${profile%/}/$APP_ID"
make_profile() {
  mkdir -p "$profile/EBWebView/EBWebView/Default"
  echo '{}' >"$profile/EBWebView/EBWebView/Default/Preferences"
}

# What an uninstall would change: the files, the profile, the shortcut and the registry entries.
installed_state() {
  local instdir=$1 lnk=$2 root=$3
  (cd "$instdir" && find . | sort)
  (cd "$profile" && find . | sort)
  ls -l "$lnk" 2>&1 || true
  reg_query "$root\\$UNINSTALL_KEY" || true
  reg_query "$root\\Software\\Classes\\$PROGID" /s || true
  reg_query "$root\\Software\\Classes\\.json\\OpenWithProgids" || true
}

echo "== the WebView2 runtime lookup"
makensis -V1 -DOUTFILE="$PWD/webview2_probe.exe" "$here/tests/webview2_probe.nsi"
client='Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
# key holding the runtime's version ("" for none) | that version | what the lookup must answer
webview2_cases=(
  '||missing'
  'HKLM\SOFTWARE\WOW6432Node\'"$client"'|120.0.2210.91|found'
  'HKLM\SOFTWARE\WOW6432Node\'"$client"'|0.0.0.0|missing'
  'HKLM\SOFTWARE\'"$client"'|120.0.2210.91|found'
  'HKCU\Software\'"$client"'|120.0.2210.91|found'
)
for case in "${webview2_cases[@]}"; do
  IFS='|' read -r key pv want <<<"$case"
  [ -z "$key" ] || wine reg add "$key" /v pv /d "$pv" /f >/dev/null
  # Asked once more when Wine itself fails to start the probe (any exit code but the probe's own).
  status=0
  wine webview2_probe.exe 2>probe.log || status=$?
  if [ $status != 10 ] && [ $status != 20 ]; then
    sleep 1
    status=0
    wine webview2_probe.exe 2>probe.log || status=$?
  fi
  case $status in 10) got=found ;; 20) got=missing ;; *) got="exit code $status ($(tail -c 300 probe.log))" ;; esac
  [ "$got" = "$want" ] || fail "WebView2 lookup with ${key:-no key} = '$pv': $got, expected $want"
  [ -z "$key" ] || wine reg delete "$key" /f >/dev/null
done

# One install and uninstall. MODE is CurrentUser or AllUsers.
check_cycle() {
  local mode=$1 root classes path_key instdir_win instdir lnk_dir other_root
  if [ "$mode" = AllUsers ]; then
    root=HKLM other_root=HKCU path_key=$MACHINE_ENV
    instdir_win='C:\Program Files\Orvel'
    lnk_dir="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  else
    root=HKCU other_root=HKLM path_key='HKCU\Environment'
    instdir_win="$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')\\Programs\\Orvel"
    lnk_dir="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs"
  fi
  classes="$root\\Software\\Classes"
  instdir=$(winepath -u "$instdir_win")
  instdir=${instdir%/}
  local path_before
  path_before=$(reg_value "$path_key" Path || true)

  echo "== silent install, /$mode /AddToPath"
  local t=$SECONDS
  wine "$SETUP" /S "/$mode" /AddToPath || fail "the setup program exited with $?"
  echo "installed in $((SECONDS - t)) s"

  # Every file of the build, the same bytes, and nothing else but the uninstaller.
  local want got
  want=$( (cd "$DIST" && find . -type f && echo ./uninstall.exe) | sort)
  got=$( (cd "$instdir" 2>/dev/null && find . -type f || true) | sort)
  [ "$want" = "$got" ] || fail "installed files differ from the build's:
$(diff <(echo "$want") <(echo "$got"))"
  (cd "$DIST" && find . -type f -print0 | xargs -0 sha256sum) | (cd "$instdir" && sha256sum --quiet -c -) \
    || fail "installed files differ in content from the build's"
  [ -f "$lnk_dir/Orvel.lnk" ] || fail "no Start-menu shortcut in $lnk_dir"
  grep -aqi 'orvel.exe' "$lnk_dir/Orvel.lnk" 2>/dev/null || fail "the shortcut does not start orvel.exe"

  expect_value "$classes\\$PROGID" '' 'Orvel vault'
  expect_value "$classes\\$PROGID\\DefaultIcon" '' "\"$instdir_win\\orvel.exe\",0"
  expect_value "$classes\\$PROGID\\shell\\open\\command" '' "\"$instdir_win\\orvel.exe\" \"%1\""
  reg_value "$classes\\.json\\OpenWithProgids" "$PROGID" >/dev/null \
    || fail "$PROGID is not offered for .json in $classes"
  expect_value 'HKCU\Software\Classes\.json' '' "$OTHER_PROGID"
  reg_value 'HKCU\Software\Classes\.json\OpenWithProgids' "$OTHER_PROGID" >/dev/null \
    || fail "the other program's .json entry is gone"
  if [ "$root" = HKLM ] && [ $had_machine_json = 0 ] && reg_value "$classes\\.json" '' >/dev/null; then
    fail "the setup program gave .json a default in $classes"
  fi
  expect_no_key "$other_root\\Software\\Classes\\$PROGID"

  local u="$root\\$UNINSTALL_KEY"
  expect_value "$u" DisplayName Orvel
  expect_value "$u" DisplayVersion "$VERSION"
  expect_value "$u" Publisher Brenvik
  expect_value "$u" DisplayIcon "\"$instdir_win\\orvel.exe\",0"
  expect_value "$u" InstallLocation "$instdir_win"
  expect_value "$u" UninstallString "\"$instdir_win\\uninstall.exe\" /$mode"
  expect_value "$u" QuietUninstallString "\"$instdir_win\\uninstall.exe\" /$mode /S"
  local size
  size=$(reg_value "$u" EstimatedSize) || fail "$u has no EstimatedSize"
  [ $((${size:-0})) -gt 0 ] || fail "$u EstimatedSize is '$size'"
  expect_no_key "$other_root\\$UNINSTALL_KEY"

  local path_after
  path_after=$(reg_value "$path_key" Path || true)
  if [ "$mode" = CurrentUser ]; then
    # Set up below as longer than the setup program can rewrite safely: left alone.
    [ "$path_after" = "$path_before" ] || fail "an over-long PATH was changed"
  else
    [ "$path_after" = "$path_before;$instdir_win" ] \
      || fail "PATH is '$path_after', expected '$path_before;$instdir_win'"
  fi

  local version_out
  version_out=$(wine "$instdir/orvel-vault.exe" --version 2>&1 | tr -d '\r') \
    || fail "orvel-vault.exe --version failed: $version_out"
  [[ "$version_out" == *"$VERSION"* ]] || fail "orvel-vault.exe --version printed '$version_out'"
  local selftest_out selftest_status=0
  selftest_out=$(wine "$instdir/orvel-vault.exe" selftest 2>&1) || selftest_status=$?
  [ $selftest_status = 0 ] || fail "orvel-vault.exe selftest exited with $selftest_status: $selftest_out"

  make_profile
  if [ "$mode" = CurrentUser ]; then
    echo "== silent uninstall while orvel.exe is held open"
    local before after status=0 holder i
    before=$(installed_state "$instdir" "$lnk_dir/Orvel.lnk" "$root")
    rm -f release held.txt
    wine hold_file.exe "$instdir_win\\orvel.exe" "$(winepath -w "$PWD")\\release" >held.txt 2>&1 &
    holder=$!
    for i in $(seq 1 150); do
      grep -qs held held.txt && break
      sleep 0.2
    done
    if grep -q held held.txt; then
      # In place (_?=), so that its exit code is the one that counts, not its copy's in %TEMP%.
      wine "$instdir/uninstall.exe" /S "/$mode" "_?=$instdir_win" || status=$?
      [ $status = $ERROR_SHARING_VIOLATION ] ||
        fail "the uninstaller exited with $status while orvel.exe was in use, expected $ERROR_SHARING_VIOLATION"
      after=$(installed_state "$instdir" "$lnk_dir/Orvel.lnk" "$root")
      [ "$before" = "$after" ] || fail "the uninstaller changed things while orvel.exe was in use:
$(diff <(echo "$before") <(echo "$after"))"
    else
      fail "the stand-in process did not open orvel.exe: $(cat held.txt)"
    fi
    touch release
    wait $holder || true
  fi

  echo "== silent uninstall"
  t=$SECONDS
  # Per user with the mode named, as the uninstall entry does; per machine without, as when
  # started from the folder: the uninstaller finds the mode itself.
  local uninstall_mode="/$mode"
  [ "$mode" = CurrentUser ] || uninstall_mode=
  wine "$instdir/uninstall.exe" /S $uninstall_mode || fail "the uninstaller exited with $?"
  wait_for_uninstall "$u"
  echo "uninstalled in $((SECONDS - t)) s"
  [ ! -e "$instdir" ] || fail "$instdir is still there: $(cd "$instdir" && find . | tr '\n' ' ')"
  [ ! -e "$lnk_dir/Orvel.lnk" ] || fail "the Start-menu shortcut is still there"
  [ ! -e "$profile" ] || fail "the web view's profile is still there: $(cd "$profile" && find . | tr '\n' ' ')"
  expect_no_key "$classes\\$PROGID"
  if reg_value "$classes\\.json\\OpenWithProgids" "$PROGID" >/dev/null; then
    fail "$PROGID is still offered for .json"
  fi
  expect_no_key "$u"
  expect_value 'HKCU\Software\Classes\.json' '' "$OTHER_PROGID"
  reg_value 'HKCU\Software\Classes\.json\OpenWithProgids' "$OTHER_PROGID" >/dev/null \
    || fail "the other program's .json entry went with the uninstall"
  if [ "$root" = HKLM ] && [ $had_machine_json = 0 ]; then
    expect_no_key "$classes\\.json"
  fi
  path_after=$(reg_value "$path_key" Path || true)
  [ "$path_after" = "$path_before" ] || fail "PATH is '$path_after' after the uninstall, was '$path_before'"
}

# Longer than the setup program's strings: reading it would cut it short, so it must stay as it is.
long_path='C:\tools'
while [ ${#long_path} -lt 1500 ]; do long_path="$long_path;C:\\tools\\bin${#long_path}"; done
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null

check_cycle CurrentUser
check_cycle AllUsers

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the setup program installs and uninstalls cleanly, per user and per machine"
