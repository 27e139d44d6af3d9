#!/usr/bin/env bash
# The Windows command line's Russian text under Wine: what it writes into a pipe
# is UTF-8, and Russian paths and titles typed on its command line reach the
# right files and the unit.
source "$(dirname "$0")/lib.sh"
root=$KORSYNC_SOURCE
source "$root/scripts/wine-env.sh" 2>/dev/null
source "$(dirname "$0")/wine_cli.sh"
use_locales ru_RU
wine_start
samples="$(dirname "$0")/data/programs"
winwork="Z:$(printf '%s' "$work" | tr / '\\')"

start_sim block --model 461 --version-text "461 V2.15" --programs "$samples" --dump-programs "$work/dump"
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
wine_korsync 0 --port COM5 info
expect_in "version: 461 V2.15" "$out"

# Windows' own name for a port opens it as well; a port that does not open is named.
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com12"
wine_korsync 0 --port '\\.\COM12' info
rm -f "$WINEPREFIX/dosdevices/com12"
expect_in "version: 461 V2.15" "$out"
rm -f "$WINEPREFIX/dosdevices/com199"
wine_korsync 1 --port '\\.\COM199' info
expect_in 'ошибка: Не удалось открыть порт : ' "$err"
expect_in ' (порт \\.\COM199)' "$err"

# A data folder named in Russian, relative to a current folder.
mkdir -p "$work/Данные"
wine_korsync 0 --port COM5 --data Данные read program 5
cmp "$work/Данные/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt"
expect_in "сообщение: Файл сохранен: $winwork\\Данные\\kor_programs\\kor_program_005.txt. Открыть папку? нет" "$err"

# A Russian file name (the title when the text has no "%" line) and a Russian title.
mkdir -p "$work/Папка"
printf '001:G90\r\n002:G91\r\n' >"$work/Папка/деталь.txt"
wine_korsync 0 --port COM5 write program Папка/деталь.txt --slot 3
expect_in "сообщение: Загрузка завершена" "$err"
wine_korsync 0 --port COM5 write subprogram "$winwork\\Папка\\деталь.txt" --slot 50 --title "ОТВЕРСТИЯ Д8"
stop_sims
expect_in "%деталь.txt" "$(head -n1 "$work/dump/kor_program_003.txt" | iconv -f CP1251 -t UTF-8)"
expect_in "%ОТВЕРСТИЯ Д8" "$(head -n1 "$work/dump/kor_subprogram_050.txt" | iconv -f CP1251 -t UTF-8)"

# Messages and usage errors that hold what was typed.
wine_korsync 1 program check Папка/нет.txt
expect_in "ошибка: Не удалось открыть файл Папка/нет.txt" "$err"
wine_korsync 2 read correction Ж
expect_in "korsync: read correction: the direction is + or -, not Ж" "$err"
echo "wine console: ok"
