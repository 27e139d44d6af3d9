#!/usr/bin/env bash
# Whose answer is whose goes by order: a slow unit (28 ms) with one block
# answer 50 ms late gives the exact program and a sound backup in both modes; a
# 461 behind a 16 ms adapter answering in 15 ms is a block unit; a page unit's
# exchanges are the same frames as ever; page-write answers longer than the
# status are no fault.
source "$(dirname "$0")/lib.sh"
samples="$(dirname "$0")/data/programs"
mkdir -p "$work"/{read,unit,adapter}.{default,fast} "$work/page"

for mode in default fast; do
  flag=()
  [ "$mode" = fast ] && flag=(--fast)
  start_sim "slow.$mode" --latency-ms 28 --model 461 --programs "$samples" --fault "late:02:1:1:50"
  run_korsync 0 --port "$pty" --data "$work/read.$mode" "${flag[@]}" read program 5
  cmp "$work/read.$mode/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt" ||
    { echo "$mode: the program read is not the unit's"; exit 1; }
  stop_sims

  # The same late answer inside a whole-unit backup: slot 5's first block.
  start_sim "backup.$mode" --latency-ms 28 --model 461 --programs "$samples" --fault "late:02:1:1:50:p5"
  run_korsync 0 --port "$pty" --data "$work/unit.$mode" "${flag[@]}" backup
  b=$(sed -n 's/^backup: //p' <<<"$out")
  [ "$(tail -n 1 "$b/backup.ini")" = "complete=1" ] || { echo "$mode: backup not complete"; exit 1; }
  cmp "$b/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt" ||
    { echo "$mode: the backup's program 5 is not the unit's"; exit 1; }
  stop_sims
done

# 15 ms in the unit and 16 in the adapter: the version text comes after the
# 30 ms wait, within the adapter's latency.
for mode in default fast; do
  flag=()
  [ "$mode" = fast ] && flag=(--fast)
  start_sim "adapter.$mode" --wire --adapter-latency-ms 16 --unit-delay-ms 15 --model 461 --programs "$samples"
  run_korsync 0 --port "$pty" "${flag[@]}" info
  expect_in "protocol: block" "$out"
  run_korsync 0 --port "$pty" --data "$work/adapter.$mode" "${flag[@]}" read program 5
  cmp "$work/adapter.$mode/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt"
  stop_sims
done

# A page unit: the frames korsync writes, in order, as they always were.
frames() {  # LOG: the first eight bytes of every frame written, one frame a line
  sed -n 's/^[0-9:.]* > [0-9]* \(.. .. .. .. .. .. .. ..\).*/\1/p' "$1"
}
start_sim page --model silent
run_korsync 0 --port "$pty" --log "$work/info.log" info
expect_in "protocol: page" "$out"
[ "$(frames "$work/info.log" | tr '\n' ',')" = "00 08 01 55 55 55 55 10,00 08 01 0D 0D 0D 0D 0C," ] ||
  { echo "page info frames: $(frames "$work/info.log")"; exit 1; }
run_korsync 0 --port "$pty" --log "$work/read.log" --data "$work/page" read program 1
want="00 08 01 55 55 55 55 10,00 08 01 0D 0D 0D 0D 0C,00 08 01 04 04 04 04 04,00 08 01 04 04 04 04 04,"
for p in 00 01 02 03 04; do want="${want}00 08 01 00 02 01 $p ??,"; done
got=$(frames "$work/read.log" | tr '\n' ',')
# shellcheck disable=SC2053
[[ "$got" == $want ]] || { echo "page read frames: $got"; exit 1; }
stop_sims

# Page-write answers of 3, 4 and 100 bytes: the status is the third byte.
printf '001:G90\r\n002:X1.000F100.00\r\n' >"$work/page.txt"
for n in 3 4 100; do
  start_sim "status$n" --model silent --page-status-length "$n" --dump-programs "$work/status$n"
  run_korsync 0 --port "$pty" write program "$work/page.txt" --slot 2 --title T
  expect_in "Программа 002 загружена" "$err"
  stop_sims
  [ -s "$work/status$n/kor_program_002.txt" ] || { echo "status length $n: nothing stored"; exit 1; }
done
echo "answer_order: ok"
