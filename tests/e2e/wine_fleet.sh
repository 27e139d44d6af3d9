#!/usr/bin/env bash
# The fleet on Windows: korsync-cli.exe finds a unit of the fleet file on its
# COM port, and says that git is needed where there is none (Wine's PATH has no
# git.exe).
source "$(dirname "$0")/lib.sh"
root=$KORSYNC_SOURCE
source "$root/scripts/wine-env.sh" 2>/dev/null
source "$(dirname "$0")/wine_cli.sh"
wine_start

start_sim block --model 461 --version-text "461 V2.15"
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
printf '[unit mill]\r\nport = COM5\r\n\r\n[unit lathe]\r\nadapter = AJ02WA8PA\r\n' >"$work/fleet.ini"
mkdir -p "$work/data"

wine_korsync 0 --fleet fleet.ini --data data fleet list
expect_in "mill" "$out"
expect_in "COM5" "$out"
expect_in "lathe" "$out"
expect_in "не найден" "$out"

wine_korsync 0 --fleet fleet.ini --data data --unit mill info
expect_in "version: 461 V2.15" "$out"

wine_korsync 1 --fleet fleet.ini --data data fleet backup mill
expect_in "ошибка: нужен git" "$err"
[ ! -e "$work/data/kor_history/.git" ] || { echo "a history was made without git"; exit 1; }
echo "wine fleet: ok"
