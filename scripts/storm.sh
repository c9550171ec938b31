#!/usr/bin/env bash
# Plays random event storms into the real program, on demand:
#   scripts/storm.sh [--sanitize] [COUNT [SEED [STEPS]]]
# COUNT storms (default 100) of STEPS steps (default 400), with the seeds
# SEED, SEED+1, ... (default: the seed CI starts from). Each storm starts in
# the screen of entry SEED % 9 + 1. A failing storm's run folder, with its
# script, stays under /tmp/quorvet-test.*; the seed alone replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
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
export QV_STORM_RUNS="${1:-100}"
export QV_STORM_SEED="${2:-20261221}"
export QV_STORM_STEPS="${3:-400}"
exec "$build/tests/storm_test" --gtest_also_run_disabled_tests --gtest_filter='StormOnDemand.DISABLED_Storms'
