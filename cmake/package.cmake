# Installing and packaging quorvet.
#   cmake --install BUILD --prefix DIR  installs it as a Debian program does:
#       bin/quorvet, bin/quorvet-check, bin/quorvet-run   the commands
#       libexec/quorvet/     the program, check/ and driver/ as on the SD card, and quorvet/, a link to
#                            the data folder, so the check's and the runner's defaults find them
#       share/quorvet/       the data files;  share/man/man1/  a manual page a command
#       share/doc/quorvet/examples/walk/  the walk scripts
#   cpack (in BUILD)  makes quorvet-VERSION-PROCESSOR.zip, one folder to copy onto the handheld's SD card:
#       quorvet.gpe beside quorvet/, a README.txt made from the built program (its libraries and their
#       versions, the CPU, ABI and kernel it needs), and, where they were built, the test driver (driver/),
#       its walk scripts (walk/) and the stack check (check/), built for the same machine as the program,
#       and the recorder (record.sh and record/) that records every screen's run on the device for a
#       desktop's quorvet-check --judge.
#       Its programs and the driver are stripped (CPACK_STRIP_FILES: CMAKE_STRIP, the cross toolchain's own
#       in an ARM build): the card needs no symbols, and the build tree keeps them for a debugger.
include(GNUInstallDirs)

# The key table, stated once in expected/keys.txt, written into the texts that show it when the build
# is configured (a change of the table configures again): BUILD/keys.txt, which scripts/run.sh prints
# and the SD card's README.txt holds, and the manual page.
include(${CMAKE_CURRENT_LIST_DIR}/keys.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVET_KEY_TABLE})
qv_keys_read(${QUORVET_KEY_TABLE} qv_key_rows qv_key_notes)
qv_keys_plain("${qv_key_rows}" "${qv_key_notes}" qv_keys_text)
set(QUORVET_KEYS_TEXT ${CMAKE_BINARY_DIR}/keys.txt)
file(CONFIGURE OUTPUT ${QUORVET_KEYS_TEXT} CONTENT "${qv_keys_text}" @ONLY)
qv_keys_man("${qv_key_rows}" "${qv_key_notes}" KEYS)
set(QUORVET_MAN_PAGE ${CMAKE_BINARY_DIR}/man/quorvet.1)
configure_file(${PROJECT_SOURCE_DIR}/man/quorvet.1.in ${QUORVET_MAN_PAGE} @ONLY)
unset(KEYS)

set(qv_libexec ${CMAKE_INSTALL_LIBEXECDIR}/quorvet)
set(qv_data ${CMAKE_INSTALL_DATADIR}/quorvet)
# The links are relative, so the installed tree may move as a whole.
file(RELATIVE_PATH qv_program_to_data /prefix/${qv_libexec} /prefix/${qv_data})
file(RELATIVE_PATH qv_bin_to_program /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${qv_libexec})

install(TARGETS quorvet RUNTIME DESTINATION ${qv_libexec})
install(FILES ${QUORVET_DATA_FILES} DESTINATION ${qv_data})
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvet-command.sh ${CMAKE_BINARY_DIR}/quorvet-command.sh @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/quorvet-command.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quorvet)
install(FILES ${QUORVET_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Makes the link $1 (under the install prefix) point at $2.
function(qv_install_link link target)
  install(CODE "
    set(qv_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    file(REMOVE \"\${qv_link}\")
    file(CREATE_LINK \"${target}\" \"\${qv_link}\" SYMBOLIC)
    message(STATUS \"Installing: \${qv_link} -> ${target}\")")
endfunction()
qv_install_link(${qv_libexec}/quorvet ${qv_program_to_data})

if(TARGET quorvet-run AND TARGET quorvet-driver)
  install(TARGETS quorvet-run RUNTIME DESTINATION ${qv_libexec}/driver)
  install(TARGETS quorvet-driver LIBRARY DESTINATION ${qv_libexec}/driver)
  qv_install_link(${CMAKE_INSTALL_BINDIR}/quorvet-run ${qv_bin_to_program}/driver/quorvet-run)
  install(FILES ${PROJECT_SOURCE_DIR}/man/quorvet-run.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/walk/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/walk
          FILES_MATCHING PATTERN "*.txt")
endif()
if(TARGET quorvet-check)
  install(TARGETS quorvet-check RUNTIME DESTINATION ${qv_libexec}/check)
  qv_install_link(${CMAKE_INSTALL_BINDIR}/quorvet-check ${qv_bin_to_program}/check/quorvet-check)
  install(FILES ${PROJECT_SOURCE_DIR}/man/quorvet-check.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The SD card's folder is a component of its own, left out of a plain install.
set(qv_card EXCLUDE_FROM_ALL COMPONENT sdcard)
install(TARGETS quorvet RUNTIME DESTINATION . ${qv_card})
install(FILES ${QUORVET_DATA_FILES} DESTINATION quorvet ${qv_card})
if(TARGET quorvet-run AND TARGET quorvet-driver)
  install(TARGETS quorvet-run RUNTIME DESTINATION driver ${qv_card})
  install(TARGETS quorvet-driver LIBRARY DESTINATION driver ${qv_card})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/walk/ DESTINATION walk ${qv_card} FILES_MATCHING PATTERN "*.txt")
endif()
if(TARGET quorvet-check)
  install(TARGETS quorvet-check RUNTIME DESTINATION check ${qv_card})
endif()
# The recorder: record.sh runs every screen through the card's runner, with the scripts and runner
# options the check writes from its own registry when the program is built (record/), so that runs made
# on the device are judged on a desktop by quorvet-check --judge. A cross build runs the check for this
# through its emulator (add_custom_command prepends it to the check's target).
if(TARGET quorvet-check AND TARGET quorvet-run AND TARGET quorvet-driver)
  set(qv_record_plan ${CMAKE_BINARY_DIR}/sdcard/record)
  add_custom_command(
    OUTPUT ${qv_record_plan}/screens.txt
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${qv_record_plan}
    COMMAND quorvet-check --write-scripts ${qv_record_plan}
    DEPENDS quorvet-check
    COMMENT "Writing the recorder's scripts from the check's registry")
  add_custom_target(quorvet_record_plan ALL DEPENDS ${qv_record_plan}/screens.txt)
  install(DIRECTORY ${qv_record_plan}/ DESTINATION record ${qv_card})
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/sdcard-record.sh DESTINATION . RENAME record.sh ${qv_card})
endif()

# The card's README.txt is written from the built program: what it links, and what its ELF header and
# notes ask of the CPU and the kernel.
find_program(QUORVET_READELF NAMES readelf ${CMAKE_READELF} REQUIRED)
set(qv_glibc_probe ${CMAKE_BINARY_DIR}/glibc-version.c)
file(WRITE ${qv_glibc_probe} "#include <features.h>\nglibc __GLIBC__.__GLIBC_MINOR__\n")
execute_process(COMMAND ${CMAKE_C_COMPILER} ${CMAKE_C_COMPILER_ARG1} -E -P ${qv_glibc_probe}
                OUTPUT_VARIABLE qv_glibc_said ERROR_QUIET)
string(REGEX MATCH "glibc ([0-9]+) *\\. *([0-9]+)" qv_glibc_said "${qv_glibc_said}")
set(qv_glibc_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
set(qv_card_readme ${CMAKE_BINARY_DIR}/sdcard/README.txt)
set(qv_card_has_check OFF)
if(TARGET quorvet-check)
  set(qv_card_has_check ON)
endif()
add_custom_command(
  OUTPUT ${qv_card_readme}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quorvet> -DREADELF=${QUORVET_READELF} -DOUT=${qv_card_readme}
          -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/sdcard-README.txt.in -DVERSION=${PROJECT_VERSION}
          -DPROCESSOR=${CMAKE_SYSTEM_PROCESSOR} -DHAS_CHECK=${qv_card_has_check}
          -DSDL_VERSION=${SDLSTACK_sdl_VERSION} -DTTF_VERSION=${SDLSTACK_SDL_ttf_VERSION}
          -DIMAGE_VERSION=${SDLSTACK_SDL_image_VERSION} -DMIXER_VERSION=${SDLSTACK_SDL_mixer_VERSION}
          -DGFX_VERSION=${SDLSTACK_SDL_gfx_VERSION} -DGLIBC_VERSION=${qv_glibc_version}
          -DGCC_VERSION=${CMAKE_CXX_COMPILER_VERSION} -DKEYS_TEXT=${QUORVET_KEYS_TEXT}
          -P ${CMAKE_CURRENT_LIST_DIR}/sdcard-readme.cmake
  DEPENDS quorvet ${CMAKE_CURRENT_LIST_DIR}/sdcard-README.txt.in ${CMAKE_CURRENT_LIST_DIR}/sdcard-readme.cmake
          ${QUORVET_KEYS_TEXT}
  COMMENT "Writing the SD card's README.txt")
add_custom_target(quorvet_sdcard_readme ALL DEPENDS ${qv_card_readme})
install(FILES ${qv_card_readme} DESTINATION . ${qv_card})

set(CPACK_PACKAGE_NAME quorvet)
set(CPACK_PACKAGE_VENDOR quorvet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Test program for the SDL 1.2 library stack of an ARM Linux handheld")
set(CPACK_PACKAGE_FILE_NAME quorvet-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR ZIP)
# Only the card's zip: a plain `cmake --install` keeps the symbols, for Debian's dh_strip to split them off.
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sdcard)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
