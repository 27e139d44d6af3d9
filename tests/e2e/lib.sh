# Sourced by the end-to-end scripts: start korsim, check what korsync says.
set -euo pipefail
KORSIM=$1
KORSYNC=$2
work=$(mktemp -d)
# Settings of whoever runs the tests stay out of them.
export KORSYNC_CONFIG="$work/settings.ini"
scratch=$work  # where run_korsync keeps the output: a job has its own
sims=()
servers=()
# The unit answers within milliseconds and korsync waits only a few dozen: on a
# busy machine both should get the processor as soon as they wake. Real-time
# scheduling where we may, a higher priority where that is all we may.
rt=()
if chrt -f 10 true 2>/dev/null; then rt=(chrt -f 10)
elif [ -z "$(nice -n -10 true 2>&1)" ]; then rt=(nice -n -10)  # refused, it only warns
fi

cleanup() {
  stop_servers
  for p in "${sims[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_sim NAME ARGS...: runs korsim, sets $pty to its device path.
start_sim() {
  local name=$1; shift
  "${rt[@]}" "$KORSIM" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  sims+=($!)
  for _ in $(seq 100); do
    if [ -s "$work/$name.out" ]; then pty=$(head -n1 "$work/$name.out"); return 0; fi
    sleep 0.05
  done
  echo "korsim did not start: $(cat "$work/$name.err")"; exit 1
}

stop_sims() {
  local p rc
  for p in "${sims[@]:-}"; do
    [ -n "$p" ] || continue
    kill "$p" 2>/dev/null || true
    rc=0; wait "$p" 2>/dev/null || rc=$?
    # A korsim that died on its own would otherwise end the script without a word.
    if [ "$rc" != 0 ]; then echo "korsim ended with status $rc:"; tail -n 5 "$work"/*.err 2>/dev/null; exit 1; fi
  done
  sims=()
}

# run_korsync EXPECTED_STATUS ARGS...: runs korsync, output in $out and $err.
run_korsync() {
  local want=$1; shift
  local rc=0
  timeout "${KORSYNC_TIMEOUT:-60}" "${rt[@]}" "$KORSYNC" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || rc=$?
  out=$(cat "$scratch/stdout"); err=$(cat "$scratch/stderr")
  if [ "$rc" != "$want" ]; then
    echo "korsync $*: exit $rc, wanted $want"; echo "stdout: $out"; echo "stderr: $err"; exit 1
  fi
}

expect_in() {  # TEXT HAYSTACK
  case "$2" in
    *"$1"*) ;;
    *) echo "expected '$1' in: $2"; exit 1 ;;
  esac
}

# free_ports N: N TCP ports nobody listens on now, one per line.
free_ports() {
  python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held: s.bind(("127.0.0.1", 0))
print("\n".join(str(s.getsockname()[1]) for s in held))' "$1"
}

# start_ser2net [KICK [SPEED [TCP]]]: ser2net in front of $pty, one RFC 2217 and
# one raw TCP port; sets $rfc and $raw to their URLs. KICK false keeps the first
# client. The raw port runs at SPEED (200000); the RFC 2217 one starts at 9600,
# which no unit here hears, so only a client that sets the speed reaches one.
# TCP "tcp(nodelay)" has ser2net send each piece at once; by default it does not.
# Each server's files get a name of their own: a count that stop_servers does not reset.
server_seq=0
start_ser2net() {
  local kick=${1:-true} speed=${2:-200000} tcp=${3:-tcp} ports name=ser2net.$BASHPID.$((++server_seq))
  mapfile -t ports < <(free_ports 2)
  connection() {  # NAME ACCEPTER SPEED
    printf 'connection: &%s\n  accepter: %s\n  connector: serialdev,%s,%sn81,local\n' "$1" "$2" "$pty" "$3"
    # chardelay would hold each answer ~1 ms, 64-byte buffers a 4 KiB one ~40 ms
    # (SER2NET_BUFSIZE=64 gives a server set up that way).
    printf '  options:\n    kickolduser: %s\n    chardelay: false\n    dev-to-net-bufsize: %s\n    net-to-dev-bufsize: %s\n' \
      "$kick" "${SER2NET_BUFSIZE:-8192}" "${SER2NET_BUFSIZE:-8192}"
  }
  { connection rfc2217 "telnet(rfc2217),$tcp,127.0.0.1,${ports[0]}" 9600
    connection raw "$tcp,127.0.0.1,${ports[1]}" "$speed"
  } >"$work/$name.yaml"
  "${rt[@]}" ser2net -n -u -c "$work/$name.yaml" -P "$work/$name.pid" >"$work/$name.log" 2>&1 &
  servers+=($!)
  rfc=rfc2217://127.0.0.1:${ports[0]}
  raw=socket://127.0.0.1:${ports[1]}
  # Both listening is the sign it is ready; a port taken meanwhile never is.
  for _ in $(seq 100); do
    [ "$(ss -Hltn "( sport = :${ports[0]} or sport = :${ports[1]} )" | wc -l)" = 2 ] && return 0
    kill -0 "${servers[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  echo "ser2net did not start: $(cat "$work/$name.log")"; exit 1
}

# stop_servers: ends every ser2net and delay proxy started.
stop_servers() {
  local p
  for p in "${servers[@]:-}"; do
    [ -n "$p" ] || continue
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  servers=()
}

# start_delay_proxy HOST:PORT DELAY_MS JITTER_MS: a relay holding each chunk
# that long each way; sets $proxy to its HOST:PORT.
start_delay_proxy() {
  local name=proxy.$BASHPID.$((++server_seq))
  python3 "$(dirname "${BASH_SOURCE[0]}")/delay_proxy.py" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  servers+=($!)
  for _ in $(seq 100); do
    if [ -s "$work/$name.out" ]; then proxy=127.0.0.1:$(head -n1 "$work/$name.out"); return 0; fi
    sleep 0.05
  done
  echo "delay proxy did not start: $(cat "$work/$name.err")"; exit 1
}

# job NAME COMMAND...: runs COMMAND beside the script, its units and servers its
# own and stopped when it ends; its output in $work/job.NAME.log. wait_jobs: each
# job's end, the log of any that failed, and exit 1 then.
jobs_run=()
job() {
  local name=$1; shift
  ( sims=(); servers=(); scratch=$work/job.$name
    mkdir "$scratch"
    trap 'stop_servers; for p in "${sims[@]:-}"; do kill "$p" 2>/dev/null || true; done' EXIT
    "$@" ) >"$work/job.$name.log" 2>&1 &
  jobs_run+=("$name=$!")
}
wait_jobs() {
  local j failed=0
  for j in "${jobs_run[@]}"; do
    wait "${j#*=}" && continue
    failed=1; echo "${j%%=*} failed:"; cat "$work/job.${j%%=*}.log"
  done
  jobs_run=()
  [ "$failed" = 0 ] || exit 1
}
