#!/usr/bin/env bash
# A fleet of three units on pseudo-terminals, named by port: fleet backup
# commits each unit's first backup, nothing when nothing changed, exactly the
# changed units with their changes named; a silent unit fails alone; swapped
# ports are refused until --accept; a run killed mid-way leaves the history sound.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/unit_lib.sh"
# The operator has no git identity here: commits are KorSync's own.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
hist="$work/data/kor_history"
g() { git -C "$hist" "$@"; }
commits() { g rev-list --count HEAD; }

unit_fixtures "$work/progs" title
declare -A port pid
start_unit() {  # NAME MODEL ARGS...
  local name=$1 model=$2; shift 2
  start_sim "$name" --model "$model" "$@"
  port[$name]=$pty; pid[$name]=${sims[-1]}
}
start_unit a 461 --programs "$work/progs" --version-text "461 V1.07"
start_unit b 462 --programs "$work/progs" --version-text "462 V2.15"
start_unit c 460 --correction +:10:1500
fleet() {  # the fleet file beside the settings: NAME=UNIT pairs of whose port to use
  : >"$work/fleet.ini"
  for pair in "$@"; do printf '[unit %s]\nport = %s\nnote = cell 1\n\n' "${pair%%=*}" "${port[${pair#*=}]}" >>"$work/fleet.ini"; done
}
fleet a=a b=b c=c

# A fleet file fault: refused with its line, nothing run, no history made.
printf '[unit a]\nport = %s\n[unit a/b]\nport = /dev/null\n' "${port[a]}" >"$work/bad.ini"
run_korsync 2 --data "$work/data" --fleet "$work/bad.ini" fleet backup
expect_in "bad.ini:3: unit name \"a/b\": only letters, digits, - and _" "$err"
[ ! -e "$hist" ] || { echo "a refused fleet file made a history"; exit 1; }

run_korsync 0 --data "$work/data" fleet backup
for u in a b c; do expect_in "$u: unit $u: first backup" "$out"; done
[ "$(commits)" = 3 ] || { echo "first run: $(g log --oneline)"; exit 1; }
[ "$(g log -1 --format='%an <%ae>')" = "KorSync <korsync@localhost>" ]
# Whole outputs first: grep -q ending early would break git's pipe.
bodies=$(g log --format=%B)
grep -q "^Unit-Version: 462 V2.15$" <<<"$bodies"
grep -q "^Port: ${port[c]}$" <<<"$bodies"
# The files as backup writes them, and the view of the parameters as params show prints it.
(cd "$hist/units/a" && sha256sum -c --quiet SHA256SUMS)
"$KORSYNC" params show "$hist/units/c/kor_parameters/kor_eeprom.koreep" | cmp - "$hist/units/c/params.txt"
[ -z "$(g status --porcelain)" ]
run_korsync 0 --data "$work/data" fleet list
expect_in "good: 2" "$out"
run_korsync 0 --data "$work/data" fleet status --max-age 1
# A good backup older than the limit fails the status as well.
sed -i 's/^last-good=20[0-9][0-9]/last-good=2020/' "$work/data/fleet-status.ini"
run_korsync 1 --data "$work/data" fleet status
[ "$err" = "ошибка: нет свежей резервной копии: a, b, c" ] || { echo "old status: $err"; exit 1; }

run_korsync 0 --data "$work/data" fleet backup --jobs 1
for u in a b c; do expect_in "$u: unchanged, nothing committed" "$out"; done
run_korsync 0 --data "$work/data" --json fleet backup a a
[ "$(python3 -c 'import json,sys; d=json.load(sys.stdin); u=d["units"]; print(d["ok"], len(u), u[0]["unit"], u[0]["result"], u[0]["items"])' <<<"$out")" = "True 1 a unchanged 73" ] ||
  { echo "json: $out"; exit 1; }
[ "$(commits)" = 3 ] || { echo "nothing changed, yet: $(g log --oneline)"; exit 1; }

# Program 5 on a, one parameter on c: two commits naming exactly those.
mkdir -p "$work/d"
printf '001:G91\r\n002:Z-1.000\r\n' >"$work/other.txt"
run_korsync 0 --unit a --data "$work/d" write program "$work/other.txt" --slot 5 --title OTHER
cp "$hist/units/c/kor_parameters/kor_eeprom.koreep" "$work/other.koreep"
printf '\x05' | dd of="$work/other.koreep" bs=1 seek=176 conv=notrunc status=none
run_korsync 0 --unit c --data "$work/d" write params "$work/other.koreep"
# Without --data a unit's files go into a folder of its own in the data folder (here the current one).
(cd "$work" && "$KORSYNC" --unit c read params >/dev/null 2>&1)
cmp "$work/units/c/kor_parameters/kor_eeprom.koreep" "$work/other.koreep"
run_korsync 0 --data "$work/data" fleet backup
[ "$(commits)" = 5 ] || { echo "third run: $(g log --oneline)"; exit 1; }
[ "$(g log -2 --format=%s | sort)" = "$(printf 'unit a: program 005 changed\nunit c: parameters (1) changed')" ] ||
  { echo "subjects: $(g log -2 --format=%s)"; exit 1; }
patch=$(g log -p -1 --format= -- units/c/params.txt)
grep -q '^+' <<<"$patch" || { echo "params.txt diff"; exit 1; }
run_korsync 0 --data "$work/data" history c
[ "$(wc -l <<<"$out")" = 2 ] && expect_in "parameters (1) changed" "$(head -n 1 <<<"$out")"
expect_in "first backup" "$(tail -n 1 <<<"$out")"
run_korsync 0 --data "$work/data" diff c
[ "$out" = "params: offset 176, Настройки: Яркость экрана: 0x1A -> 0x05" ] || { echo "diff c: $out"; exit 1; }
run_korsync 0 --data "$work/data" diff a
expect_in "-002:X5.000 F100.00" "$out"
expect_in "+002:Z-1.000" "$out"
run_korsync 1 --data "$work/data" diff nobody
expect_in "ошибка: в истории меньше двух копий nobody" "$err"
jq_() { E=$1 python3 -c 'import json,os,sys; d=json.load(sys.stdin); print(eval(os.environ["E"]))' <<<"$out"; }
run_korsync 0 --data "$work/data" --json history c
[ "$(jq_ 'len(d["backups"]), d["backups"][0]["changed"], len(d["backups"][1]["commit"])')" = "(2, 'parameters (1) changed', 40)" ] ||
  { echo "history json: $out"; exit 1; }
run_korsync 0 --data "$work/data" --json diff a
[ "$(jq_ 'd["files"], "+002:Z-1.000" in d["patch"], d["params"]')" = "(['kor_programs/kor_program_005.txt'], True, [])" ] ||
  { echo "diff json: $out"; exit 1; }
run_korsync 0 --data "$work/data" --json diff c
[ "$(jq_ 'd["files"], d["params"]')" = "([], ['offset 176, Настройки: Яркость экрана: 0x1A -> 0x05'])" ] ||
  { echo "diff c json: $out"; exit 1; }
# The unit as it is now: the same as its last revision, program 5 not the first one's.
run_korsync 0 --data "$work/data" diff --unit a
expect_in "diff: a now against revision $(g log -1 --format=%h -- units/a)" "$out"
first_a=$(g log --format=%h -- units/a | tail -n 1)
run_korsync 1 --data "$work/data" --unit a diff "$first_a"
expect_in "program 005: " "$out"
[ "$(grep -c ': same' <<<"$out")" = "$(( $(grep -c '^[a-z]' <<<"$out") - 2 ))" ] || { echo "diff --unit: $out"; exit 1; }

# A second run while one holds the history is refused and says why.
setsid "$KORSYNC" --data "$work/data" fleet backup >"$work/first.out" 2>&1 &
first=$!
sleep 1
run_korsync 1 --data "$work/data" fleet backup
expect_in "занята другим запуском fleet backup" "$err"
wait "$first"

# b silent: named with why, the others done, b's folder untouched, its failure recorded.
kill "${pid[b]}"; wait "${pid[b]}" 2>/dev/null || true
before=$(g rev-parse HEAD)
run_korsync 1 --data "$work/data" fleet backup
expect_in "b: failed: " "$out"
expect_in "ошибка: Резервная копия не сохранена: b (" "$err"
[ "$(grep -c '^ошибка:' <<<"$err")" = 1 ]
expect_in "a: unchanged" "$out"
[ "$(g rev-parse HEAD)" = "$before" ] && [ -z "$(g status --porcelain)" ]
grep -a -A4 '^\[unit b\]' "$work/data/fleet-status.ini" | grep -a '^last-failure=2' >/dev/null
run_korsync 1 --data "$work/data" fleet status
expect_in "b: failed " "$out"
expect_in "a: ok, last good backup " "$out"
[ "$err" = "ошибка: нет свежей резервной копии: b" ] || { echo "status: $err"; exit 1; }
start_unit b 462 --programs "$work/progs" --version-text "462 V2.15"

# Swapped cables: both refused by the guard, nothing committed; --accept takes them.
fleet a=b b=a c=c
run_korsync 1 --data "$work/data" fleet backup
expect_in "порт ${port[b]} отвечает как другой КОР (462 V2.15, было 461 V1.07)" "$out"
expect_in "порт ${port[a]} отвечает как другой КОР (461 V1.07, было 462 V2.15)" "$out"
[ "$(g rev-parse HEAD)" = "$before" ]
run_korsync 0 --data "$work/data" fleet backup a b --accept
[ "$(commits)" = 7 ] || { echo "accepted: $(g log --oneline)"; exit 1; }

# Without git: said so, and nothing of the history touched.
rc=0; PATH=/nonexistent "$KORSYNC" --data "$work/data" fleet backup >"$work/nogit.out" 2>"$work/nogit.err" || rc=$?
[ "$rc" = 1 ] && grep -q "^ошибка: нужен git" "$work/nogit.err" || { echo "no git: $rc $(cat "$work/nogit.err")"; exit 1; }
[ "$(commits)" = 7 ] && [ -z "$(g status --porcelain)" ]

# Killed at some moment of its run (the units' korsyncs with it): git finds
# the history sound and the next run completes.
for delay in 3 5.5 6; do
  setsid "$KORSYNC" --data "$work/data" fleet backup >"$work/killed.out" 2>&1 &
  victim=$!
  sleep "$delay"
  kill -9 -- "-$victim" 2>/dev/null || true
  wait "$victim" 2>/dev/null || true
  g fsck --no-progress --strict
  run_korsync 0 --data "$work/data" fleet backup
  [ -z "$(g status --porcelain)" ]
done
stop_sims
echo "fleet: ok"
