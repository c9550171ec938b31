# Installs the build into PREFIX and runs each installed command from PREFIX/bin: the program through the
# installed runner with a walk script, the stack check on one screen with its defaults (so it finds the
# program, the runner and the data from where it was installed), and the runner's usage; checks the layout
# (three commands in bin/, no program under share/, a manual page a command).
#   cmake -DBUILD=DIR -DPREFIX=DIR -P install.cmake
cmake_minimum_required(VERSION 3.25)
set(problems)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${said}")
endif()

file(GLOB commands RELATIVE ${PREFIX}/bin ${PREFIX}/bin/*)
list(SORT commands)
if(NOT commands STREQUAL "quorvet;quorvet-check;quorvet-run")
  list(APPEND problems "bin/ holds ${commands}, not quorvet, quorvet-check and quorvet-run")
endif()
foreach(command IN ITEMS quorvet quorvet-check quorvet-run)
  if(NOT EXISTS ${PREFIX}/share/man/man1/${command}.1)
    list(APPEND problems "no manual page share/man/man1/${command}.1")
  endif()
endforeach()
foreach(file IN ITEMS arial.ttf quorvet.png quorvet.bmp quorvet.jpg sound.wav music.ogg music.mp3 music.mod)
  if(NOT EXISTS ${PREFIX}/share/quorvet/${file})
    list(APPEND problems "no data file share/quorvet/${file}")
  endif()
endforeach()
# Programs belong under bin/ and libexec/, not share/.
file(GLOB_RECURSE shared ${PREFIX}/share/*)
foreach(file IN LISTS shared)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND problems "an ELF file under share/: ${file}")
  endif()
endforeach()

set(out ${PREFIX}/runs)
file(MAKE_DIRECTORY ${out})
execute_process(COMMAND ${PREFIX}/bin/quorvet-run --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT usage MATCHES "usage: quorvet-run")
  list(APPEND problems "quorvet-run --help ended with ${status}: ${usage}")
endif()

# The installed program, through its own command.
execute_process(COMMAND ${PREFIX}/bin/quorvet-run --out ${out}/menu --gpio --fake-joystick
                        ${PREFIX}/share/doc/quorvet/examples/walk/00-menu.txt ${PREFIX}/bin/quorvet
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
set(serial "")
if(EXISTS ${out}/menu/stdout.txt)
  file(STRINGS ${out}/menu/stdout.txt serial)
endif()
if(NOT status EQUAL 0 OR NOT serial MATCHES "^If you can read this then your Serial Cable is working!")
  list(APPEND problems "bin/quorvet through bin/quorvet-run ended with ${status}, serial lines '${serial}': ${said}")
endif()
if(EXISTS ${out}/menu/stderr.txt)
  file(READ ${out}/menu/stderr.txt err)
  if(err MATCHES "quorvet/[a-z.]+: [A-Za-z_]+: ")
    list(APPEND problems "the installed program missed a data file: ${err}")
  endif()
endif()

# The installed check, with every default.
execute_process(COMMAND ${PREFIX}/bin/quorvet-check --out ${out}/check --only font
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  list(APPEND problems "bin/quorvet-check --only font ended with ${status}:\n${said}")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the install in ${PREFIX}:\n  ${text}")
endif()
message(STATUS "installed into ${PREFIX}; quorvet, quorvet-check and quorvet-run run from bin/")
