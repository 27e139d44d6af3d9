#!/bin/sh
# Runs a Windows test program under Wine in a given locale, and so with that
# locale's ANSI code page, and tells it the code page it must find
# (KORSYNC_EXPECT_ACP).
#   code_page_run.sh LOCALE CODE_PAGE LOCALE_DIR PROGRAM [ARGS...]
scripts=$(dirname "$0")/../../scripts
. "$scripts/wine-locale.sh"
wine_locale "$1" "$3" || exit 1
export KORSYNC_EXPECT_ACP="$2"
shift 3
exec "$scripts/wine-run.sh" "$@"
