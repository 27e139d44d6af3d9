# The build date the programs show must read exactly as the compiler's own
# __DATE__ and __TIME__ do under SOURCE_DATE_EPOCH (the about box's format),
# and an unchanged date must leave the header alone (nothing recompiles).
#   cmake -DSCRIPT=cmake/source_date.cmake -DCXX=g++ -DWORK=dir -P build_date_test.cmake
file(MAKE_DIRECTORY "${WORK}")
set(header "${WORK}/date.h")
file(WRITE "${WORK}/probe.cpp" "KORSYNC_BUILD_DATE KORSYNC_BUILD_TIME\n__DATE__ __TIME__\n")
set(failures 0)
# 1970's first second, a day below 10, a leap day, a year's last second.
foreach(epoch 0 1699000000 951782400 1767225599)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                          ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DHEADER=${header} -P ${SCRIPT}
                  RESULT_VARIABLE rc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                          ${CXX} -E -P -include ${header} ${WORK}/probe.cpp
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc2)
  string(STRIP "${out}" out)
  string(REPLACE "\n" ";" lines "${out}")
  list(LENGTH lines n)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT n EQUAL 2)
    message(SEND_ERROR "epoch ${epoch}: the script or the compiler failed: ${out}")
    continue()
  endif()
  list(GET lines 0 ours)
  list(GET lines 1 compiler)
  if(NOT ours STREQUAL compiler)
    message(SEND_ERROR "epoch ${epoch}: ${ours}, the compiler says ${compiler}")
  endif()
endforeach()

# Run again with the same date: the file keeps its time.
file(TIMESTAMP "${header}" before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1767225599
                        ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DHEADER=${header} -P ${SCRIPT})
file(TIMESTAMP "${header}" after "%s")
if(NOT before STREQUAL after)
  message(SEND_ERROR "an unchanged date rewrote the header")
endif()

# Garbage is refused, not shown as some date.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=yesterday
                        ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK} -DHEADER=${header} -P ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(SEND_ERROR "SOURCE_DATE_EPOCH=yesterday was taken")
endif()
