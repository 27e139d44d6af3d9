#!/usr/bin/env bash
# A block unit's program goes back exactly as it held it: the angle marks the
# unit keeps as bytes 0x01 and 0x02 survive a read → write round trip and a
# restore, and a line holding "%" (which a write leaves out) is refused, never
# dropped and called verified.
source "$(dirname "$0")/lib.sh"
data=$work/data
mkdir -p "$data"

# Written from a file with ' and ": the unit keeps its own codes for them.
printf '%%ANGLE\r\n001:G90\r\n002:A90\xB000'\''30"\r\n003:M30\r\n' >"$work/angle.txt"
start_sim a --model 461 --dump-programs "$work/held"
run_korsync 0 --port "$pty" --data "$data" write program "$work/angle.txt" --slot 5
stop_sims
printf '%%ANGLE\r\n001:G90\r\n002:A90\xB000\x0130\x02\r\n003:M30\r\n' >"$work/want.txt"
cmp "$work/held/kor_program_005.txt" "$work/want.txt"

# Read, then write that file back: the unit is left byte for byte as it was.
start_sim b --model 461 --programs "$work/held" --dump-programs "$work/trip"
run_korsync 0 --port "$pty" --data "$data" read program 5
run_korsync 0 --port "$pty" --data "$data" write program "$data/kor_programs/kor_program_005.txt" --slot 5 --verify
stop_sims
diff -r "$work/held" "$work/trip"

# Backup, change the slot, restore: the unit holds the original bytes again.
start_sim c --model 461 --programs "$work/held" --dump-programs "$work/restored"
run_korsync 0 --port "$pty" --data "$data" backup --out "$work/b"
printf '001:G91\r\n' >"$work/other.txt"
run_korsync 0 --port "$pty" --data "$data" write program "$work/other.txt" --slot 5 --title OTHER
run_korsync 0 --port "$pty" --data "$data" restore "$work/b" --yes
expect_in "program 005: written, verified" "$out"
run_korsync 0 --port "$pty" --data "$data" compare "$work/b"
expect_in "program 005: same" "$out"
stop_sims
diff -r "$work/held" "$work/restored"

# A "%" inside a program line: that item is refused by line, nothing of it sent.
mkdir -p "$work/pct"
printf '%%PCT\r\n001:G90\r\n002:X1.000 %%5\r\n003:M30\r\n' >"$work/pct/kor_program_007.txt"
start_sim d --model 461 --programs "$work/pct" --dump-programs "$work/pct_after"
run_korsync 0 --port "$pty" --data "$data" backup --out "$work/b2"
run_korsync 0 --port "$pty" --data "$data" write program "$work/other.txt" --slot 7 --title OTHER
run_korsync 1 --port "$pty" --data "$data" restore "$work/b2" --yes
expect_in 'program 007: failed: line 3 holds "%", which a write leaves out; not sent, -' "$out"
expect_in "ошибка: Восстановление завершено с ошибками" "$err"
stop_sims
printf '%%OTHER\r\n001:G91\r\n' | cmp - "$work/pct_after/kor_program_007.txt"
echo "unit_marks: ok"
