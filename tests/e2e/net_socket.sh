#!/usr/bin/env bash
# Through ser2net's raw TCP port (set to the unit's speed) the work that needs
# no speed change gives what the pseudo-terminal gives; the flash, which must
# try speeds, is refused before a byte reaches the unit.
source "$(dirname "$0")/lib.sh"
samples="$(dirname "$0")/data/programs"
# 0xFF bytes pass a raw port as they are.
head -c 4096 /dev/zero | tr '\0' '\377' >"$work/ff.koreep"
printf '\x05' | dd of="$work/ff.koreep" bs=1 seek=176 conv=notrunc status=none

session() {  # KIND: pty or socket
  local r=$work/$1 port
  mkdir -p "$r/data" "$r/out"
  start_sim "$1" --model 461 --version-text "461 V2.15" --programs "$samples" --params "$work/ff.koreep" \
    --dump-programs "$r/programs"
  if [ "$1" = pty ]; then port=$pty; else start_ser2net; port=$raw; fi
  k() {  # NAME ARGS...
    local name=$1; shift
    run_korsync 0 --port "$port" --data "$r/data" "$@"
    printf '%s\n--\n%s\n' "$out" "$err" | sed "s|$r|R|g" >"$r/out/$name"
  }
  k info info
  k read5 read program 5
  k write3 write program "$samples/kor_program_002.txt" --slot 3 --verify
  k params read params
  stop_servers
  stop_sims
}
job pty session pty
job socket session socket
wait_jobs
diff -r "$work/pty" "$work/socket" || { echo "raw TCP and the pseudo-terminal differ"; exit 1; }
cmp <(head -c 4096 "$work/socket/data/kor_parameters/kor_eeprom.koreep") "$work/ff.koreep"

# The flash: one line why, exit 1, and the unit never hears a frame.
python3 -c 'print(":0400000001020304F2\r\n:00000001FF\r", end="\n")' >"$work/fw.hex"
start_sim flash --log "$work/flash.log"
start_ser2net
run_korsync 1 --port "$raw" flash "$work/fw.hex"
[ "$(grep -c '^ошибка:' <<<"$err")" = 1 ] && [ "$(wc -l <<<"$err")" = 1 ] || { echo "flash refusal: $err"; exit 1; }
expect_in "socket://" "$err"
[ -z "$out" ] || { echo "flash said: $out"; exit 1; }
stop_servers
stop_sims
grep -q ' start ' "$work/flash.log"
! grep ' < ' "$work/flash.log" || { echo "the unit heard the above"; exit 1; }
echo "net_socket: ok"
