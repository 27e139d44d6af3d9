#!/usr/bin/env bash
# Installs the Debian packages a build needs, only what is missing. Works as root
# (CI) and as a user with sudo.
#   scripts/setup.sh native   what the Linux programs and their tests need
#   scripts/setup.sh [all]    also the Windows cross-build, Wine (64- and 32-bit) and the
#                             packaging tools
set -euo pipefail
profile=${1:-all}

native=(
  cmake make g++ googletest libgtest-dev libgmock-dev
  socat libserialport-dev libcli11-dev nlohmann-json3-dev nettle-dev pkg-config python3 binutils
  git  # the fleet's history is a git repository, driven through git's command line
  tidy chromium poppler-utils  # the report's tests: the page validated, rendered and printed headless
  ser2net iproute2  # network ports: a serial device server in front of the simulated unit; netem delays
)
full=(
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 xvfb xauth x11-apps x11-utils imagemagick
  locales  # localedef: UTF-8 locales for Wine (Russian file names; the 1251 and 1252 code pages)
  help2man man-db dpkg-dev file lintian
)

case "$profile" in
  native) packages=("${native[@]}") ;;
  all) packages=("${native[@]}" "${full[@]}") ;;
  *) echo "setup: unknown profile $profile (native or all)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The shipped Windows programs are 32-bit: their tests need 32-bit Wine, an
# i386 package, which apt offers only once that architecture is added.
foreign=()
if [ "$profile" = all ]; then
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    missing+=(wine32:i386)
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    foreign=(i386)
  fi
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#foreign[@]} -ne 0 ]; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
