# Runs scripts/run.sh on BUILD with no DISPLAY (CASE=NoDisplay) or with one that nothing answers
# (CASE=DeadDisplay): run.sh must say why there is no window and run the whole stack check headless into
# OUT, which then holds its results; it must not start the program on SDL's own choice of driver. The
# check's verdict is its own business (a runtime's known differences fail some checks).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
set(env --unset=SDL_VIDEODRIVER --unset=DISPLAY)
set(why "DISPLAY is not set")
if(CASE STREQUAL "DeadDisplay")
  # A display number no X server here listens on.
  set(number 9)
  while(EXISTS /tmp/.X11-unix/X${number} OR EXISTS /tmp/.X${number}-lock)
    math(EXPR number "${number} + 1")
  endwhile()
  set(env --unset=SDL_VIDEODRIVER DISPLAY=:${number})
  set(why "the display :${number} does not answer")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} QUORVET_BUILD=${BUILD} QUORVET_WALK_DIR=${OUT}
                        bash ${SOURCE}/scripts/run.sh
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status TIMEOUT 280)
set(problems)
if(NOT said MATCHES "run: no window \\(${why}\\); the stack check runs headless into ${OUT}")
  list(APPEND problems "run.sh did not say that there is no window because ${why}")
endif()
if(said MATCHES "the keys that stand in")
  list(APPEND problems "run.sh printed the window's keys")
endif()
set(results "")
if(EXISTS ${OUT}/results.xml)
  file(READ ${OUT}/results.xml results)
endif()
if(NOT results MATCHES "<testcase ")
  list(APPEND problems "the stack check wrote no results into ${OUT}/results.xml (status ${status})")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "run.sh (${CASE}):\n  ${text}\nIt said:\n${said}")
endif()
message(STATUS "run.sh (${CASE}) ran the check, status ${status}")
