# Cross-building quorvet for ARM with Debian's arm-linux-gnueabi compiler
# (crossbuild-essential-armel: soft-float EABI, ARMv5TE and later) against a
# sysroot that holds the SDL 1.2 stack for the same target, as made by
# scripts/make-sysroot.sh:
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armel.cmake -DQUORVET_SYSROOT=$PWD/sysroot-armel
# The same file serves another ARM toolchain and the device's own libraries:
# -DQUORVET_CROSS_PREFIX=..., -DQUORVET_SYSROOT=..., -DQUORVET_TRIPLET=... and
# CMAKE_C_FLAGS/CMAKE_CXX_FLAGS such as -march=armv4t -mtune=arm920t -marm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QUORVET_TRIPLET arm-linux-gnueabi CACHE STRING "Target triplet, also the multiarch folder of the sysroot's libraries")
set(QUORVET_CROSS_PREFIX ${QUORVET_TRIPLET}- CACHE STRING "Prefix of the cross compiler's commands")
set(QUORVET_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../sysroot-armel CACHE PATH "Sysroot with the target's libraries")
get_filename_component(QUORVET_SYSROOT "${QUORVET_SYSROOT}" ABSOLUTE)
# try_compile projects see the toolchain file anew: hand them the choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVET_TRIPLET QUORVET_CROSS_PREFIX QUORVET_SYSROOT)

if(NOT EXISTS ${QUORVET_SYSROOT}/usr/include)
  message(FATAL_ERROR "no sysroot at ${QUORVET_SYSROOT}: make one with scripts/make-sysroot.sh")
endif()

set(CMAKE_C_COMPILER ${QUORVET_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${QUORVET_CROSS_PREFIX}g++)
set(CMAKE_SYSROOT ${QUORVET_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVET_TRIPLET})
# GCC notes that it passes some arguments unlike GCC 6 did: every part of the
# program is built with this one compiler, so it does not matter here.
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
find_program(QUORVET_QEMU qemu-arm)
if(QUORVET_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVET_QEMU} -L ${QUORVET_SYSROOT})
endif()
