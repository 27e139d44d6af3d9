#!/usr/bin/env bash
# Two builds of one commit must give the same bytes: builds what ships again in
# fresh folders, every object compiled anew, packs it, and compares the .deb and
# the zip's files (its entries carry the files' times) with those
# scripts/package.sh made.
#   scripts/repro_check.sh [PACKAGES_DIR]   (default build/packages)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
first=$(cd "${1:-$root/build/packages}" && pwd)
# Beside the first builds, as deep in the tree: the compiler is handed paths
# relative to the build folder.
again=$root/build/again
jobs=${JOBS:-$(nproc)}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || unset SOURCE_DATE_EPOCH
fi
[ -n "${SOURCE_DATE_EPOCH:-}" ] && export SOURCE_DATE_EPOCH
# Compiled anew, yet handed the same relative paths as scripts/build.sh hands
# the compiler through ccache (the debug info and the build id keep them).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$root CCACHE_RECACHE=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

rm -rf "$again"-*
mkdir -p "$again-packages"
# As scripts/build.sh configures them, less the tests (they change nothing in the programs).
cmake -S "$root" -B "$again-win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DKORSYNC_TESTS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel "${launcher[@]}" >/dev/null
cmake -S "$root" -B "$again-native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORSYNC_TESTS=OFF "${launcher[@]}" >/dev/null
for dir in win32 native; do
  cmake --build "$again-$dir" -j "$jobs" >"$again-packages/build-$dir.log" 2>&1 || { tail -20 "$again-packages/build-$dir.log"; exit 1; }
  (cd "$again-$dir" && cpack -B "$again-packages") >"$again-packages/cpack-$dir.log" 2>&1 || { cat "$again-packages/cpack-$dir.log"; exit 1; }
done

status=0
# What differs inside a package that differs, file by file.
members() {  # PACKAGE DIR: unpacked into DIR
  case "$1" in
    *.zip) unzip -q -o "$1" -d "$2" ;;
    *.deb) dpkg-deb -x "$1" "$2" && dpkg-deb -e "$1" "$2/DEBIAN" ;;
  esac
}
deb=$(cd "$first" && ls korsync_*_amd64.deb)
if cmp -s "$first/$deb" "$again-packages/$deb"; then
  echo "reproducible: $deb ($(stat -c %s "$first/$deb") bytes)"
else
  status=1
  echo "NOT reproducible: $deb"
  rm -rf "$again-a" "$again-b"
  members "$first/$deb" "$again-a"
  members "$again-packages/$deb" "$again-b"
  diff -rq "$again-a" "$again-b" || true
fi
zip=$(cd "$first" && ls korsync-*-win32.zip)
rm -rf "$again-a" "$again-b"
members "$first/$zip" "$again-a"
members "$again-packages/$zip" "$again-b"
if diff -rq "$again-a" "$again-b"; then
  echo "reproducible: the files of $zip ($(cd "$again-a" && ls | tr '\n' ' '))"
else
  status=1
  echo "NOT reproducible: the files of $zip"
fi
exit $status
