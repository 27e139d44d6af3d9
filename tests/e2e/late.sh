#!/usr/bin/env bash
# Late answers through an emulated FTDI adapter (16 ms timer): a block answer
# that comes 45 to 75 ms late, and asked for again, still gives the exact
# program in both modes; an echo held by the adapter past the 18 ms link check
# still finds the unit.
source "$(dirname "$0")/lib.sh"
samples="$(dirname "$0")/data/programs"
adapter=(--wire --adapter-latency-ms 16)

for late in 45 60 75; do
  for mode in default fast; do
    flag=()
    [ "$mode" = fast ] && flag=(--fast)
    mkdir -p "$work/$late.$mode"
    # The header goes through; the first data block's answer is held back.
    start_sim "$late.$mode" "${adapter[@]}" --unit-delay-ms 0.2 --model 461 --programs "$samples" --fault "late:02:1:1:$late"
    run_korsync 0 --port "$pty" --data "$work/$late.$mode" "${flag[@]}" read program 5
    cmp "$work/$late.$mode/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt" ||
      { echo "late $late ms, $mode mode: the program read is not the unit's"; exit 1; }
    stop_sims
  done
done

# The unit takes 5 ms to answer, the adapter holds the echo 16 ms more.
start_sim slow "${adapter[@]}" --unit-delay-ms 5 --model 461
run_korsync 0 --port "$pty" info
expect_in "461" "$out"
stop_sims

# A unit that never answers still fails the same way.
start_sim silent "${adapter[@]}" --model 461 --fault no-answer:55:0:-1
run_korsync 1 --port "$pty" info
expect_in "ошибка: КОР не отвечает" "$err"
