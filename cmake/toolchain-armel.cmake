# Cross-building quorvet for ARM with Debian's arm-linux-gnueabi compiler
# (crossbuild-essential-armel: soft-float EABI, ARMv5TE and later) against a
# sysroot that holds the SDL 1.2 stack for the same target, as made by
# scripts/make-sysroot.sh:
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armel.cmake -DQUORVET_SYSROOT=$PWD/sysroot-armel
# The same file serves another ARM toolchain and the device's own libraries:
# -DQUORVET_CROSS_PREFIX=..., -DQUORVET_SYSROOT=..., -DQUORVET_TRIPLET=... and
# CMAKE_C_FLAGS/CMAKE_CXX_FLAGS such as -march=armv4t -mtune=arm920t -marm.
# The other architectures: toolchain-debian.cmake with -DQUORVET_ARCH=...
set(QUORVET_ARCH armel CACHE STRING "Debian architecture to build for")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian.cmake)
