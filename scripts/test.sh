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
# The terminal shows a line a step; the whole of each step is in the build folder:
#   build.log  the build (its end shown when the build fails)
#   ctest.log  ctest's output (the failing tests' lines and ctest's closing lines shown)
#   expectations.txt  the comparison, each expected failure with its known cause
# The last line is the outcome: "test.sh: N passed, N failed", failed counting what fails the run.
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

# Builds into $1 with the CMake arguments after it, the output in $1/build.log.
build_quietly() {
  local into="$1" start=$SECONDS
  shift
  mkdir -p "$into"
  echo "test.sh: building into $into (log: $into/build.log)"
  if ! bash "$here/scripts/build.sh" "$into" "$@" >"$into/build.log" 2>&1; then
    echo "test.sh: the build failed; the end of $into/build.log:" >&2
    tail -n 60 "$into/build.log" >&2
    echo "test.sh: 0 passed, 1 failed"
    exit 1
  fi
  echo "test.sh: built in $((SECONDS - start)) s"
}

# Runs ctest in the build folder (the current one) into $1, its JUnit file, and compares the outcome with
# the expectations (the arguments after it go to check-expectations.py); ends the script with its status.
run_tests() {
  local junit="$1" log="$PWD/ctest.log" compared="$PWD/expectations.txt" status=0
  shift
  rm -f "$junit"
  echo "test.sh: running the tests (log: $log)"
  # A test that does not pass shows its line as it ends; ctest's closing lines follow.
  ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$junit" ${ctest_args[@]+"${ctest_args[@]}"} \
    >"$log" 2>&1 || true
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" | grep -v ' Passed ' || true
  sed -n '/tests passed, [0-9]* tests\{0,1\} failed out of/,$p' "$log"
  [ -s "$junit" ] || { echo "test.sh: ctest wrote no results ($junit)" >&2; exit 1; }
  [ "${#ctest_args[@]}" -eq 0 ] || set -- "$@" --partial
  python3 "$here/scripts/check-expectations.py" "$junit" --expectations "$here/tests/expectations" "$@" \
    >"$compared" 2>&1 || status=$?
  # The comparison whole, but the expected failures' causes, which stay in the file.
  awk -v file="$compared" '
    /^failed as expected:$/ { skip = 1; next }
    /^[A-Z].*:$/ { skip = 0 }
    skip && /^  [^ ]/ { n++; next }
    skip { next }
    { print }
    END { if (n) printf "check-expectations: the %d expected failures and their known causes: %s\n", n, file }' \
    "$compared"
  local counts passed unexpected passed_unexpectedly
  counts="$(sed -n 's/^check-expectations: \([0-9]*\) passed, [0-9]* failed as expected, \([0-9]*\) failed unexpectedly, \([0-9]*\) passed unexpectedly$/\1 \2 \3/p' "$compared")"
  if [ -z "$counts" ]; then
    echo "test.sh: check-expectations gave no counts (status $status)" >&2
    echo "test.sh: 0 passed, 1 failed"
    exit 1
  fi
  read -r passed unexpected passed_unexpectedly <<<"$counts"
  unexpected=$((unexpected + passed_unexpectedly))
  # A listed test that no longer exists fails the run too.
  [ "$status" -eq 0 ] || [ "$unexpected" -gt 0 ] || unexpected=1
  echo "test.sh: $passed passed, $unexpected failed"
  exit "$status"
}

if [ "$arm" = 1 ]; then
  # The sysroot's SDL is the runtime; its version comes from its pkg-config file.
  [ "$runtime" = classic ] || { echo "test.sh: --arm runs on the sysroot's SDL only" >&2; exit 2; }
  sysroot="$here/sysroot-armel"
  bash "$here/scripts/make-sysroot.sh" "$sysroot"
  build="$here/build-arm"
  build_quietly "$build" "${cmake_args[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-armel.cmake" -DQUORVET_SYSROOT="$sysroot"
  version="$(sed -n 's/^Version: *//p' "$sysroot/usr/lib/arm-linux-gnueabi/pkgconfig/sdl.pc")"
  cd "$build"
  run_tests "$build/junit-armel.xml" --version "$version" --suffix=-armel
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

build_quietly "$build" "${cmake_args[@]}"
cd "$build"
run_tests "$build/junit-$(basename "$sdl_dir").xml" --library "$QV_SDL_LIBRARY"
