#!/usr/bin/env bash
# Every kind of work through ser2net's RFC 2217 port gives what the same work
# gives through the pseudo-terminal itself: the same files, the same output,
# the same unit contents. Each path works on fresh units of its own, both paths
# at once (the units' fixed waits, not the processor, take the time).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/unit_lib.sh"
samples="$(dirname "$0")/data/programs"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"

unit_fixtures "$work/progs" title
python3 - "$work/fw" <<'PY'
import sys
image = bytes((i * 7 + i // 256) & 0xFF for i in range(9000))
def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\r\n"
text = "".join(record(0, at, image[at:at + 16]) for at in range(0, len(image), 16)) + ":00000001FF\r\n"
open(sys.argv[1] + ".hex", "w", newline="").write(text)
open(sys.argv[1] + ".bin", "wb").write(image + b"\xff" * (257024 - len(image)))
PY
# A memory of 0xFF bytes, each one doubled on the wire both ways.
head -c 4096 /dev/zero | tr '\0' '\377' >"$work/ff.koreep"
printf '\x05' | dd of="$work/ff.koreep" bs=1 seek=176 conv=notrunc status=none
printf '001:G91\r\n002:Z-1.000\r\n' >"$work/other.txt"
tail -n +2 "$samples/kor_program_001.txt" >"$work/flange.txt"

# unit KIND NAME KORSIM-ARGS...: a fresh unit; $port reaches it through ser2net
# unless KIND is pty.
unit() {
  local kind=$1 name=$2; shift 2
  start_sim "$kind.$name" "$@"
  if [ "$kind" = pty ]; then port=$pty; else start_ser2net; port=$rfc; fi
}
# k STATUS NAME ARGS...: korsync, its output kept as out/NAME with the paths made alike.
k() {
  local want=$1 name=$2; shift 2
  run_korsync "$want" --data "$r/data" "$@"
  printf '%s\n--\n%s\n' "$out" "$err" | sed "s|$r|R|g; s|$port|PORT|g; s|unit_[0-9]\{8\}-[0-9]\{6\}|unit_TIME|g; s| [0-9.]* s$| T s|; s|  *[0-9]*\.[0-9]$||" >"$r/out/$name"
}

# part KIND NAME: $r, the folder of this part's results on this path.
part() {
  r=$work/$1/$2
  mkdir -p "$r/data" "$r/out"
}

# A block unit: programs, parameters, a correction table, the clock. Its
# bytes leave at the line's pace, so ser2net forwards each answer in pieces.
block() {
  part "$1" block
  unit "$1" block --wire --model 461 --version-text "461 V2.15" --programs "$work/progs" \
    --correction -:-7:300 --dump-clock "$r/clock" --dump-programs "$r/programs" --dump-params "$r/params"
  k 0 info --port "$port" info
  k 0 read5 --port "$port" read program 5
  k 0 write3 --port "$port" write program "$samples/kor_program_002.txt" --slot 3
  k 0 write50 --port "$port" write subprogram "$samples/kor_subprogram_001.txt" --slot 50 --title "ОТВЕРСТИЯ Д8"
  k 0 params_write --port "$port" write params "$work/ff.koreep"
  k 0 corr --port "$port" read correction -
  local before after day time set_at
  before=$(date +%s.%N)
  k 0 clock --port "$port" clock
  after=$(date +%s.%N)
  stop_servers
  stop_sims
  # The time set on the unit is the one thing that may differ: it must be ours, within a second.
  read -r day time _ <"$r/clock"
  set_at=$(date -d "$day ${time%.*}" +%s).${time#*.}
  awk -v a="$before" -v b="$after" -v c="$set_at" 'BEGIN { exit !(c >= a - 1 && c <= b + 1) }' ||
    { echo "clock set to $day $time, computer between $before and $after"; exit 1; }
  rm "$r/clock"
}

# The whole unit, its memory all 0xFF: backed up by the fleet (its port a URL
# there too), changed, checked after the write, restored.
whole() {
  part "$1" whole
  unit "$1" whole --model 461 --programs "$work/progs" --params "$work/ff.koreep" \
    --correction +:10:1500 --correction -:0x8005:20 \
    --dump-programs "$r/programs" --dump-params "$r/params" --dump-correction "$r/corr"
  printf '[unit a]\nport = %s\n' "$port" >"$work/$1.fleet"
  k 0 fleet --fleet "$work/$1.fleet" fleet backup
  k 0 write5 --port "$port" write program "$work/other.txt" --slot 5 --title OTHER --verify
  k 0 restore --fleet "$work/$1.fleet" --unit a restore --from HEAD --only programs,subprograms --yes
  stop_servers
  stop_sims
  rm -r "$r/data/kor_history/.git" "$r/data/fleet-status.ini" "$r/data/fleet.lock" "$r/data/kor_reports"
}

# A page unit's program read and written; a unit that hears only 115200,
# found by the flash's speed probe.
page_flash() {
  part "$1" page
  unit "$1" page --model silent --programs "$samples" --dump-programs "$r/programs"
  k 0 page_read5 --port "$port" read program 5
  k 0 page_write3 --port "$port" write program "$work/flange.txt" --slot 3 --title "ФЛАНЕЦ"
  stop_servers
  stop_sims
  unit "$1" flash --speed 115200 --dump-flash "$r/flash.bin"
  k 0 flash --port "$port" flash "$work/fw.hex"
  stop_servers
  stop_sims
}

for kind in pty rfc; do
  for p in block whole page_flash; do job "$kind.$p" "$p" "$kind"; done
done
wait_jobs
# Files named by the time they were made.
for kind in pty rfc; do
  find "$work/$kind" -depth -name '*20[0-9][0-9][01][0-9][0-3][0-9]-[0-9]*' | while read -r f; do
    mv "$f" "$(dirname "$f")/$(basename "$f" | sed 's/[0-9]\{8\}-[0-9]\{6\}/TIME/')"
  done
  find "$work/$kind" -name backup.ini -exec sed -i '/^date=/d; /^port=/d' {} +
done
diff -r "$work/pty" "$work/rfc" || { echo "RFC 2217 and the pseudo-terminal differ"; exit 1; }
# Alike, and right.
cmp "$work/rfc/block/params" "$work/ff.koreep"
cmp <(head -c 4096 "$work/rfc/whole/data/kor_history/units/a/kor_parameters/kor_eeprom.koreep") "$work/ff.koreep"
cmp "$work/rfc/page/flash.bin" "$work/fw.bin"
echo "net_rfc2217: ok"
