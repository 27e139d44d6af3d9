#!/usr/bin/env bash
# A network port's faults: the server gone mid-read, another client taking the
# port, nobody listening, a server that never answers the connect, one held by
# another client, and a slow network. Each ends with one clear error and no
# file that is not the unit's; a network that is merely a little slow and
# uneven changes nothing.
source "$(dirname "$0")/lib.sh"
samples="$(dirname "$0")/data/programs"

# check_read DIR: every program file in DIR is its sample, byte for byte.
check_read() {
  local f
  for f in "$1"/kor_programs/*; do
    [ -e "$f" ] || continue
    cmp "$f" "$samples/$(basename "$f")" || { echo "a wrong file: $f"; exit 1; }
  done
}
# frames LOG: how many requests the unit has heard.
frames() { grep -c ' < ' "$1" 2>/dev/null || true; }
# heard LOG N PID: waits (10 s at most) until the unit has heard N requests or PID has ended.
heard() {
  local _
  for _ in $(seq 500); do
    [ "$(frames "$1")" -ge "$2" ] || ! kill -0 "$3" 2>/dev/null && return 0
    sleep 0.02
  done
  echo "the unit heard $(frames "$1") requests in 10 s"; exit 1
}

# ser2net gone in the middle of reading every program: the link is lost, the
# program being read is not saved, what was saved before it is whole.
lost() {
  start_sim lost --model 461 --programs "$samples" --log "$work/lost.frames"
  start_ser2net
  mkdir -p "$work/lost"
  "$KORSYNC" --port "$rfc" --data "$work/lost" read program all >"$work/lost.out" 2>"$work/lost.err" &
  local k=$! rc=0
  heard "$work/lost.frames" 30 "$k"
  stop_servers
  wait "$k" || rc=$?
  [ "$rc" = 1 ] || { echo "exit $rc: $(cat "$work/lost.err")"; exit 1; }
  expect_in "ошибка: Связь потеряна, переподключите кабель" "$(cat "$work/lost.err")"
  check_read "$work/lost"
  [ "$(ls "$work/lost/kor_programs" 2>/dev/null | wc -l)" -lt "$(ls "$samples"/kor_program_* | wc -l)" ] ||
    { echo "the read ended before the server did"; exit 1; }
  stop_sims
}

# With kickolduser (what the README configures) a second korsync takes the
# port: the first one's link is lost, the second works.
kicked() {
  start_sim kick --model 461 --programs "$samples" --log "$work/kick.frames"
  start_ser2net true
  mkdir -p "$work/kick"
  "$KORSYNC" --port "$rfc" --data "$work/kick" read program all >"$work/kick.out" 2>"$work/kick.err" &
  local k=$! rc=0
  heard "$work/kick.frames" 30 "$k"
  run_korsync 0 --port "$rfc" info
  expect_in "protocol: block" "$out"
  wait "$k" || rc=$?
  [ "$rc" = 1 ] || { echo "the first korsync: exit $rc: $(cat "$work/kick.err")"; exit 1; }
  expect_in "ошибка: Связь потеряна, переподключите кабель" "$(cat "$work/kick.err")"
  check_read "$work/kick"
  stop_servers
  stop_sims
}

# Without kickolduser a port held by another client is busy; the unit hears nothing.
busy() {
  start_sim busy --model 461 --log "$work/busy.frames"
  start_ser2net false
  local url
  for url in "$rfc" "$raw"; do
    local hostport=${url#*://}
    exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}"
    sleep 0.2  # ser2net has opened the unit's port for it
    run_korsync 1 --port "$url" info
    [ "$err" = "ошибка: Не удалось подключиться к $hostport : порт занят другим клиентом (сервер закрыл соединение: Port already in use)" ] ||
      { echo "busy $url: $err"; exit 1; }
    exec 3>&-
  done
  [ "$(frames "$work/busy.frames")" = 0 ] || { echo "the unit heard a busy client"; exit 1; }
  sleep 0.2
  run_korsync 0 --port "$rfc" info
  stop_servers
  stop_sims
}

# Nobody listening: refused at once. A server whose queue is full never
# answers the connect: given up after the connect's bound, not hung.
unanswered() {
  local port
  port=$(free_ports 1)
  run_korsync 1 --port "rfc2217://127.0.0.1:$port" info
  [ "$err" = "ошибка: Не удалось подключиться к 127.0.0.1:$port : соединение отвергнуто, сервер не слушает этот порт" ] ||
    { echo "refused: $err"; exit 1; }
  python3 -c '
import socket, sys, time
l = socket.socket(); l.bind(("127.0.0.1", 0)); l.listen(0)
held = []
for _ in range(3):  # fill the queue: later connects get no answer at all
    s = socket.socket(); s.setblocking(False); s.connect_ex(l.getsockname()); held.append(s)
print(l.getsockname()[1], flush=True)
time.sleep(30)' >"$work/full.port" &
  servers+=($!)
  until [ -s "$work/full.port" ]; do sleep 0.02; done
  port=$(cat "$work/full.port")
  KORSYNC_TIMEOUT=10 run_korsync 1 --port "socket://127.0.0.1:$port" info
  [ "$err" = "ошибка: Не удалось подключиться к 127.0.0.1:$port : нет ответа за 3 с" ] || { echo "no answer: $err"; exit 1; }
  stop_servers
}

# A network a few milliseconds slow each way, unevenly: the same files and
# unit contents as ever. Ten times that: refused when the port opens, nothing saved.
slow() {
  start_sim slow --model 461 --programs "$samples" --dump-programs "$work/slow.dump"
  start_ser2net
  start_delay_proxy "${rfc#*://}" 2 3
  mkdir -p "$work/slow"
  run_korsync 0 --port "rfc2217://$proxy" --data "$work/slow" read program all
  check_read "$work/slow"
  [ "$(ls "$work/slow/kor_programs" | wc -l)" = "$(ls "$samples"/kor_program_* | wc -l)" ] || { echo "programs missing"; exit 1; }
  run_korsync 0 --port "rfc2217://$proxy" --data "$work/slow" write program "$samples/kor_program_002.txt" --slot 3 --verify
  run_korsync 0 --port "rfc2217://$proxy" --data "$work/slow" read params
  expect_in "4096/4096" "$err"
  start_delay_proxy "${rfc#*://}" 40 0
  mkdir -p "$work/slower"
  run_korsync 1 --port "rfc2217://$proxy" --data "$work/slower" read program all
  expect_in "ошибка: $proxy : ответ приходит на " "$err"
  [ "$(grep -c . <<<"$err")" = 1 ] || { echo "more than one line: $err"; exit 1; }
  [ -z "$(find "$work/slower" -type f)" ] || { echo "saved: $(find "$work/slower" -type f)"; exit 1; }
  stop_servers
  stop_sims
  cmp "$work/slow.dump/kor_program_003.txt" "$(dirname "$0")/data/expected/block_kor_program_003.txt"
}

for f in lost kicked busy unanswered slow; do job "$f" "$f"; done
wait_jobs
echo "net_faults: ok"
