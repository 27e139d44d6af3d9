#!/usr/bin/env bash
# The fleet touches nothing that is not its own: a history folder holding other
# files is refused untouched; git's variables of whoever started the run are
# not followed; a crafted revision and a revision given as an option are
# refused with nothing written; a unit whose parameter memory the view refuses
# is still committed; a status that cannot be written fails the run and is
# never read as this run's, by fleet status or the fleet's pages.
source "$(dirname "$0")/lib.sh"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
hist="$work/data/kor_history"
g() { git -C "$hist" "$@"; }

head -c 4096 /dev/zero | tr '\0' '\377' >"$work/erased.koreep"
start_sim a --model 461 --correction +:10:5
port_a=$pty
start_sim f --model 461 --params "$work/erased.koreep"
printf '[unit a]\nport = %s\n\n[unit f]\nport = %s\n' "$port_a" "$pty" >"$work/fleet.ini"
fleet=(--fleet "$work/fleet.ini")

# history = the data folder itself: refused before anything is touched.
mkdir -p "$work/shop/kor_programs" "$work/shop/units/a"
echo keep >"$work/shop/kor_programs/p.txt"
echo keep >"$work/shop/units/a/x.txt"
printf '[Korsync]\nhistory=%s\n' "$work/shop" >"$work/shop.ini"
run_korsync 1 --config "$work/shop.ini" --data "$work/shop" "${fleet[@]}" fleet backup
expect_in "не история KorSync" "$err"
# The fleet's pages read no history that is not ours, nor write beside it.
run_korsync 1 --config "$work/shop.ini" --data "$work/shop" "${fleet[@]}" fleet report
expect_in "не история KorSync" "$err"
[ "$(cd "$work/shop" && find . | sort | tr '\n' ' ')" = ". ./kor_programs ./kor_programs/p.txt ./units ./units/a ./units/a/x.txt " ] ||
  { echo "the shop's folder: $(cd "$work/shop" && find .)"; exit 1; }

# Started with git's variables of another repository (as from a hook): that one
# untouched, the history committed as always; the erased memory's unit too.
git init -q "$work/other"
git -C "$work/other" -c user.name=x -c user.email=y commit -q --allow-empty -m mine
other_head=$(git -C "$work/other" rev-parse HEAD)
export GIT_DIR="$work/other/.git" GIT_INDEX_FILE="$work/other/.git/index" GIT_WORK_TREE="$work/other"
run_korsync 0 --data "$work/data" "${fleet[@]}" fleet backup
unset GIT_DIR GIT_INDEX_FILE GIT_WORK_TREE
expect_in "a: unit a: first backup" "$out"
expect_in "f: unit f: first backup" "$out"
[ "$(git -C "$work/other" rev-parse HEAD)" = "$other_head" ] && [ -z "$(git -C "$work/other" status --porcelain)" ] ||
  { echo "the other repository: $(git -C "$work/other" log --oneline)"; exit 1; }
[ "$(g rev-list --count HEAD)" = 2 ] && [ -z "$(g status --porcelain)" ]
expect_in "Память параметров не показана по группам: " "$(cat "$hist/units/f/params.txt")"
expect_in "0000: FF FF FF" "$(cat "$hist/units/f/params.txt")"
stop_sims

# A revision whose unit folder leads out of it, as a shared remote may bring
# one: report, restore --from and diff --unit refuse it, naming the entry.
evil=$(printf evil | g hash-object -w --stdin)
x=$(printf '100644 blob %s\tescaped\n' "$evil" | g mktree)
up=$(printf '040000 tree %s\t..\n' "$x" | g mktree)
a=$( (g ls-tree HEAD:units/a; printf '040000 tree %s\t..\n' "$up") | g mktree)
units=$(printf '040000 tree %s\ta\n' "$a" | g mktree)
root=$(printf '040000 tree %s\tunits\n' "$units" | g mktree)
bad=$(g -c user.name=x -c user.email=y commit-tree -p HEAD -m "unit a: crafted" "$root")
run_korsync 1 --data "$work/data" report --unit a "$bad"
expect_in "units/a/../../escaped" "$err"
run_korsync 1 --data "$work/data" "${fleet[@]}" --unit a restore --from "$bad"
expect_in "units/a/../../escaped" "$err"
run_korsync 1 --data "$work/data" "${fleet[@]}" --unit a diff "$bad"
expect_in "units/a/../../escaped" "$err"
[ -z "$(find "$work" -name escaped)" ] || { echo "written: $(find "$work" -name escaped)"; exit 1; }

# A revision that looks like an option is one git never takes as one.
run_korsync 1 --data "$work/data" diff a -- --output="$work/made" HEAD
[ ! -e "$work/made" ] || { echo "git took the revision as an option"; exit 1; }

# A correction table near 2^60 a count apart: its page is made at once.
cp -r "$hist/units/a" "$work/big"
table=kor_correction/kor_correction+.txt
awk -F'|' 'BEGIN { OFS = "|" } /^[0-9]+\.\|/ { $2 = "11529215046068469" sprintf("%02d", ++n) } { print }' \
  "$work/big/$table" >"$work/table" && mv "$work/table" "$work/big/$table"
grep -q '|1152921504606846901|' "$work/big/$table" || { echo "table: $(cat "$work/big/$table")"; exit 1; }
sum=$(sha256sum "$work/big/$table" | cut -d' ' -f1)
sed -i "s|^[0-9a-f]*\\(  *\\*\\?$table\\)\$|$sum\\1|" "$work/big/SHA256SUMS"
grep -q "$sum" "$work/big/SHA256SUMS" || { echo "sums: $(cat "$work/big/SHA256SUMS")"; exit 1; }
start=$(date +%s%N)
KORSYNC_TIMEOUT=10 run_korsync 0 report "$work/big"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$ms" -lt 1000 ] || { echo "the page took $ms ms"; exit 1; }
expect_in ">1152921504606846901<" "$(cat "$work/big.html")"

# A status that cannot be written: the run fails saying so, and fleet status
# reads the file left behind as no news of that run.
start_sim again --model 461 --correction +:10:5
printf '[unit a]\nport = %s\n' "$pty" >"$work/fleet.ini"
run_korsync 0 --data "$work/data" "${fleet[@]}" fleet status
mv "$work/data/fleet-status.ini" "$work/status.ini"
mkdir -p "$work/data/fleet-status.ini/in-the-way"
run_korsync 1 --data "$work/data" "${fleet[@]}" fleet backup
# The pages, made from that status, are a warning; the failure is the status's alone.
[ "$err" = "предупреждение: страницы парка не составлены: не читается $work/data/fleet-status.ini
ошибка: состояние запуска не записано в $work/data/fleet-status.ini" ] || { echo "status: $err"; exit 1; }
rm -r "$work/data/fleet-status.ini"
cp "$work/status.ini" "$work/data/fleet-status.ini"
run_korsync 1 --data "$work/data" "${fleet[@]}" fleet status
expect_in "a: not known" "$out"
expect_in "fleet-status.ini не записан запуском fleet backup" "$err"
# Nor do the fleet's pages show its verdicts as this run's.
index="$work/data/kor_reports/fleet/index.html"
run_korsync 1 --data "$work/data" "${fleet[@]}" fleet report
expect_in "fleet-status.ini не записан запуском fleet backup" "$err"
expect_in "состояния блоков — прежнего запуска" "$(cat "$index")"
run_korsync 0 --data "$work/data" "${fleet[@]}" fleet backup
run_korsync 0 --data "$work/data" "${fleet[@]}" fleet status
! grep -q "прежнего запуска" "$index" || { echo "the index still says the status is old"; exit 1; }
stop_sims
echo "fleet_guard: ok"
