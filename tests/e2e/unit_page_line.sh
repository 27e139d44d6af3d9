#!/usr/bin/env bash
# A page unit's whole-unit read on a line that fails it. A subprogram whose
# answer never came is a failed item, not an empty slot. At 115200 bit/s a
# full page takes longer on the wire than the "all" read's usual wait, and
# still every program comes.
source "$(dirname "$0")/unit_lib.sh"
export KORSYNC_TIMEOUT=300
unit_fixtures "$work/progs" name
tables=(--correction +:10:1500 --correction -:0x8005:20)

# Subprogram 2 is empty; its answer is lost on the way.
start_sim drop --model silent --programs "$work/progs" "${tables[@]}" --fault "no-answer:02:0:1::s2"
run_korsync 1 --port "$pty" --data "$work/d1" backup
expect_in "22/73 subprogram 002: failed (TOO_MUCH_DATAS)" "$out"
expect_in "73 items: 3 programs, 2 subprograms, params, 2 correction tables, 64 empty, 1 failed" "$out"
expect_in "ошибка: Резервная копия не завершена: subprogram 002 (TOO_MUCH_DATAS)" "$err"
b=$(sed -n 's/^backup: //p' <<<"$out")
grep -qx 'failed=1 subprogram_002' "$b/backup.ini"
if grep -q '^complete=1' "$b/backup.ini"; then echo "complete=1 after a lost answer"; exit 1; fi
stop_sims

start_sim slow --model silent --programs "$work/progs" "${tables[@]}" --speed 115200 --wire --last-page 924
run_korsync 0 --port "$pty" --speed 115200 --data "$work/d2" backup
expect_in "73 items: 3 programs, 2 subprograms, params, 2 correction tables, 65 empty, 0 failed" "$out"
b=$(sed -n 's/^backup: //p' <<<"$out")
[ "$(tail -n 1 "$b/backup.ini")" = "complete=1" ]
run_korsync 0 --port "$pty" --speed 115200 --data "$work/d2" read program all
for n in 001 005 020; do cmp "$work/d2/kor_programs/kor_program_$n.txt" "$b/kor_programs/kor_program_$n.txt"; done
echo "unit_page_line: ok"
