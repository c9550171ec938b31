#!/usr/bin/env bash
# Installs what is missing, builds quorvet (warnings are errors) and runs its tests.
#   bash scripts/test.sh [--sanitize] [--runtime NAME | --arm] [CTEST ARGUMENTS...]
# Arguments it does not know go to ctest, e.g. `-R Audio` runs the tests whose name has Audio.
#   --sanitize        build into build-sanitize/ with AddressSanitizer and UBSan
#   --runtime NAME    run the suite on this SDL 1.2 runtime: classic (SDL 1.2.15, the default),
#                     compat (Debian's sdl12-compat) or a folder holding a libSDL-1.2.so.0
#   --arm             cross-build for armel into build-arm/ against a Debian armel sysroot
#                     (scripts/make-sysroot.sh) and run the suite under qemu-arm
# The binaries stay as built; the runtime is chosen with LD_LIBRARY_PATH. The outcome is
# compared with the runtime's known differences (tests/expectations/) by
# scripts/check-expectations.py: an unexpected failure or an unexpected pass fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
cmake_args=(-DQUORVET_WERROR=ON -DQUORVET_TESTS=ON)
ctest_args=()
runtime=classic
arm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize)
      build="$here/build-sanitize"
      cmake_args+=(-DQUORVET_SANITIZE=ON)
      # Any report fails the run: UBSan stops at the first finding, ASan and LSan exit non-zero.
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86"
      export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
      ;;
    --runtime)
      [ $# -ge 2 ] || { echo "test.sh: --runtime needs classic, compat or a folder" >&2; exit 2; }
      runtime="$2"
      shift
      ;;
    --arm) arm=1 ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done

setup=(test)
[ "$arm" = 0 ] || setup+=(--arm)
bash "$here/scripts/setup.sh" "${setup[@]}"

if [ "$arm" = 1 ]; then
  # The sysroot's SDL is the runtime; its version comes from its pkg-config file.
  [ "$runtime" = classic ] || { echo "test.sh: --arm runs on the sysroot's SDL only" >&2; exit 2; }
  sysroot="$here/sysroot-armel"
  bash "$here/scripts/make-sysroot.sh" "$sysroot"
  build="$here/build-arm"
  bash "$here/scripts/build.sh" "$build" "${cmake_args[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-armel.cmake" -DQUORVET_SYSROOT="$sysroot"
  version="$(sed -n 's/^Version: *//p' "$sysroot/usr/lib/arm-linux-gnueabi/pkgconfig/sdl.pc")"
  cd "$build"
  junit="$build/junit-armel.xml"
  rm -f "$junit"
  ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$junit" ${ctest_args[@]+"${ctest_args[@]}"} ||
    true
  [ -s "$junit" ] || { echo "test.sh: ctest wrote no results ($junit)" >&2; exit 1; }
  partial=()
  [ "${#ctest_args[@]}" -eq 0 ] || partial=(--partial)
  exec python3 "$here/scripts/check-expectations.py" "$junit" --expectations "$here/tests/expectations" \
    --version "$version" --suffix=-armel ${partial[@]+"${partial[@]}"}
fi

# The SDL 1.2 runtime: its folder goes first on the library path of every test and program.
multiarch="$(gcc -print-multiarch)"
case "$runtime" in
  classic) sdl_dir="/usr/lib/$multiarch" ;;
  compat) sdl_dir="/usr/lib/$multiarch/sdl12-compat" ;;
  *) sdl_dir="$(cd "$runtime" && pwd)" ;;
esac
if [ ! -e "$sdl_dir/libSDL-1.2.so.0" ]; then
  echo "test.sh: no libSDL-1.2.so.0 in $sdl_dir (runtime $runtime)" >&2
  exit 2
fi
export QV_SDL_LIBRARY="$sdl_dir/libSDL-1.2.so.0"
if [ "$runtime" != classic ]; then export LD_LIBRARY_PATH="$sdl_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"; fi

bash "$here/scripts/build.sh" "$build" "${cmake_args[@]}"
cd "$build"
junit="$build/junit-$(basename "$sdl_dir").xml"
rm -f "$junit"
ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$junit" ${ctest_args[@]+"${ctest_args[@]}"} || true
[ -s "$junit" ] || { echo "test.sh: ctest wrote no results ($junit)" >&2; exit 1; }
partial=()
[ "${#ctest_args[@]}" -eq 0 ] || partial=(--partial)
python3 "$here/scripts/check-expectations.py" "$junit" --expectations "$here/tests/expectations" \
  --library "$QV_SDL_LIBRARY" ${partial[@]+"${partial[@]}"}
