#!/usr/bin/env bash
# The same reads direct on the pseudo-terminal and through ser2net's RFC 2217
# port on loopback, the unit's bytes leaving at the line's pace (korsim --wire,
# as from a real UART): every program in default mode (goal: within 1.02x of
# direct), the same in fast mode (goal: within 1.3x), and the parameter memory;
# then korsync latency on each path. ser2net is configured as the README says
# (tcp(nodelay)) and, for comparison, without nodelay. The files read must be
# byte-identical on every path.
# usage: scripts/bench_network.sh [BUILD_DIR]
# Not a test: one run takes about half a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
source "$root/tests/e2e/lib.sh" "$build/src/sim/korsim" "$build/src/cli/korsync"
samples=$root/tests/e2e/data/programs

paths=(direct nodelay plain)
declare -A label=([direct]="direct (pty)" [nodelay]="ser2net tcp(nodelay)" [plain]="ser2net, no nodelay")
ops=("default: read program all" "fast: read program all" "default: read params")
declare -A secs

# reach PATH: a fresh unit and $port reaching it by PATH.
reach() {
  start_sim "bench.$1.$RANDOM" --wire --model 461 --programs "$samples"
  case $1 in
    direct) port=$pty ;;
    nodelay) start_ser2net true 200000 "tcp(nodelay)"; port=$rfc ;;
    plain) start_ser2net; port=$rfc ;;
  esac
}
done_with() { stop_servers; stop_sims; }

for p in "${paths[@]}"; do
  for i in "${!ops[@]}"; do
    op=${ops[$i]}
    flag=()
    [ "${op%%:*}" = fast ] && flag=(--fast)
    read -ra what <<<"${op#*: }"
    mkdir -p "$work/$p.$i"
    reach "$p"
    t0=$(date +%s%N)
    run_korsync 0 --port "$port" --data "$work/$p.$i" "${flag[@]}" "${what[@]}"
    secs[$p.$i]=$(( ($(date +%s%N) - t0) / 1000000 ))
    done_with
  done
done

same=yes
for p in nodelay plain; do
  for i in "${!ops[@]}"; do
    diff -r "$work/direct.$i" "$work/$p.$i" >/dev/null || same="NO ($p, ${ops[$i]})"
  done
done

printf '%-28s' operation
for p in "${paths[@]}"; do printf '%23s' "${label[$p]}"; done
printf ' %10s %10s %6s\n' "x nodelay" "x plain" goal
for i in "${!ops[@]}"; do
  goal=1.02
  [ "${ops[$i]%%:*}" = fast ] && goal=1.30
  printf '%-28s' "${ops[$i]}"
  for p in "${paths[@]}"; do printf '%20d ms' "${secs[$p.$i]}"; done
  for p in nodelay plain; do
    awk -v a="${secs[$p.$i]}" -v d="${secs[direct.$i]}" 'BEGIN { printf " %10.3f", a / d }'
  done
  printf ' %6s\n' "$goal"
done
echo "files byte-identical on every path: $same"

for p in "${paths[@]}"; do
  reach "$p"
  echo
  echo "korsync latency, ${label[$p]}:"
  run_korsync 0 --port "$port" latency
  sed 's/^/  /' <<<"$out"
  done_with
done
