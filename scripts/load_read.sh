#!/usr/bin/env bash
# A whole "read program all" (20 programs of 500 lines) in the default mode,
# through korsim behind an emulated FTDI adapter (16 ms timer), with the
# computer under load as an operator's is: two busy processes share korsync's
# processor and korsync runs at normal priority. Each run's files must be
# byte for byte those of a quiet run. Prints one line a run and a count.
# usage: scripts/load_read.sh [--runs N] [BUILD_DIR]
# LOAD_LOGS=DIR keeps the exchange log of every run that failed there.
# Not a test: a run takes about three and a half minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
if [ "${1:-}" = --runs ]; then runs=$2; shift 2; fi
build=${1:-$root/build/native}
korsim="$build/src/sim/korsim"
korsync="$build/src/cli/korsync"
work=$(mktemp -d)
export KORSYNC_CONFIG="$work/settings.ini"
busy=()
sim=""
cleanup() {
  for p in "${busy[@]:-}" $sim; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/programs"
for n in $(seq 1 20); do
  f=$(printf "%s/programs/kor_program_%03d.txt" "$work" "$n")
  printf "%%PROGRAM %d\r\n" "$n" >"$f"
  for l in $(seq 1 500); do printf "%03d:X%d.%03dY-%d.500F%d.00\r\n" "$((l % 1000))" "$n" "$l" "$l" "$((100 + l))"; done >>"$f"
done

# korsync and the busy processes on one processor (KORSYNC_CPU, default 0), korsim on another.
# korsim stands for the unit, which no load on the computer slows: it gets
# the real-time priority where that may be had (korsync never does).
cpus=$(nproc)
pc=${KORSYNC_CPU:-0}; unitcpu=$(((pc + 1) % cpus))
unit=()
chrt -f 20 true 2>/dev/null && unit=(chrt -f 20)
taskset -c "$unitcpu" "${unit[@]}" "$korsim" --model 461 --wire --adapter-latency-ms 16 --programs "$work/programs" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
pty=$(head -n1 "$work/sim.out")

log=()
[ -n "${LOAD_LOGS:-}" ] && mkdir -p "$LOAD_LOGS"
one() {  # DIR: one read; its exit status
  mkdir -p "$1"
  [ -n "${LOAD_LOGS:-}" ] && log=(--log "$1.log")
  taskset -c "$pc" "$korsync" --port "$pty" --data "$1" --quiet "${log[@]}" read program all >"$1.out" 2>"$1.err"
}

one "$work/quiet" || { echo "the quiet run failed: $(cat "$work/quiet.err")"; exit 1; }
for _ in 1 2; do taskset -c "$pc" sh -c 'while :; do :; done' & busy+=($!); done

failed=0
for i in $(seq 1 "$runs"); do
  start=$(date +%s.%N)
  rc=0; one "$work/run$i" || rc=$?
  secs=$(echo "$(date +%s.%N) - $start" | bc)
  same=identical
  diff -r "$work/quiet" "$work/run$i" >/dev/null 2>&1 || same=different
  if [ "$rc" != 0 ] || [ "$same" != identical ]; then
    failed=$((failed + 1))
    [ -n "${LOAD_LOGS:-}" ] && cp "$work/run$i.log" "$LOAD_LOGS/run$i.log"
  fi
  printf "run %d: exit %d, %s, %.1f s%s\n" "$i" "$rc" "$same" "$secs" \
    "$( [ "$rc" = 0 ] || echo ", $(tr '\n' ' ' <"$work/run$i.err")")"
done
echo "load_read: $((runs - failed)) of $runs runs read all 20 programs identical to a quiet run"
