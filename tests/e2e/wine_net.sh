#!/usr/bin/env bash
# The Windows command line under Wine (Winsock) through ser2net's RFC 2217
# port: info and a program read give what the Linux one gives on the
# pseudo-terminal itself.
source "$(dirname "$0")/lib.sh"
root=$KORSYNC_SOURCE
source "$root/scripts/wine-env.sh" 2>/dev/null
source "$(dirname "$0")/wine_cli.sh"
wine_start
samples="$(dirname "$0")/data/programs"
mkdir -p "$work/native" "$work/wine"

start_sim unit --model 461 --version-text "461 V2.15" --programs "$samples"
run_korsync 0 --port "$pty" --data "$work/native" info
native_info=$out
run_korsync 0 --port "$pty" --data "$work/native" read program 5
start_ser2net
wine_korsync 0 --port "$rfc" info
[ "${out//$'\r'/}" = "$native_info" ] || { echo "info: $out"; echo "native: $native_info"; exit 1; }
wine_korsync 0 --port "$rfc" --data "$(winepath -w "$work/wine")" read program 5
expect_in "kor_program_005.txt" "$err"
cmp "$work/native/kor_programs/kor_program_005.txt" "$work/wine/kor_programs/kor_program_005.txt"
cmp "$work/wine/kor_programs/kor_program_005.txt" "$samples/kor_program_005.txt"
stop_servers
stop_sims
echo "wine net: ok"
