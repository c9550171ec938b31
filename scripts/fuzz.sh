#!/usr/bin/env bash
# Plays mutated data files into the real program, on demand (not in CI):
#   scripts/fuzz.sh [--sanitize] [COUNT [SEED]]
# COUNT files (default 400), with the seeds SEED, SEED+1, ... (default: the
# campaign's own); each seed picks one of the eight data files (seed % 8) and
# a few changes to it. A file the program fails on is kept in QV_FUZZ_OUT
# (default: a new private folder /tmp/quorvet-fuzz.XXXXXX, named at the end)
# as library-SEED--NAME when the library alone crashes on it (a known library
# fault), else as program-SEED--NAME (a fault of the program's, and the run
# fails); the seed alone remakes it. Small ones go
# to tests/regressions/, where robustness_test plays each of them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/on-demand-build.sh"
export QV_FUZZ_RUNS="${1:-400}"
export QV_FUZZ_SEED="${2:-20261221}"
# The kept files' names come from the seeds: a folder of mktemp's own, so that no other user can have
# planted links under those names.
export QV_FUZZ_OUT="${QV_FUZZ_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/quorvet-fuzz.XXXXXX")}"
status=0
"$build/tests/robustness_test" --gtest_also_run_disabled_tests --gtest_filter='FuzzOnDemand.DISABLED_Campaign' ||
  status=$?
echo "fuzz: files kept in $QV_FUZZ_OUT" >&2
exit $status
