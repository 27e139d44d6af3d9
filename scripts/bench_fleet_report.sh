#!/usr/bin/env bash
# Times `fleet report` on a synthetic history: 200 units x 500 commits each
# (100,000 commits over about two years), every unit a real backup of a
# simulated 461 whose later commits change its params.txt. Prints the seconds
# and the peak memory (the largest process: korsync or the git it runs) of
#   - the index when no unit changed since the last report (its pages kept),
#   - the index after one more commit, with that unit's two pages made.
# The unit pages of the whole fleet are not made at the first report here:
# the index needs only that they are there, so they are laid down beforehand.
# usage: scripts/bench_fleet_report.sh [BUILD_DIR]
# Not a test: a minute or two (most of it making the history).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
korsim="$build/src/sim/korsim"
korsync="$build/src/cli/korsync"
if [ ! -x "$korsim" ] || [ ! -x "$korsync" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j 2 --target korsync korsim >/dev/null
fi
units=${UNITS:-200} commits=${COMMITS:-500}

work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export KORSYNC_CONFIG="$work/settings.ini" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"

# One real backup, the files every unit holds.
mkdir -p "$work/progs"
for n in $(seq 1 20); do
  { printf '%%BENCH\r\n'; for i in $(seq 1 50); do printf '%03d:X%d.000 F100.00\r\n' "$i" "$i"; done; } \
    >"$work/progs/$(printf 'kor_program_%03d.txt' "$n")"
done
"$korsim" --model 461 --programs "$work/progs" --correction +:10:200 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
"$korsync" --quiet --port "$(head -n1 "$work/sim.out")" --data "$work/d" backup --out "$work/seed" >/dev/null
kill "$sim"; wait "$sim" 2>/dev/null || true; sim=""

hist="$work/data/kor_history"
git init -q "$hist"
: >"$hist/.git/korsync-history"  # a history of ours, as fleet backup marks it
t0=$(date +%s%N)
python3 - "$work/seed" "$units" "$commits" <<'PY' | git -C "$hist" fast-import --quiet
import os, sys, time
seed, units, commits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = sys.stdout.buffer
def w(s): out.write(s.encode() if isinstance(s, str) else s)
files = []
for d, _, names in os.walk(seed):
    for n in sorted(names):
        p = os.path.join(d, n)
        files.append(os.path.relpath(p, seed))
for i, f in enumerate(files):
    data = open(os.path.join(seed, f), "rb").read()
    w("blob\nmark :%d\ndata %d\n" % (i + 1, len(data))); w(data); w("\n")
total = units * commits
start = int(time.time()) - total * 600 - 3600
for k in range(total):
    u = "u%03d" % (k % units + 1)
    first = k < units
    subject = "unit %s: first backup" % u if first else "unit %s: parameters (1) changed" % u
    msg = "%s\n\nUnit: %s\nAdapter: -\nPort: /dev/null\nUnit-Version: 461 V1.07\nKorSync: bench\n" % (subject, u)
    when = start + k * 600
    w("commit refs/heads/master\ncommitter Bench <b@b> %d +0000\ndata %d\n%s" % (when, len(msg.encode()), msg))
    if first:
        for i, f in enumerate(files):
            w("M 100644 :%d units/%s/%s\n" % (i + 1, u, f))
    view = "run %d\n" % k
    w("M 100644 inline units/%s/params.txt\ndata %d\n%s\n" % (u, len(view), view))
PY
t1=$(date +%s%N)
git -C "$hist" reset -q --hard
[ -n "${KEEP:-}" ] && echo "kept: $work"
echo "history: $units units x $commits commits = $(git -C "$hist" rev-list --count HEAD) commits, made in $(( (t1 - t0) / 1000000 )) ms"

# The fleet file and its status: most units fine, every tenth failed last night.
now=$(date '+%Y-%m-%d %H:%M:%S')
: >"$work/fleet.ini"; : >"$work/data/fleet-status.ini"
for k in $(seq 1 "$units"); do
  u=$(printf 'u%03d' "$k")
  printf '[unit %s]\nport = /dev/ttyB%d\nnote = line %d\n\n' "$u" "$k" $((k % 7)) >>"$work/fleet.ini"
  if [ $((k % 10)) = 0 ]; then
    printf '[unit %s]\nlast-run=%s\nlast-good=2026-01-01 03:00:00\nlast-failure=%s\nwhy=no answer\nlast-result=failed\n\n' \
      "$u" "$now" "$now" >>"$work/data/fleet-status.ini"
  else
    printf '[unit %s]\nlast-run=%s\nlast-good=%s\nlast-failure=\nwhy=\nlast-result=unchanged\n\n' \
      "$u" "$now" "$now" >>"$work/data/fleet-status.ini"
  fi
done
# Every unit's pages of its last revision, as an earlier report left them.
mkdir -p "$work/data/kor_reports/fleet/units"
git -C "$hist" log --format=%H --name-only -- units/ | python3 -c '
import sys, os
seen, commit = set(), None
for l in sys.stdin:
    l = l.strip()
    if len(l) == 40 and "/" not in l: commit = l; continue
    if l.startswith("units/"):
        u = l.split("/")[1]
        if u not in seen:
            seen.add(u)
            for s in (".html", ".changes.html"):
                open(os.path.join(sys.argv[1], "%s-%s%s" % (u, commit[:10], s)), "w").write("<!DOCTYPE html>")
' "$work/data/kor_reports/fleet/units"

measure() {  # LABEL: one fleet report, its wall seconds and the largest process's peak memory
  python3 - "$1" "$korsync" "$work" <<'PY'
import resource, subprocess, sys, time
label, korsync, work = sys.argv[1:4]
t = time.monotonic()
r = subprocess.run([korsync, "--fleet", work + "/fleet.ini", "--data", work + "/data", "fleet", "report"],
                   capture_output=True)
s = time.monotonic() - t
if r.returncode:
    sys.exit("fleet report failed: " + r.stderr.decode())
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("%-44s %6.2f s  peak %6.1f MB" % (label, s, peak / 1024))
PY
}
measure "index, no unit changed (pages kept):"
measure "index again:"
printf 'x\n' >"$hist/units/u002/params.txt"
git -C "$hist" -c user.name=b -c user.email=b@b commit -q -am "unit u002: parameters (1) changed"
measure "index, one unit changed (its 2 pages made):"
echo "u002's pages: $(ls "$work/data/kor_reports/fleet/units" | grep -c '^u002-') (the new two; the old ones removed)"
wc -c <"$work/data/kor_reports/fleet/index.html" | sed 's/^/index bytes: /'
