#!/usr/bin/env bash
# A unit's pages from the fleet's history: its newest revision, and between two
# revisions where program 5 and one parameter changed, exactly those two changes.
source "$(dirname "$0")/../e2e/lib.sh"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
hist="$work/data/kor_history"

mkdir -p "$work/progs"
for f in kor_program_001 kor_program_005 kor_program_020 kor_subprogram_001; do
  printf '%%%s\r\n001:G90\r\n002:X%d.000 F100.00\r\n003:M30\r\n' "${f^^}" "${f##*_}" >"$work/progs/$f.txt"
done
start_sim a --model 461 --programs "$work/progs" --correction +:10:1500 --correction -:0x8005:20
printf '[unit a]\nport = %s\n' "$pty" >"$work/fleet.ini"
export KORSYNC_FLEET="$work/fleet.ini"
run_korsync 0 --data "$work/data" --fleet "$work/fleet.ini" fleet backup
first=$(git -C "$hist" rev-parse HEAD)

# Only one revision: no changes to show yet.
run_korsync 1 --data "$work/data" report --unit a --changes
expect_in "ошибка: в истории меньше двух копий a" "$err"

mkdir -p "$work/d"
printf '001:G91\r\n002:Z-1.000\r\n' >"$work/other.txt"
run_korsync 0 --port "$pty" --data "$work/d" write program "$work/other.txt" --slot 5 --title OTHER
cp "$hist/units/a/kor_parameters/kor_eeprom.koreep" "$work/other.koreep"
printf '\x05' | dd of="$work/other.koreep" bs=1 seek=176 conv=notrunc status=none
run_korsync 0 --port "$pty" --data "$work/d" write params "$work/other.koreep"
run_korsync 0 --data "$work/data" --fleet "$work/fleet.ini" fleet backup
stop_sims
second=$(git -C "$hist" rev-parse HEAD)
[ "$first" != "$second" ] || { echo "the second backup was not committed"; exit 1; }

run_korsync 0 --data "$work/data" report --unit a --changes
page=$out
[ "$page" = "$work/data/kor_reports/a_${first:0:10}-${second:0:10}.html" ] || { echo "page at $page"; exit 1; }
changes=$(grep -o 'data-change="[^"]*"' "$page")
[ "$changes" = "$(printf 'data-change="Настройки: Яркость экрана"\ndata-change="программа 005"')" ] ||
  { echo "changes shown: $changes"; exit 1; }
html=$(cat "$page")
expect_in '<th>Настройки: Яркость экрана</th><td class="old">25</td><td class="new">46</td>' "$html"
expect_in '<td class="mono old">%KOR_PROGRAM_005</td><td class="n">1</td><td class="mono new">%OTHER</td>' "$html"
expect_in '<td class="mono new">002:Z-1.000</td>' "$html"
tidy -errors -q "$page" || { echo "tidy finds the changes page invalid"; exit 1; }

# The same two revisions named, to a file of one's choosing.
run_korsync 0 --data "$work/data" report --unit a --changes "$first" "$second" --out "$work/named.html"
cmp "$page" "$work/named.html"
# Named as git names them, with '/': the page is still named after the commits.
run_korsync 0 --data "$work/data" report --unit a --changes "$first" "$(git -C "$hist" symbolic-ref HEAD)"
[ "$out" = "$page" ] || { echo "page at $out"; exit 1; }

# The newest revision whole, and an older one by name.
run_korsync 0 --data "$work/data" report --unit a
expect_in "<td>программа</td><td class=\"n\">005</td><td>OTHER</td>" "$(cat "$out")"
expect_in "история, ревизия ${second:0:7}" "$(cat "$out")"
tidy -errors -q "$out" || { echo "tidy finds the revision page invalid"; exit 1; }
run_korsync 0 --data "$work/data" report --unit a "$first"
expect_in "<td>KOR_PROGRAM_005</td>" "$(cat "$out")"

run_korsync 1 --data "$work/data" report --unit nobody
expect_in "ошибка: в истории нет копий nobody" "$err"
run_korsync 2 --data "$work/data" report --unit a --output=x
# For a person to look at, where a browser is at hand.
if command -v chromium >/dev/null; then
  artifacts=${ARTIFACTS_DIR:-$3}
  mkdir -p "$artifacts"
  chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium" --hide-scrollbars \
    --window-size=1100,1400 --screenshot="$artifacts/report_changes.png" "file://$page" >/dev/null 2>&1
fi
echo "report_changes: ok"
