#!/bin/sh
# Runs a Windows test program under Wine in a given locale, and so with that
# locale's ANSI code page: Wine takes it from LC_ALL, for each process.
#   code_page_run.sh LOCALE CODE_PAGE LOCALE_DIR PROGRAM [ARGS...]
# A glibc locale that is missing is made in LOCALE_DIR. The program is told the
# code page it must find (KORSYNC_EXPECT_ACP).
locale=$1 acp=$2 dir=$3
shift 3
name=$(echo "$locale" | sed 's/\.UTF-8$//')
if ! locale -a 2>/dev/null | grep -qix "$name.utf-\?8"; then
  export LOCPATH="$dir"
  if [ ! -d "$dir/$locale" ]; then
    mkdir -p "$dir"
    localedef -i "$name" -f UTF-8 "$dir/$locale" || { echo "code_page_run: no $locale locale (localedef)"; exit 1; }
  fi
fi
export LC_ALL="$locale" KORSYNC_EXPECT_ACP="$acp"
exec "$(dirname "$0")/../../scripts/wine-run.sh" "$@"
