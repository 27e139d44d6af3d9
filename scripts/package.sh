#!/usr/bin/env bash
# Builds the two packages with CPack into build/packages (or DIR):
#   korsync-VERSION-win32.zip   KorSync.exe, korsync-cli.exe and the operator's README
#   korsync_VERSION_amd64.deb   korsync, korsim, their manual pages, the bash
#                               completion, an example udev rule and the nightly
#                               fleet backup's systemd units (not enabled)
#   scripts/package.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# One date for everything dated (the build line, the manual pages, the
# changelog, the .deb's file times): two runs on one commit make the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || unset SOURCE_DATE_EPOCH
fi
[ -n "${SOURCE_DATE_EPOCH:-}" ] && export SOURCE_DATE_EPOCH

"$root/scripts/build.sh" win32
"$root/scripts/build.sh" native

rm -f "$out"/korsync-*.zip "$out"/korsync_*.deb
for dir in win32 native; do
  log="$out/cpack-$dir.log"
  if ! (cd "$root/build/$dir" && cpack -B "$out") >"$log" 2>&1; then
    cat "$log" >&2
    echo "package: cpack failed in build/$dir" >&2
    exit 1
  fi
  rm -f "$log"
done
rm -rf "$out/_CPack_Packages"
ls -l "$out"/korsync-*-win32.zip "$out"/korsync_*_amd64.deb
