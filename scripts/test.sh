#!/usr/bin/env bash
# Installs what is missing, builds quorvet and runs all its tests.
#   --sanitize   build into build-sanitize/ with AddressSanitizer and UBSan
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"

build="$here/build"
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  build="$here/build-sanitize"
  cmake_args=(-DQUORVET_SANITIZE=ON)
  # Any report fails the run: UBSan stops at the first finding, ASan and LSan exit non-zero.
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86"
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
fi
bash "$here/scripts/build.sh" "$build" "${cmake_args[@]}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
