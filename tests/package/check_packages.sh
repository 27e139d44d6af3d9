#!/usr/bin/env bash
# Checks the packages scripts/package.sh made, as an operator and Debian's tools
# would find them, and prints the sizes of what ships.
#   tests/package/check_packages.sh [DIR]   (default build/packages)
# Every check runs; exit 1 when any failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(cd "${1:-$root/build/packages}" && pwd) || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/native/CMakeCache.txt")
[ -n "$version" ] || { echo "check: no project version in build/native"; exit 1; }
korsim=$root/build/native/src/sim/korsim
# The window under a million bytes, the command line under one and a half.
gui_limit=1000000
cli_limit=1500000

zip=$dir/korsync-$version-win32.zip
deb=$dir/korsync_${version}_amd64.deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
size() { stat -c %s "$1"; }

# The zip's programs as an operator starts them, in a Wine prefix of their own:
# the command line's version and `info` against korsim through COM5, and the
# window drawn and closed.
wine32_start() (  # unpacked folder
  source "$root/scripts/wine-env.sh" 2>/dev/null
  export WINEPREFIX=$work/run/wineprefix
  sim=""
  finish() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
    wineserver -k >/dev/null 2>&1
  }
  trap finish EXIT
  mkdir -p "$work/run"
  wineboot -i >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1
  ok=0
  out=$(timeout 120 wine "$1/korsync-cli.exe" --version 2>&1)
  rc=$?
  echo "korsync-cli.exe --version under Wine: status $rc: $(head -1 <<<"$out")"
  [ $rc -eq 0 ] && grep -q "^korsync $version" <<<"$out" || ok=1

  "$korsim" --model 461 --version-text "461 V2.15" >"$work/run/sim.out" 2>"$work/run/sim.err" &
  sim=$!
  for _ in $(seq 100); do [ -s "$work/run/sim.out" ] && break; sleep 0.05; done
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$(head -n1 "$work/run/sim.out")" "$WINEPREFIX/dosdevices/com5"
  out=$(timeout 120 wine "$1/korsync-cli.exe" --port COM5 info 2>&1)
  rc=$?
  echo "korsync-cli.exe --port COM5 info against korsim: status $rc: $(tr -d '\r' <<<"$out" | tr '\n' ' ')"
  [ $rc -eq 0 ] && grep -q "version: 461 V2.15" <<<"$out" || ok=1

  # Registered as it would be after a first start, so the window comes up
  # without the notice that start shows.
  wine reg add 'HKCU\Software\ZEMRA\Korsync' /v last_app_path /t REG_SZ \
    /d "$(winepath -w "$1/KorSync.exe")" /f >/dev/null 2>&1
  # Wine's desktop process, started so far without a display, would leave the
  # window none: a new server starts it on the Xvfb one.
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  KORSYNC_EXE=$1/KorSync.exe SHOT=$work/run/window.png \
    timeout -k 5 120 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      wine "$KORSYNC_EXE" >/dev/null 2>&1 &
      pid=$!
      id=""
      for _ in $(seq 60); do
        id=$(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"KorSync[^\"]*\".*/\1/p" | head -1)
        [ -n "$id" ] && break
        sleep 0.5
      done
      [ -n "$id" ] || { echo "KorSync.exe under Wine: no window after 30 s"; kill $pid; exit 1; }
      sleep 2  # its controls filled in
      colours=$(xwd -id "$id" -silent | convert xwd:- -write "$SHOT" -format %k info:)
      wine taskkill /im KorSync.exe >/dev/null 2>&1
      rc=0
      for _ in $(seq 40); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
      if kill -0 $pid 2>/dev/null; then kill $pid; rc=124; else wait $pid; rc=$?; fi
      echo "KorSync.exe under Wine: window drawn in $colours colours, closed with status $rc"
      [ "$colours" -gt 4 ] && [ $rc -eq 0 ]' || ok=1
  exit $ok
)

echo "== $(basename "$zip")"
if [ ! -f "$zip" ]; then
  fail "no $zip"
else
  (cd "$work" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
  top=$work/korsync-$version-win32
  listed=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
  [ "$listed" = "./korsync-$version-win32/KorSync.exe ./korsync-$version-win32/README.txt ./korsync-$version-win32/korsync-cli.exe " ] ||
    fail "the zip holds $listed"
  for exe in KorSync.exe korsync-cli.exe; do
    f=$top/$exe
    [ -f "$f" ] || continue
    heads=$(i686-w64-mingw32-objdump -h "$f")
    grep -q "file format pei-i386" <<<"$heads" || fail "$exe is not a 32-bit program"
    grep -q "\.debug_" <<<"$heads" && fail "$exe is not stripped"
    # Static: nothing from the MinGW runtime to ship beside it.
    dlls=$(i686-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
    grep -Eq "libstdc|libgcc|libwinpthread" <<<"$dlls" && fail "$exe needs $dlls"
    grep -qaF "$version" "$f" || fail "$exe does not carry version $version"
    echo "$exe: $(size "$f") bytes, imports $dlls"
  done
  [ -f "$top/KorSync.exe" ] && [ "$(size "$top/KorSync.exe")" -ge $gui_limit ] &&
    fail "KorSync.exe is $(size "$top/KorSync.exe") bytes, under $gui_limit wanted"
  [ -f "$top/korsync-cli.exe" ] && [ "$(size "$top/korsync-cli.exe")" -ge $cli_limit ] &&
    fail "korsync-cli.exe is $(size "$top/korsync-cli.exe") bytes, under $cli_limit wanted"

  readme=$top/README.txt
  if [ -f "$readme" ]; then
    iconv -f utf-8 -t utf-8 "$readme" >/dev/null 2>&1 && fail "README.txt is UTF-8, not code page 1251"
    [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR LF"
    if ! iconv -f cp1251 -t utf-8 "$readme" >"$work/readme.utf8" 2>/dev/null; then
      fail "README.txt is not code page 1251"
    else
      grep -q "KorSync $version" "$work/readme.utf8" || fail "README.txt does not name version $version"
      grep -q "Распакуйте" "$work/readme.utf8" || fail "README.txt does not say how to install"
      grep -q "по лицензии MIT" "$work/readme.utf8" || fail "README.txt does not name the licence"
      for notice in MinGW-w64 winpthreads libstdc++ nlohmann/json; do
        grep -qF "$notice" "$work/readme.utf8" || fail "README.txt carries no notice for $notice"
      done
      # Every command the program lists, so the guide cannot fall behind it.
      for c in $("$root/build/native/src/cli/korsync" --help |
                 awk '/^Subcommands:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [a-z]/ {print $1}'); do
        grep -q "^  $c\b" "$work/readme.utf8" || fail "README.txt does not describe the command $c"
      done
    fi
  fi

  # The zip's programs are 32-bit: they need Wine's 32-bit side (wine32, from
  # scripts/setup.sh all).
  if ! compgen -G '/usr/lib*/wine/i386-windows/kernel32.dll' >/dev/null &&
     ! compgen -G '/usr/lib/*/wine/i386-windows/kernel32.dll' >/dev/null; then
    fail "this Wine cannot run 32-bit programs (no wine32): scripts/setup.sh all installs it"
  elif [ ! -x "$korsim" ]; then
    fail "no $korsim to answer the zip's korsync-cli.exe"
  else
    wine32_start "$top" || fail "the zip's programs do not work under Wine"
  fi
fi

echo "== $(basename "$deb")"
if [ ! -f "$deb" ]; then
  fail "no $deb"
else
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = korsync ] && [ "$(field Version)" = "$version" ] && [ "$(field Architecture)" = amd64 ] ||
    fail "control: $(field Package) $(field Version) $(field Architecture)"
  grep -q "^KorSync maintainers <[^@ ]*@[^@ ]*>$" <<<"$(field Maintainer)" && ! grep -qi "example" <<<"$(field Maintainer)" ||
    fail "Maintainer: $(field Maintainer)"
  # Depends as dpkg-shlibdeps computes it from the programs' libraries.
  for lib in libc6 libserialport0 libnettle8; do
    grep -q "\b$lib\b" <<<"$(field Depends)" || fail "Depends lacks $lib: $(field Depends)"
  done
  dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb -x failed"
  d=$work/deb
  for f in usr/bin/korsync usr/bin/korsim usr/share/man/man1/korsync.1.gz usr/share/man/man1/korsim.1.gz \
           usr/share/bash-completion/completions/korsync usr/share/bash-completion/completions/korsim \
           usr/share/doc/korsync/copyright usr/share/doc/korsync/changelog.gz \
           usr/share/doc/korsync/examples/60-korsync-ftdi.rules \
           usr/lib/systemd/system/korsync-fleet-backup.service usr/lib/systemd/system/korsync-fleet-backup.timer; do
    [ -e "$d/$f" ] || fail "the package lacks /$f"
  done
  # The nightly fleet backup: the timer at 02:30, made up after a night off, left to the administrator to enable.
  units=$d/usr/lib/systemd/system
  grep -qx "ExecStart=/usr/bin/korsync --quiet fleet backup" "$units/korsync-fleet-backup.service" ||
    fail "the service does not run korsync fleet backup"
  grep -qx "OnCalendar=\*-\*-\* 02:30:00" "$units/korsync-fleet-backup.timer" &&
    grep -qx "Persistent=true" "$units/korsync-fleet-backup.timer" || fail "the timer is not daily at 02:30, persistent"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$units/korsync-fleet-backup.timer" >"$work/units" 2>&1 ||
      fail "systemd-analyze verify: $(cat "$work/units")"
  fi
  for s in postinst prerm; do
    dpkg-deb -I "$deb" "$s" 2>/dev/null | grep -q systemctl && fail "the package's $s enables the timer"
  done
  find "$d" -path '*.wants/*' | grep -q . && fail "the package enables a unit"
  grep -qx "License: MIT" "$d/usr/share/doc/korsync/copyright" || fail "the copyright does not give the MIT licence"
  # The rule is an example: nothing is installed where udev would read it.
  find "$d" -path '*udev/rules.d*' | grep -q . && fail "the package installs an active udev rule"
  grep -q 'ATTRS{idVendor}=="0403".*GROUP="dialout"' "$d/usr/share/doc/korsync/examples/60-korsync-ftdi.rules" ||
    fail "the udev example does not give dialout the FTDI adapter"
  for prog in korsync korsim; do
    out=$("$d/usr/bin/$prog" --version 2>&1)
    [ "$(head -1 <<<"$out")" = "$prog $version" ] || fail "$prog --version: $out"
    file "$d/usr/bin/$prog" | grep -q ", stripped" || fail "$prog is not stripped"
    echo "$prog: $(size "$d/usr/bin/$prog") bytes, $(head -1 <<<"$out")"
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$d/usr/share/man/man1/$prog.1.gz" 2>"$work/man.err")
    [ -s "$work/man.err" ] && fail "man -l $prog.1.gz: $(cat "$work/man.err")"
    grep -q "^NAME" <<<"$page" && grep -q "$prog $version" <<<"$page" || fail "man -l $prog.1.gz renders no page"
  done
  page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$d/usr/share/man/man1/korsync.1.gz" 2>/dev/null)
  for c in "read program" "write params" "flash" "restore" "--set-fast"; do
    grep -q -- "$c" <<<"$page" || fail "the korsync page does not describe $c"
  done
  (source "$d/usr/share/bash-completion/completions/korsync" && complete -p korsync korsim >/dev/null) ||
    fail "the completion does not register korsync and korsim"

  # Lintian as Debian's archive would run it; warnings are listed, errors fail.
  if command -v lintian >/dev/null; then
    lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1
    rc=$?
    tags=$(grep -v "running with root privileges" "$work/lintian")
    echo "lintian: ${tags:-no tags}"
    [ "$rc" -eq 0 ] || fail "lintian reports errors"
    grep -q "copyright" <<<"$tags" && fail "lintian has copyright tags"
  else
    echo "skipped: lintian is not installed (scripts/setup.sh all)"
  fi
fi
echo "$(basename "$zip"): $(size "$zip" 2>/dev/null) bytes; $(basename "$deb"): $(size "$deb" 2>/dev/null) bytes"

if [ $failures -ne 0 ]; then
  echo "packages: $failures failed"
  exit 1
fi
echo "packages: ok"
