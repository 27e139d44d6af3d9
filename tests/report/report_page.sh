#!/usr/bin/env bash
# The page of a backup made from korsim: what it lists, that every text from
# the unit is escaped, that it validates, and that a browser draws and prints
# it (the pictures are kept for a person to look at).
source "$(dirname "$0")/../e2e/lib.sh"
artifacts=${ARTIFACTS_DIR:-$3}
here=$(dirname "$0")

mkdir -p "$work/progs"
for f in kor_program_001 kor_program_020 kor_subprogram_001; do
  printf '%%%s\r\n001:G90\r\n002:X1.000 F100.00\r\n003:M30\r\n' "${f^^}" >"$work/progs/$f.txt"
done
# The unit hands back whatever title it was given.
printf '%%A<script>&"B\r\n001:G91\r\n002:Z-1.000\r\n' >"$work/progs/kor_program_005.txt"
start_sim unit --model 461 --programs "$work/progs" --correction +:10:1500 --correction -:0x8005:20
run_korsync 0 --port "$pty" --data "$work/data" backup
stop_sims
b=$(sed -n 's/^backup: //p' <<<"$out")

files=$(cd "$b" && find . | sort)
run_korsync 0 --data "$work/data" report "$b"
page="$b.html"
[ "$out" = "$page" ] || { echo "report printed '$out', wanted $page"; exit 1; }
# Beside the folder, not in it: the folder holds what the backup wrote.
[ "$(cd "$b" && find . | sort)" = "$files" ] || { echo "the report changed the backup folder"; exit 1; }
html=$(cat "$page")

expect_in '<html lang="ru">' "$html"
for row in '<td>программа</td><td class="n">001</td><td>KOR_PROGRAM_001</td><td class="n">4</td>' \
           '<td>программа</td><td class="n">005</td><td>A&lt;script&gt;&amp;&quot;B</td><td class="n">3</td>' \
           '<td>программа</td><td class="n">020</td>' \
           '<td>подпрограмма</td><td class="n">001</td>'; do
  expect_in "$row" "$html"
done
[ "$(grep -o '<td>программа</td>' <<<"$html" | wc -l)" = 3 ] || { echo "not three programs listed"; exit 1; }
if grep -q '<script' "$page"; then echo "a unit's text became markup"; exit 1; fi
for label in 'Оси - Экран' 'Канал P2.0   Ось: X' 'Коэффициент' 'Люфт' 'Кодированные метки' 'Система координат G54' \
             'Яркость экрана' 'Скорость USB' '461 v1.07' 'полная: прочитан каждый элемент' 'SHA256SUMS сходятся'; do
  expect_in "$label" "$html"
done
points=$(python3 "$here/page_check.py" svg-points "$page")
[ "$points" = "1500 20" ] || { echo "plotted points: $points, wanted 1500 and 20"; exit 1; }
tidy -errors -q "$page" || { echo "tidy finds the page invalid"; exit 1; }

# --open with no desktop to open it on: said where the page is, no failure.
(unset DISPLAY WAYLAND_DISPLAY; "$KORSYNC" --data "$work/data" report "$b" --open >"$work/open.out" 2>"$work/open.err")
[ "$(cat "$work/open.out")" = "$page" ] && [ "$(cat "$work/open.err")" = "сообщение: Файл: $page" ] ||
  { echo "--open: $(cat "$work/open.out" "$work/open.err")"; exit 1; }

# Bad input: one error line, exit 1, nothing written.
run_korsync 1 --data "$work/data" report "$work/progs" --out "$work/none.html"
expect_in "ошибка: " "$err"
[ "$(grep -c . <<<"$err")" = 1 ] || { echo "more than one line: $err"; exit 1; }
cp -r "$b" "$work/damaged"
printf 'X' >>"$work/damaged/kor_programs/kor_program_020.txt"
run_korsync 1 --data "$work/data" report "$work/damaged"
expect_in "повреждена" "$err"
[ ! -e "$work/damaged.html" ] && [ ! -e "$work/none.html" ] || { echo "a page was written for bad input"; exit 1; }

if ! command -v chromium >/dev/null; then
  echo "report_page: chromium is missing (scripts/setup.sh native installs it); the page was not rendered"
  exit 77
fi
mkdir -p "$artifacts"
# A profile of its own per run: a second start on one profile may hand its work to the first.
chrome=(chromium --headless --no-sandbox --disable-gpu --hide-scrollbars)
"${chrome[@]}" --user-data-dir="$work/chromium-shot" --window-size=1100,2400 \
  --screenshot="$artifacts/report_page.png" "file://$page" >/dev/null 2>&1
"${chrome[@]}" --user-data-dir="$work/chromium-print" --no-pdf-header-footer \
  --print-to-pdf="$work/report.pdf" "file://$page" >/dev/null 2>&1
pdftoppm -r 60 -f 1 -l 1 -png "$work/report.pdf" "$work/printed"
cp "$work"/printed*.png "$artifacts/report_printed.png"
pdftoppm -r 60 -f 1 -l 1 "$work/report.pdf" "$work/printed"
pages=$(pdfinfo "$work/report.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" -le 2 ] || { echo "the page prints on $pages sheets"; exit 1; }
for pic in "$artifacts/report_page.png" "$work"/printed*.ppm; do
  colours=$(python3 "$here/page_check.py" colours "$pic")
  [ "$colours" -gt 16 ] || { echo "$pic looks blank: $colours colours"; exit 1; }
done
echo "report_page: ok (pictures in $artifacts, the print is $pages sheets)"
