#!/usr/bin/env bash
# korsync latency: the figures of a serial and a network port, and the server
# settings known to break the exchange named (exit 1), never passed as fine.
source "$(dirname "$0")/lib.sh"

# A unit paced like a real line behind a well set up server.
start_sim wire --model 461 --wire
run_korsync 0 --port "$pty" latency --count 5
expect_in "link checks: 5 sent, 5 echoed" "$out"
expect_in "grace: 16 ms (adapter)" "$out"
start_ser2net
run_korsync 0 --port "$rfc" latency --count 10
expect_in "link checks: 10 sent, 10 echoed" "$out"
expect_in "(measured)" "$out"
expect_in "server speed: 200000" "$out"
expect_in "purge: acknowledged in" "$out"
expect_in "answer of 4096 bytes:" "$out"
run_korsync 0 --json --port "$rfc" latency --count 4
python3 - "$out" <<'PY'
import json, sys
j = json.loads(sys.argv[1])
assert j["ok"] is True and j["network"] is True and j["protocol"] == "rfc2217", j
assert j["link_checks"] == {"sent": 4, "echoed": 4}, j
rt = j["round_trip_ms"]
assert 0 < rt["min"] <= rt["median"] <= rt["p95"] <= rt["max"], rt
assert 1 <= j["grace_ms"] <= 30 and j["grace_from"] == "measured", j
assert j["server_speed"] == 200000 and j["purge"]["acknowledged"] is True, j
la = j["long_answer"]
assert la["complete"] and la["bytes"] == 4096 and la["ms"] < 1.5 * la["wire_ms"] + 5, la
assert j["warnings"] == [], j
PY

# A round trip that leaves the link check's 18 ms wait no room: 6 ms each way
# on top of the unit's own 5 ms.
start_delay_proxy "${rfc#rfc2217://}" 6 0
run_korsync 1 --port "rfc2217://$proxy" latency --count 5
expect_in "близка к 18 мс" "$err"
stop_servers

stop_sims

# A server that passes a long answer in small pieces: 64 bytes a millisecond
# make a 4096-byte answer three times its 20 ms on a 2000000 bit/s line.
start_sim fast --model 461 --speed 2000000
start_ser2net
PROXY_RATE=64 start_delay_proxy "${rfc#rfc2217://}" 0 0
run_korsync 1 --port "rfc2217://$proxy" --speed 2000000 latency --count 3
expect_in "малые буферы" "$err"
stop_servers
stop_sims
