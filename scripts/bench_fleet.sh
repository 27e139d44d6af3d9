#!/usr/bin/env bash
# Times `fleet backup` of four simulated 461 units on pseudo-terminals: each
# unit alone, then all four at once (one korsync per unit). Prints per unit
# process its wall seconds, processor time and peak memory (as the fleet run
# took them from the ended process), each run's whole wall time, and whether
# the four together took at most 1.25 x the slowest one alone. Each unit holds
# 20 programs of 50 lines, 50 subprograms of 20 lines, its parameters and two
# correction tables (1500 and 20 points), as scripts/bench_backup.sh's.
# usage: scripts/bench_fleet.sh [BUILD_DIR]
# Not a test: about five minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
korsim="$build/src/sim/korsim"
korsync="$build/src/cli/korsync"
if [ ! -x "$korsim" ] || [ ! -x "$korsync" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 2 --target korsync korsim >/dev/null
fi

work=$(mktemp -d)
sims=()
stop_sims() { for p in "${sims[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done; sims=(); }
trap 'stop_sims; rm -rf "$work"' EXIT
# Nobody's settings or git identity but the run's own.
export KORSYNC_CONFIG="$work/settings.ini" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"

programs=20 plines=50 subprograms=50 slines=20 plus=1500 minus=20
mkdir -p "$work/seed"
seed() {  # FILE LINES
  { printf '%%BENCH\r\n'; for i in $(seq 1 "$2"); do printf '%03d:X%d.000 F100.00\r\n' "$i" "$i"; done; } >"$work/seed/$1"
}
for n in $(seq 1 "$programs"); do seed "$(printf 'kor_program_%03d.txt' "$n")" "$plines"; done
for n in $(seq 1 "$subprograms"); do seed "$(printf 'kor_subprogram_%03d.txt' "$n")" "$slines"; done

units=(u1 u2 u3 u4)
: >"$work/fleet.ini"
for u in "${units[@]}"; do
  "$korsim" --model 461 --programs "$work/seed" --correction "+:10:$plus" --correction "-:10:$minus" \
    >"$work/$u.out" 2>"$work/$u.err" &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$work/$u.out" ] && break; sleep 0.05; done
  printf '[unit %s]\nport = %s\n' "$u" "$(head -n1 "$work/$u.out")" >>"$work/fleet.ini"
done

printf '%-9s %-5s %9s %9s %11s\n' run unit "wall s" "cpu s" "peak KiB"
run=0
fleet_backup() {  # LABEL NAMES...: a first backup into a history of its own; its wall ms in $wall
  local label=$1; shift
  run=$((run + 1))
  local t0 t1
  t0=$(date +%s%3N)
  "$korsync" --quiet --fleet "$work/fleet.ini" --data "$work/data$run" --json fleet backup "$@" >"$work/run.json" ||
    { cat "$work/run.json"; exit 1; }
  t1=$(date +%s%3N)
  wall=$((t1 - t0))
  python3 - "$label" "$wall" "$work/run.json" <<'PY'
import json, sys
label, wall = sys.argv[1], int(sys.argv[2])
for u in json.load(open(sys.argv[3]))["units"]:
    assert u["result"] == "committed", u
    print("%-9s %-5s %9.2f %9.2f %11d" % (label, u["unit"], u["seconds"], u["cpu_seconds"], u["peak_memory_kb"]))
print("%-9s %-5s %9.2f   (the whole fleet backup, its commits included)" % (label, "all", wall / 1000))
PY
}

slowest=0
for u in "${units[@]}"; do
  fleet_backup alone "$u"
  [ "$wall" -gt "$slowest" ] && slowest=$wall
done
fleet_backup together "${units[@]}"
together=$wall
awk -v t="$together" -v s="$slowest" 'BEGIN {
  printf "four together %.2f s, slowest alone %.2f s: %.3f x (at most 1.25 wanted): %s\n",
         t / 1000, s / 1000, t / s, t <= 1.25 * s ? "ok" : "OVER" }'
