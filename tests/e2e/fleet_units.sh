#!/usr/bin/env bash
# A page unit (it gives no version) and a 460 (parameters and correction
# tables, no programs) in a fleet named by adapter serial: the serials are
# resolved by every korsync of the run, the fleet's and each unit's own,
# through the adapter list KORSYNC_TEST_ADAPTERS stands in for.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/unit_lib.sh"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
# A page unit is read at its mandated waits: about a minute a backup.
export KORSYNC_TIMEOUT=240
hist="$work/data/kor_history"
g() { git -C "$hist" "$@"; }

unit_fixtures "$work/progs" name
start_sim page --model silent --programs "$work/progs"
page=$pty
start_sim old --model 460 --version-text "460 V1.07" --correction +:10:1500
old=$pty
# As Windows' driver lists them: the serial with the channel letter.
export KORSYNC_TEST_ADAPTERS="$work/adapters"
plug() {  # SERIAL PORT ...
  : >"$KORSYNC_TEST_ADAPTERS"
  while [ $# -gt 0 ]; do printf 'FTDIBUS\\VID_0403+PID_6001+%s\\0000 %s\n' "$1" "$2" >>"$KORSYNC_TEST_ADAPTERS"; shift 2; done
}
plug AJ02WA8PA "$page" FT4ZK1Q0A "$old"
printf '[unit page]\nadapter = AJ02WA8P\n[unit old]\nadapter = FT4ZK1Q0\n' >"$work/fleet.ini"
export KORSYNC_FLEET="$work/fleet.ini"

run_korsync 0 --data "$work/data" fleet list
expect_in "AJ02WA8P     $page" "$out"
run_korsync 0 --unit old info
expect_in "460 V1.07" "$out"

run_korsync 0 --data "$work/data" fleet backup
expect_in "page: backing up on $page" "$out"
expect_in "old: unit old: first backup" "$out"
[ "$(g rev-list --count HEAD)" = 2 ]
bodies=$(g log --format=%B)
grep -q "^Adapter: AJ02WA8P$" <<<"$bodies" && grep -q "^Port: $page$" <<<"$bodies"
# The page unit is known by model and protocol; the 460 by its version.
grep -q "^Unit-Version: 460 V1.07$" <<<"$bodies"
page_version=$(g log -1 --format=%B -- units/page | sed -n 's/^Unit-Version: //p')
[ -n "$page_version" ] && [ "$page_version" != "-" ] || { echo "page unit's version trailer: $bodies"; exit 1; }
(cd "$hist/units/page" && sha256sum -c --quiet SHA256SUMS)
(cd "$hist/units/old" && sha256sum -c --quiet SHA256SUMS)
files=$(g ls-files units/old)
grep -q "^units/old/kor_correction/" <<<"$files" && grep -q "^units/old/params.txt$" <<<"$files"
grep -q "kor_program" <<<"$files" && { echo "a 460 with programs: $files"; exit 1; }

# old's adapter unplugged: its failure alone, named; page read again, unchanged.
plug AJ02WA8PA "$page"
run_korsync 1 --data "$work/data" fleet backup
expect_in "old: failed: адаптер FT4ZK1Q0 не найден" "$out"
expect_in "page: unchanged, nothing committed" "$out"
[ "$(g rev-list --count HEAD)" = 2 ] && [ -z "$(g status --porcelain)" ]
run_korsync 0 --data "$work/data" fleet list
expect_in "FT4ZK1Q0     не найден" "$out"
stop_sims
echo "fleet_units: ok"
