# Installing and packaging quorvet.
#   cmake --install BUILD --prefix DIR  puts the program and its data folder in
#       DIR/share/quorvet/ and the command DIR/bin/quorvet, which starts it there.
#   cpack (in BUILD)  makes quorvet-<processor>.zip, one folder to copy onto the
#       handheld's SD card: quorvet.gpe beside quorvet/, a README, and, where
#       they were built, the test driver (driver/) and its walk scripts (walk/)
#       and the stack check, built for the same machine as the program.

install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/quorvet-command.sh DESTINATION bin RENAME quorvet)

# The SD card's folder is a component of its own, left out of a plain install.
set(qv_card EXCLUDE_FROM_ALL COMPONENT sdcard)
install(TARGETS quorvet RUNTIME DESTINATION . ${qv_card})
install(FILES ${QUORVET_DATA_FILES} DESTINATION quorvet ${qv_card})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/sdcard-README.txt DESTINATION . RENAME README.txt ${qv_card})
if(TARGET quorvet-run AND TARGET quorvet-driver)
  install(TARGETS quorvet-run RUNTIME DESTINATION driver ${qv_card})
  install(TARGETS quorvet-driver LIBRARY DESTINATION driver ${qv_card})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/scripts/walk/ DESTINATION walk ${qv_card} FILES_MATCHING PATTERN "*.txt")
endif()
if(TARGET quorvet-check)
  install(TARGETS quorvet-check RUNTIME DESTINATION check ${qv_card})
endif()

set(CPACK_PACKAGE_NAME quorvet)
set(CPACK_PACKAGE_VENDOR quorvet)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Test program for the SDL 1.2 library stack of an ARM Linux handheld")
set(CPACK_PACKAGE_FILE_NAME quorvet-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL sdcard)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
