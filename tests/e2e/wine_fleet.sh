#!/usr/bin/env bash
# The Windows command line's fleet under Wine: a unit named by adapter serial
# (the FTDI driver's enumeration seeded with the channel letter Windows adds)
# and one by port, fleet list and --unit NAME info against korsim through
# COM5, and fleet backup without git.exe in the PATH.
source "$(dirname "$0")/lib.sh"
root=$KORSYNC_SOURCE
source "$root/scripts/wine-env.sh" 2>/dev/null
source "$(dirname "$0")/wine_adapter.sh"
wine_start
exe="$KORSYNC_WINDOWS_DIR/src/cli/korsync-cli.exe"
wrun() {  # STATUS ARGS...
  local want=$1 rc=0; shift
  timeout 120 wine "$exe" "$@" >"$work/stdout" 2>"$work/stderr" || rc=$?
  out=$(tr -d '\r' <"$work/stdout"); err=$(tr -d '\r' <"$work/stderr")
  [ "$rc" = "$want" ] || { echo "korsync-cli.exe $*: exit $rc, wanted $want: $out $err"; exit 1; }
}

start_sim block --model 461 --version-text "461 V2.15"
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
trap 'unseed_adapter; cleanup' EXIT
unseed_adapter
seed_adapter AJ02WA8PA
printf '[unit lathe]\r\nadapter = AJ02WA8P\r\n\r\n[unit mill]\r\nport = COM7\r\n' >"$work/fleet.ini"
fleet=$(winepath -w "$work/fleet.ini")
data=$(winepath -w "$work/data")
mkdir -p "$work/data"

wrun 0 --fleet "$fleet" --data "$data" fleet list
expect_in "lathe            AJ02WA8P     COM5" "$out"
expect_in "mill             -            COM7" "$out"
wrun 0 --fleet "$fleet" --data "$data" --unit lathe info
expect_in "version: 461 V2.15" "$out"
# No git.exe: said so and where, and no history begun.
wrun 1 --fleet "$fleet" --data "$data" fleet backup lathe
expect_in "ошибка: нужен git" "$err"
[ ! -e "$work/data/kor_history/.git" ] || { echo "a history without git"; exit 1; }
stop_sims
echo "wine fleet: ok"
