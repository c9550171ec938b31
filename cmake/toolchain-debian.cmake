# Cross-building quorvet for a Debian architecture with Debian's cross compiler
# (crossbuild-essential-ARCH) against a sysroot that holds the SDL 1.2 stack
# for the same architecture, as made by scripts/make-sysroot.sh --arch ARCH:
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-debian.cmake -DQUORVET_ARCH=mipsel \
#     -DQUORVET_SYSROOT=/var/cache/quorvet/sysroots/mipsel
# QUORVET_ARCH is one of the table's below; -DQUORVET_CROSS_PREFIX=...,
# -DQUORVET_TRIPLET=... and CMAKE_C_FLAGS/CMAKE_CXX_FLAGS choose another
# compiler of the same architecture (toolchain-armel.cmake is this file for armel).
set(CMAKE_SYSTEM_NAME Linux)

set(QUORVET_ARCH armel CACHE STRING "Debian architecture to build for")
# Debian architecture, multiarch folder of its libraries, the cross compiler's
# prefix, CMake's processor name and user-mode qemu's command.
set(qv_arches
    "armel|arm-linux-gnueabi|arm-linux-gnueabi-|arm|qemu-arm"
    "armhf|arm-linux-gnueabihf|arm-linux-gnueabihf-|arm|qemu-arm"
    "arm64|aarch64-linux-gnu|aarch64-linux-gnu-|aarch64|qemu-aarch64"
    "mipsel|mipsel-linux-gnu|mipsel-linux-gnu-|mipsel|qemu-mipsel"
    "i386|i386-linux-gnu|i686-linux-gnu-|i686|qemu-i386"
    "s390x|s390x-linux-gnu|s390x-linux-gnu-|s390x|qemu-s390x")
set(qv_row "")
foreach(row ${qv_arches})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  if(name STREQUAL QUORVET_ARCH)
    set(qv_row ${fields})
  endif()
endforeach()
if(NOT qv_row)
  message(FATAL_ERROR "QUORVET_ARCH=${QUORVET_ARCH} is none of armel, armhf, arm64, mipsel, i386, s390x")
endif()
list(GET qv_row 1 qv_triplet)
list(GET qv_row 2 qv_prefix)
list(GET qv_row 3 CMAKE_SYSTEM_PROCESSOR)
list(GET qv_row 4 qv_qemu)

set(QUORVET_TRIPLET ${qv_triplet} CACHE STRING "Multiarch folder of the sysroot's libraries")
set(QUORVET_CROSS_PREFIX ${qv_prefix} CACHE STRING "Prefix of the cross compiler's commands")
set(QUORVET_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../sysroot-${QUORVET_ARCH} CACHE PATH "Sysroot with the target's libraries")
get_filename_component(QUORVET_SYSROOT "${QUORVET_SYSROOT}" ABSOLUTE)
# try_compile projects see the toolchain file anew: hand them the choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVET_ARCH QUORVET_TRIPLET QUORVET_CROSS_PREFIX QUORVET_SYSROOT)

if(NOT EXISTS ${QUORVET_SYSROOT}/usr/include)
  message(FATAL_ERROR "no sysroot at ${QUORVET_SYSROOT}: make one with scripts/make-sysroot.sh --arch ${QUORVET_ARCH}")
endif()

set(CMAKE_C_COMPILER ${QUORVET_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${QUORVET_CROSS_PREFIX}g++)
set(CMAKE_SYSROOT ${QUORVET_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVET_TRIPLET})
# GCC notes that it passes some arguments unlike GCC 6 did (ARM, MIPS): every
# part of the program is built with this one compiler, so it does not matter here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Libraries, headers and packages from the sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${QUORVET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the sysroot's .pc files and no others: left alone it
# quietly mixes the build machine's with the target's libraries.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUORVET_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${QUORVET_SYSROOT}/usr/lib/${QUORVET_TRIPLET}/pkgconfig:${QUORVET_SYSROOT}/usr/lib/pkgconfig:${QUORVET_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The libraries' own dependencies are found in the sysroot at link time.
foreach(dir lib/${QUORVET_TRIPLET} usr/lib/${QUORVET_TRIPLET})
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${QUORVET_SYSROOT}/${dir}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${QUORVET_SYSROOT}/${dir}")
endforeach()

# Target programs (the tests, the data check) run under user-mode qemu with the
# sysroot as their library prefix: no binfmt registration needed.
find_program(QUORVET_QEMU ${qv_qemu})
if(QUORVET_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVET_QEMU} -L ${QUORVET_SYSROOT})
endif()
