# Sourced by the runs of korsync-cli.exe under Wine (after lib.sh): the
# locales they run in, and the program run as an operator runs it.

# use_locales LOCALE...: makes each UTF-8 locale where Wine finds it. Wine names
# Unix files in the Unix locale's encoding (without a UTF-8 one it cannot make
# a Russian file name) and takes its ANSI code page from LC_ALL.
use_locales() {
  export LOCPATH="$root/build/locale"
  local l
  for l in "$@"; do
    [ -d "$LOCPATH/$l.UTF-8" ] && continue
    mkdir -p "$LOCPATH"
    localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8" || { echo "no $l locale (localedef)"; exit 1; }
  done
}

# wine_korsync EXPECTED_STATUS ARGS...: run in $work, output in $out and $err.
wine_korsync() {
  local want=$1; shift
  local rc=0
  (cd "$work" && timeout 180 wine "$KORSYNC_WINDOWS_DIR/src/cli/korsync-cli.exe" "$@") \
    >"$work/stdout" 2>"$work/stderr" || rc=$?
  out=$(cat "$work/stdout"); err=$(cat "$work/stderr")
  if [ "$rc" != "$want" ]; then
    echo "[${LC_ALL:-}] korsync-cli.exe $*: exit $rc, wanted $want"; echo "stdout: $out"; echo "stderr: $err"; exit 1
  fi
  # Never the program's own code page 1251 bytes.
  iconv -f UTF-8 -t UTF-8 "$work/stdout" "$work/stderr" >/dev/null || { echo "not UTF-8: $out $err"; exit 1; }
}
