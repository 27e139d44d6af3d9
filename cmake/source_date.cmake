# Run at every build (cmake -P): the build date the programs and the package
# show is SOURCE_DATE_EPOCH, else the date of the last commit, so two builds of
# one commit are byte-identical. Files are rewritten only when they change, so
# an unchanged date recompiles nothing.
#   -DSOURCE_DIR=... -DHEADER=file.h                       the date for __DATE__-style texts
#   -DSOURCE_DIR=... -DTEMPLATE=in -DOUTPUT=out [-D...]    @pkg_date@ (RFC 5322) and the -D values
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR epoch STREQUAL "")
    # Outside a checkout and without the variable: the build's own time, as before.
    string(TIMESTAMP epoch "%s" UTC)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970, not \"${epoch}\"")
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

if(DEFINED HEADER)
  # As the compiler's __DATE__ and __TIME__ would read, in UTC.
  string(TIMESTAMP month "%m" UTC)
  string(TIMESTAMP day "%d" UTC)
  string(TIMESTAMP rest "%Y" UTC)
  string(TIMESTAMP time "%H:%M:%S" UTC)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR m "${month} - 1")
  list(GET months ${m} month)
  string(REGEX REPLACE "^0" " " day "${day}")
  set(text "// Made at build time from SOURCE_DATE_EPOCH or the last commit's date.\n#pragma once\n#define KORSYNC_BUILD_DATE \"${month} ${day} ${rest}\"\n#define KORSYNC_BUILD_TIME \"${time}\"\n")
  set(old "")
  if(EXISTS "${HEADER}")
    file(READ "${HEADER}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${HEADER}" "${text}")
  endif()
endif()

if(DEFINED TEMPLATE)
  string(TIMESTAMP pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
endif()
