#!/usr/bin/env bash
# The Windows command line in a data folder named in Russian, as on a shop PC
# (C:\Users\Иван\Documents\КОР), on a Windows whose ANSI code page is 1251 and on
# one whose code page is 1252: every command that reads or writes files there
# works and the files carry their Russian names on disk.
source "$(dirname "$0")/lib.sh"
root=$KORSYNC_SOURCE
source "$root/scripts/wine-env.sh" 2>/dev/null
source "$(dirname "$0")/wine_cli.sh"
use_locales ru_RU en_US
wine_start
mkdir -p "$work/seed"
printf '%%ДЕТАЛЬ 5\r\n001:G90\r\n002:X10.000 Y-2.500\r\n' | iconv -f UTF-8 -t CP1251 >"$work/seed/kor_program_005.txt"
printf '001:G91\r\n' >"$work/seed/kor_subprogram_050.txt"
python3 - "$work/прошивка.hex" <<'PY'
import sys
def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\r\n"
open(sys.argv[1], "w", newline="").write(record(0, 0, bytes(range(16))) + ":00000001FF\r\n")
PY

for lc in ru_RU.UTF-8 en_US.UTF-8; do
  export LC_ALL=$lc
  home="$work/$lc/Иван/Документы/КОР"
  mkdir -p "$home"
  data="Z:$(printf '%s' "$home" | tr / '\\')"
  start_sim "sim-$lc" --model 461 --programs "$work/seed" --correction +:10:30 --correction -:10:30
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"

  wine_korsync 0 --port COM5 --data "$data" read program all
  cmp "$home/kor_programs/kor_program_005.txt" "$work/seed/kor_program_005.txt"
  expect_in "$data\\kor_programs\\kor_program_005.txt" "$err"

  wine_korsync 0 --port COM5 --data "$data" backup
  backup=$(ls -d "$home/kor_backup/unit_"*)
  [ "$(tail -n 1 "$backup/backup.ini")" = "complete=1" ] || { echo "[$lc] backup not complete"; exit 1; }
  (cd "$backup" && sha256sum -c --quiet SHA256SUMS)
  winbackup="Z:$(printf '%s' "$backup" | tr / '\\')"

  wine_korsync 0 --port COM5 --data "$data" compare "$winbackup"
  wine_korsync 0 --port COM5 --data "$data" restore "$winbackup" --yes
  params=$(cd "$backup" && ls */*.koreep)
  wine_korsync 0 --port COM5 --data "$data" write params "$winbackup\\$(tr / '\\' <<<"$params")"

  # No --data: the current folder is the data folder, its Russian name whole
  # whatever the ANSI code page would make of it.
  shop="$work/$lc/Цех"
  mkdir -p "$shop"
  rc=0
  (cd "$shop" && timeout 180 wine "$KORSYNC_WINDOWS_DIR/src/cli/korsync-cli.exe" --port COM5 read program all) \
    >"$work/stdout" 2>"$work/stderr" || rc=$?
  [ "$rc" = 0 ] && cmp "$shop/kor_programs/kor_program_005.txt" "$work/seed/kor_program_005.txt" ||
    { echo "[$lc] read in the current folder $shop: exit $rc: $(cat "$work/stderr")"; exit 1; }

  wine_korsync 0 flash --check "$(printf 'Z:%s' "$work/прошивка.hex" | tr / '\\')"
  expect_in "ready: 0x00000-0x0000F (16 bytes)" "$out"

  # The exchange log and the settings file live in the Russian folder too.
  wine_korsync 0 --port COM5 --config "$data\\настройки.ini" --log "$data\\обмен.log" info
  [ -s "$home/обмен.log" ] || { echo "[$lc] no exchange log in $home"; exit 1; }

  # The window's backup item. The test driver takes its arguments in the ANSI
  # code page, so the folder reaches it whole only where that is 1251.
  if [ "$lc" = ru_RU.UTF-8 ]; then
    source "$(dirname "$0")/wine_adapter.sh"
    trap 'unseed_adapter; cleanup' EXIT
    unseed_adapter
    seed_adapter E2E00002
    rc=0
    timeout 240 wine "$KORSYNC_WINDOWS_DIR/tests/gui/gui_driver.exe" backup "$data" >"$work/stdout" 2>"$work/stderr" || rc=$?
    out=$(iconv -f CP1251 -t UTF-8 <"$work/stdout" | tr -d '\r')
    [ "$rc" = 0 ] || { echo "window backup: exit $rc: $out"; exit 1; }
    expect_in "box: Резервная копия КОР сохранена:" "$out"
    [ "$(ls -d "$home/kor_backup/unit_"* | wc -l)" -ge 3 ] || { echo "window backup: no folder"; exit 1; }
    unseed_adapter
  fi
  stop_sims
done
echo "wine russian folder: ok"
