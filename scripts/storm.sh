#!/usr/bin/env bash
# Plays random event storms into the real program, on demand:
#   scripts/storm.sh [--sanitize] [COUNT [SEED [STEPS]]]
# COUNT storms (default 100) of STEPS steps (default 400), with the seeds
# SEED, SEED+1, ... (default: the seed CI starts from). Each storm starts in
# the screen of entry SEED % 9 + 1. A failing storm's run folder, with its
# script, stays under /tmp/quorvet-test.*; the seed alone replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/on-demand-build.sh"
export QV_STORM_RUNS="${1:-100}"
export QV_STORM_SEED="${2:-20261221}"
export QV_STORM_STEPS="${3:-400}"
exec "$build/tests/storm_test" --gtest_also_run_disabled_tests --gtest_filter='StormOnDemand.DISABLED_Storms'
