#!/usr/bin/env bash
# Two PCs, each with its own fleet file, units and history, sharing one bare
# repository: each run pushes; a refusing remote keeps the commits here for the
# next run; pushes in turn and at the same moment leave every commit of both,
# in one line; a unit named in both fleets is refused, never forced; a unit is
# restored from a revision of the history.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/unit_lib.sh"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig"
: >"$work/gitconfig"
# As Git for Windows is set up: CRLF made LF on commit, unless the history says otherwise.
git config --file "$work/gitconfig" core.autocrlf true
remote="$work/remote.git"
git init -q --bare "$remote"
r() { git -C "$remote" "$@"; }
h() { local pc=$1; shift; git -C "$work/$pc/kor_history" "$@"; }
# Whole outputs first: grep -q ending early would break git's pipe.
subjects() { git -C "$1" log --format=%s "${2:-HEAD}" | sort; }
linear() { [ -z "$(r rev-list --merges master)" ] || { echo "merges on the remote: $(r log --oneline --graph master)"; exit 1; }; }

unit_fixtures "$work/progs" title
mkdir -p "$work/d"
declare -A port
for u in a b c d; do
  start_sim "$u" --model 461 --programs "$work/progs" --version-text "461 V1.07" \
    --dump-programs "$work/$u.dump" --dump-params "$work/$u.params"
  port[$u]=$pty
done
fleet() {  # PC UNITS...
  local pc=$1; shift
  : >"$work/$pc.fleet"
  for u in "$@"; do printf '[unit %s]\nport = %s\n' "$u" "${port[$u]}" >>"$work/$pc.fleet"; done
}
fleet pc1 a b
fleet pc2 c d
# pc1 names the remote in its settings; pc2's history is given one by git itself later.
printf '[Korsync]\nhistory-remote=%s\n' "$remote" >"$work/pc1.ini"
: >"$work/pc2.ini"
backup() {  # STATUS PC ARGS...
  local want=$1 pc=$2; shift 2
  run_korsync "$want" --config "$work/$pc.ini" --fleet "$work/$pc.fleet" --data "$work/$pc" fleet backup "$@"
}
change() {  # UNIT TEXT: program 5 of the unit becomes TEXT
  printf '001:G91\r\n002:%s\r\n' "$2" >"$work/p5.txt"
  run_korsync 0 --port "${port[$1]}" --data "$work/d" write program "$work/p5.txt" --slot 5 --title P5
}

backup 0 pc1
expect_in "history pushed to $remote" "$out"
[ "$(r rev-parse master)" = "$(h pc1 rev-parse HEAD)" ]
# The remote holds the files byte for byte.
mkdir "$work/a.pushed"
r -c core.autocrlf=false archive master units/a | tar -x -C "$work/a.pushed"
(cd "$work/a.pushed/units/a" && sha256sum -c --quiet SHA256SUMS)

# The remote refuses: a warning naming it and git's words, exit 1, the commit kept here; the next run pushes it.
printf '#!/bin/sh\necho "closed for the night" >&2\nexit 1\n' >"$remote/hooks/pre-receive"
chmod +x "$remote/hooks/pre-receive"
change a Z-1.000
pushed=$(r rev-parse master)
backup 1 pc1
expect_in "a: unit a: program 005 changed" "$out"
[ "$err" = "предупреждение: история не отправлена в $remote: git push: remote: closed for the night; ! [remote rejected] HEAD -> master (pre-receive hook declined)" ] ||
  { echo "refused push: $err"; exit 1; }
[ "$(r rev-parse master)" = "$pushed" ] && [ "$(h pc1 rev-list --count HEAD)" = 3 ]
rm "$remote/hooks/pre-receive"
backup 0 pc1
expect_in "b: unchanged" "$out"
[ "$(r rev-parse master)" = "$(h pc1 rev-parse HEAD)" ]

# pc2 began its history alone; once it has a remote its commits go on top of pc1's.
backup 0 pc2
[ "$(h pc2 rev-list --count HEAD)" = 2 ]
h pc2 remote add shop "$remote"
change c Z-2.000
backup 0 pc2
expect_in "history pushed to $remote" "$out"
[ "$(r rev-list --count master)" = 6 ] && linear
[ "$(subjects "$remote" master)" = "$(sort <(subjects "$work/pc1/kor_history") <(subjects "$work/pc2/kor_history") | uniq)" ]

# At the same moment, the remote slow to take each push: one wins, the other fetches, rebases and tries again.
printf '#!/bin/sh\nsleep 1\n' >"$remote/hooks/pre-receive"
chmod +x "$remote/hooks/pre-receive"
change a Z-3.000
change d Z-4.000
for pc in pc1 pc2; do
  "$KORSYNC" --config "$work/$pc.ini" --fleet "$work/$pc.fleet" --data "$work/$pc" fleet backup >"$work/$pc.out" 2>&1 &
  eval "run_$pc=\$!"
done
rc1=0; wait "$run_pc1" || rc1=$?
rc2=0; wait "$run_pc2" || rc2=$?
[ "$rc1$rc2" = 00 ] || { echo "together: $rc1 $rc2"; cat "$work/pc1.out" "$work/pc2.out"; exit 1; }
rm "$remote/hooks/pre-receive"
[ "$(r rev-list --count master)" = 8 ] && linear
remote_subjects=$(subjects "$remote" master)
for pc in pc1 pc2; do
  missing=$(comm -23 <(subjects "$work/$pc/kor_history") <(printf '%s\n' "$remote_subjects"))
  [ -z "$missing" ] || { echo "$pc's commits lost: $missing"; exit 1; }
  h "$pc" fsck --no-progress --strict
  [ -z "$(h "$pc" status --porcelain)" ]
done
grep -q "unit d: program 005 changed" <<<"$remote_subjects"
grep -q "unit a: program 005 changed" <<<"$remote_subjects"

# A unit in both fleets: pc2's commits would land beside pc1's for the same unit; refused, nothing pushed.
backup 0 pc2
fleet pc2 c d a
change a Z-5.000
backup 0 pc1
before=$(r rev-parse master)
change a Z-6.000
backup 1 pc2
expect_in "предупреждение: история не отправлена в $remote: КОР a есть и в другом fleet-файле" "$err"
[ "$(r rev-parse master)" = "$before" ] && linear
[ -z "$(h pc2 status --porcelain)" ]

# a back as its first revision held it: its program 5 and parameters that revision's bytes, verified.
first=$(h pc1 log --format=%h -- units/a | tail -n 1)
run_korsync 2 --data "$work/pc1" restore --from "$first" --yes
expect_in "give the unit, --unit NAME" "$err"
run_korsync 1 --config "$work/pc1.ini" --fleet "$work/pc1.fleet" --data "$work/pc1" restore --unit a --from nosuch --yes
[ "$err" = "ошибка: в истории нет ревизии nosuch" ] || { echo "no revision: $err"; exit 1; }
# The history's first commit holds one unit's folder (whichever finished first), never both of pc1's.
root_rev=$(h pc1 log --max-parents=0 --format=%h HEAD)
missing=b
[ -z "$(h pc1 ls-tree "$root_rev" units/b)" ] || missing=a
run_korsync 1 --config "$work/pc1.ini" --fleet "$work/pc1.fleet" --data "$work/pc1" restore --unit $missing --from "$root_rev" --yes
expect_in "ошибка: в ревизии $root_rev нет копии $missing" "$err"
run_korsync 0 --config "$work/pc1.ini" --fleet "$work/pc1.fleet" --data "$work/pc1" restore --unit a --from "$first" --yes
expect_in "restore: a as revision $first holds it" "$out"
expect_in "items written and verified" "$out"
expect_in "fresh backup: $work/pc1/kor_backup/" "$out"
stop_sims
h pc1 show "$first:units/a/kor_programs/kor_program_005.txt" >"$work/first.p5"
cmp "$work/first.p5" "$work/progs/kor_program_005.txt"
diff -r "$work/a.dump" "$work/progs"
h pc1 show "$first:units/a/kor_parameters/kor_eeprom.koreep" >"$work/first.koreep"
cmp <(head -c 4096 "$work/first.koreep") "$work/a.params"
echo "fleet_remote: ok"
