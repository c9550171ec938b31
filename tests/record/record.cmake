# Records every screen with the SD card folder's record.sh, as on the device, and judges the runs with
# the host's check.
#   cmake -DBUILD=DIR -DWORK=DIR -DCHECK=PATH [-DEMULATOR="qemu-arm -L SYSROOT"] -P record.cmake
if(DEFINED ENV{QV_HOST_CHECK} AND NOT "$ENV{QV_HOST_CHECK}" STREQUAL "")
  set(CHECK $ENV{QV_HOST_CHECK})
endif()
if(NOT EXISTS ${CHECK})
  message(FATAL_ERROR "no host check at ${CHECK} to judge the recorded runs (build the host first, or set "
                      "QV_HOST_CHECK)")
endif()
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component sdcard --prefix ${WORK}/card
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the SD card folder was not installed: ${status}")
endif()

# The device's shell is busybox's: a POSIX sh, which dash is too; bash is not used.
find_program(record_shell NAMES busybox dash sh REQUIRED)
set(shell ${record_shell})
if(record_shell MATCHES "busybox$")
  list(APPEND shell sh)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUORVET_EMULATOR=${EMULATOR}" ${shell} ${WORK}/card/record.sh
                        ${WORK}/recorded
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "record.sh ended with ${status}:\n${said}${err}")
endif()
file(GLOB plans RELATIVE ${WORK}/card/record ${WORK}/card/record/*.script.txt)
list(LENGTH plans screens)
if(screens LESS 9)
  message(FATAL_ERROR "the folder's record/ holds ${screens} scripts, not one a screen: ${plans}")
endif()
foreach(plan ${plans})
  string(REPLACE ".script.txt" "" name ${plan})
  if(NOT EXISTS ${WORK}/recorded/runs/${name}/result.txt)
    message(FATAL_ERROR "no run of ${name} in ${WORK}/recorded/runs:\n${said}${err}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/recorded/runs/runs.txt)
  message(FATAL_ERROR "record.sh left no runs/runs.txt")
endif()

execute_process(COMMAND ${CHECK} --judge ${WORK}/recorded --out ${WORK}/judged RESULT_VARIABLE status
                OUTPUT_VARIABLE verdicts ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT verdicts MATCHES " passed(, [0-9]+ warnings?)?, 0 failed, 0 skipped, 0 errors")
  message(FATAL_ERROR "the host's check judged the recorded runs with status ${status}:\n${verdicts}${err}")
endif()
string(REGEX MATCH "[0-9]+ passed[^\n]*" summary "${verdicts}")
message(STATUS "recorded ${screens} screens, judged: ${summary}")
