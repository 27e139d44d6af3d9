#!/usr/bin/env bash
# The fleet's pages: five units, one in each verdict (up to date, changed,
# failed, stale, never backed up), as fleet backup leaves them and fleet
# report makes them; every link to a page that is there, the index valid,
# escaped, fetching nothing, drawn and printed on A4 by a browser.
source "$(dirname "$0")/../e2e/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
artifacts=${KORSYNC_ARTIFACTS:-$3}
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
hist="$work/data/kor_history"
pages="$work/data/kor_reports/fleet"
index="$pages/index.html"

mkdir -p "$work/progs"
for f in kor_program_001 kor_program_005 kor_subprogram_001; do
  printf '%%%s\r\n001:G90\r\n002:X%d.000 F100.00\r\n003:M30\r\n' "${f^^}" "${f##*_}" >"$work/progs/$f.txt"
done
declare -A port
for u in same changed failed stale; do
  start_sim "$u" --model 461 --programs "$work/progs" --version-text "461 V1.07"
  port[$u]=$pty
done
failed_pid=${sims[2]}
{
  for u in same changed failed stale; do printf '[unit %s]\nport = %s\nnote = cell 1\n\n' "$u" "${port[$u]}"; done
  printf '[unit never]\nport = /dev/null\nnote = <script>alert(1)</script>\n'
} >"$work/fleet.ini"

run_korsync 0 --data "$work/data" fleet backup same changed failed stale
expect_in "pages: $index" "$out"
# rows: UNIT=VERDICT ... from --json
rows() {
  run_korsync "${1:-0}" --data "$work/data" --json fleet report "${@:2}"
  python3 -c 'import json,sys; print(" ".join(u["unit"]+"="+u["verdict"] for u in json.load(sys.stdin)["units"]))' <<<"$out"
}
[ "$(rows)" = "same=changed changed=changed failed=changed stale=changed never=never" ] ||
  { echo "after the first run: $(rows)"; exit 1; }

# Program 5 changed on one unit, another silent: the run fails, the pages are made all the same.
printf '001:G91\r\n002:Z-1.000\r\n' >"$work/other.txt"
run_korsync 0 --unit changed --data "$work/d" write program "$work/other.txt" --slot 5 --title OTHER
kill "$failed_pid"
cp "$index" "$work/first-index.html"
run_korsync 1 --data "$work/data" fleet backup same changed failed
expect_in "pages: $index" "$out"
html=$(cat "$index")
expect_in '<td>changed</td><td>cell 1</td>' "$html"
expect_in "изменён: program 005 changed" "$html"
changes_page=$(grep -o 'href="units/changed-[0-9a-f]*\.changes\.html"' "$index" | cut -d'"' -f2)
[ -n "$changes_page" ] || { echo "no changes page for the changed unit"; exit 1; }
expect_in '<td class="mono new">002:Z-1.000</td>' "$(cat "$pages/$changes_page")"
# The failed unit: why, and its last good backup's page still linked.
expect_in "не сохранён: " "$html"
grep -q 'href="units/failed-[0-9a-f]*\.html"' "$index" || { echo "the failed unit lost its page"; exit 1; }

# A last good backup older than --max-age.
python3 - "$work/data/fleet-status.ini" <<'PY'
import sys
p = sys.argv[1]
text = open(p, encoding="cp1251").read().split("\n")
unit = None
for i, l in enumerate(text):
    if l.startswith("[unit "):
        unit = l[6:-1]
    elif unit == "stale" and l.split("=")[0] in ("last-run", "last-good"):
        text[i] = l.split("=")[0] + "=2020-01-01 03:00:00"
open(p, "w", encoding="cp1251").write("\n".join(text))
PY
[ "$(rows)" = "same=up-to-date changed=changed failed=failed stale=stale never=never" ] ||
  { echo "verdicts: $(rows)"; exit 1; }
for pair in same=up-to-date changed=changed failed=failed stale=stale never=never; do
  grep -q "<tr class=\"${pair#*=}\" data-verdict=\"${pair#*=}\"><td>${pair%=*}</td>" "$index" ||
    { echo "row $pair not in the index"; exit 1; }
done
expect_in "нет копии за 48 ч" "$(cat "$index")"
expect_in "ни разу не сохранён" "$(cat "$index")"

# Every link leads to a page that is there; nothing outside the folder, nothing fetched.
python3 - "$index" <<'PY'
import os, re, sys
index = sys.argv[1]
page = open(index, encoding="utf-8").read()
links = re.findall(r'href="([^"]*)"', page)
assert len(links) == 5, links  # four units backed up, one of them changed since
for l in links:
    assert ":" not in l and not l.startswith("/") and ".." not in l, l
    assert os.path.isfile(os.path.join(os.path.dirname(index), l)), l
for fetch in ("src=", "url(", "<link", "@import", "http:", "https:"):
    assert fetch not in page, fetch
assert page.count("<script") == 1 and "&lt;script&gt;alert(1)&lt;/script&gt;" in page
PY
tidy -errors -q "$index" || { echo "tidy finds the index invalid"; exit 1; }

# An unchanged unit's pages are not made again; a page no longer linked is gone.
same_page=$(grep -o 'units/same-[0-9a-f]*\.html' "$index" | head -n1)
inode=$(stat -c %i "$pages/$same_page")
touch "$pages/units/same-0000000000.html" "$pages/units/mine.html"
rows >/dev/null
[ "$(stat -c %i "$pages/$same_page")" = "$inode" ] || { echo "an unchanged unit's page was made again"; exit 1; }
[ ! -e "$pages/units/same-0000000000.html" ] && [ -e "$pages/units/mine.html" ] ||
  { echo "cleaning up: $(ls "$pages/units")"; exit 1; }

# Pages that cannot be made: a warning, the run's status its own, the last index kept.
cp "$index" "$work/kept.html"
mv "$pages/units" "$work/units-aside" && : >"$pages/units"
run_korsync 0 --data "$work/data" fleet backup same
expect_in "предупреждение: страницы парка не составлены" "$err"
cmp "$index" "$work/kept.html"
rm "$pages/units" && mv "$work/units-aside" "$pages/units"
run_korsync 1 --data "$work/data" fleet report --out "$pages/units/mine.html"
expect_in "ошибка: страницы парка не составлены" "$err"
[ "$(grep -c . <<<"$err")" = 1 ] || { echo "more than one line: $err"; exit 1; }
run_korsync 2 --data "$work/data" fleet report --max-age 0

# Elsewhere, whole, with --out.
run_korsync 0 --data "$work/data" fleet report --out "$work/share"
[ "$out" = "$work/share/index.html" ] && [ -e "$work/share/index.html" ] || { echo "--out: $out"; exit 1; }
stop_sims

if ! command -v chromium >/dev/null; then
  echo "fleet_report: chromium is missing (scripts/setup.sh native installs it); the index was not rendered"
  exit 77
fi
mkdir -p "$artifacts"
chrome=(chromium --headless --no-sandbox --disable-gpu --hide-scrollbars)
"${chrome[@]}" --user-data-dir="$work/chromium-shot" --window-size=1300,500 \
  --screenshot="$artifacts/fleet_index.png" "file://$index" >/dev/null 2>&1
"${chrome[@]}" --user-data-dir="$work/chromium-print" --no-pdf-header-footer \
  --print-to-pdf="$artifacts/fleet_index.pdf" "file://$index" >/dev/null 2>&1
size=$(pdfinfo "$artifacts/fleet_index.pdf" | sed -n 's/^Page size: *//p')
expect_in "(A4)" "$size"
pdftoppm -r 60 -f 1 -l 1 -png "$artifacts/fleet_index.pdf" "$work/printed"
cp "$work"/printed*.png "$artifacts/fleet_index_printed.png"
for pic in "$artifacts/fleet_index.png" "$artifacts/fleet_index_printed.png"; do
  colours=$(python3 "$here/page_check.py" colours "$pic")
  [ "$colours" -gt 16 ] || { echo "$pic looks blank: $colours colours"; exit 1; }
done
echo "fleet_report: ok (pictures in $artifacts)"
