# Sourced by the on-demand campaigns (storm.sh, fuzz.sh): takes a leading --sanitize from the
# arguments (the build then goes to build-sanitize/ with AddressSanitizer and UBSan, and any
# report fails the run), installs what the tests need and builds them. Leaves the build folder
# in $build and the remaining arguments in $@.
build="$here/build"
cmake_args=(-DQUORVET_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$here/build-sanitize"
  cmake_args+=(-DQUORVET_SANITIZE=ON)
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86"
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
fi
bash "$here/scripts/setup.sh" test
bash "$here/scripts/build.sh" "$build" "${cmake_args[@]}"
