# Sourced: a private Wine prefix in code page 1251, kept alive for a test run.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# LANG alone leaves Wine on 1252; LC_ALL makes its ANSI code page 1251.
export LC_ALL=ru_RU.UTF-8 2>/dev/null

wine_start() {
  local booted=""
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    booted=1
  elif [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    # Made before 32-bit Wine was installed: without its 32-bit side the
    # shipped programs do not start. Wine refreshes a prefix only when the
    # stamp of its last refresh is gone or stale.
    rm -f "$WINEPREFIX/.update-timestamp"
    wineboot -u >/dev/null 2>&1 || true
    booted=1
  fi
  if [ -n "$booted" ]; then
    # The desktop wineboot started has no display (the tests' Xvfb comes
    # later) and windows on it could not be drawn: let it and its server end
    # before the kept server starts.
    wineserver -w >/dev/null 2>&1 || true
  fi
  wineserver -p >/dev/null 2>&1 || true
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
