#!/usr/bin/env bash
# What a backup folder may make korsync open: only the item files its manifest
# names, plain files inside the folder. A folder whose SHA256SUMS names anything
# else, or whose files no longer match their sums, is damaged: restore and
# compare say so at once and read nothing outside it.
source "$(dirname "$0")/lib.sh"
data=$work/data
mkdir -p "$work/progs"
printf '%%P5\r\n001:G90\r\n002:X5.000 F100.00\r\n' >"$work/progs/kor_program_005.txt"
printf '%%P20\r\n001:G91\r\n002:Y2.000\r\n' >"$work/progs/kor_program_020.txt"
start_sim a --model 461 --programs "$work/progs"
run_korsync 0 --port "$pty" --data "$data" backup --out "$work/b"
stop_sims
export KORSYNC_TIMEOUT=20

# A file cut by a crash: damaged, not a list of differences (the unit is never asked).
cp -r "$work/b" "$work/cut"
truncate -s 10 "$work/cut/kor_programs/kor_program_020.txt"
run_korsync 1 --port /nonexistent --data "$data" compare "$work/cut"
expect_in "ошибка: Резервная копия $work/cut повреждена (program 020: SHA-256 does not match)" "$err"
run_korsync 1 --port /nonexistent --data "$data" compare "$work/b" "$work/cut"
expect_in "ошибка: Резервная копия $work/cut повреждена (program 020: SHA-256 does not match)" "$err"
[ -z "$out" ] || { echo "compare printed verdicts: $out"; exit 1; }

# Names that lead out of the folder, a link and a pipe among the files.
cp -r "$work/b" "$work/bad"
mkdir -p "$work/outside"
mv "$work/bad/kor_programs/kor_program_020.txt" "$work/outside/"
ln -s "$work/outside/kor_program_020.txt" "$work/bad/kor_programs/kor_program_020.txt"
mkfifo "$work/bad/kor_programs/fifo"
echo spare >"$work/outside/spare"
zero=$(printf '' | sha256sum | cut -c1-64)
{
  echo "$zero  /dev/zero"
  echo "$zero  ../outside/spare"
  echo "$zero  kor_programs/fifo"
} >>"$work/bad/SHA256SUMS"
# Every file korsync opens is traced where strace may run.
real=$KORSYNC
if strace -f -o /dev/null true 2>/dev/null; then
  printf '#!/bin/sh\nexec strace -f -e trace=open,openat -o "%s" "%s" "$@"\n' "$work/trace" "$real" >"$work/traced"
  chmod +x "$work/traced"
  KORSYNC=$work/traced
fi
expect_refused() {  # the damage list, each entry named
  expect_in "kor_programs/kor_program_020.txt: не файл резервной копии" "$err"
  expect_in "/dev/zero: не файл резервной копии" "$err"
  expect_in "../outside/spare: не файл резервной копии" "$err"
  expect_in "kor_programs/fifo: не файл резервной копии" "$err"
  if [ -f "$work/trace" ] &&
    grep -F -e /dev/zero -e "$work/outside" -e fifo -e bad/kor_programs/kor_program_020 "$work/trace"; then
    echo "opened outside the folder"; exit 1
  fi
}
for args in "restore $work/bad --yes" "compare $work/bad" "compare $work/b $work/bad"; do
  # shellcheck disable=SC2086
  run_korsync 1 --port /nonexistent --data "$data" $args
  expect_refused
done
[ "$KORSYNC" = "$real" ] || grep -q 'backup.ini' "$work/trace" || { echo "the trace saw nothing"; exit 1; }
echo "unit_folder: ok"
