#!/usr/bin/env bash
# The whole check on the booted ARM board (scripts/board.sh, as `ctest -L board`
# in the ARM build runs it), where the machine has the cores for its nine
# boots under qemu-system-arm beside the rest (8 or more, or
# QUORVET_BOARD=1): about 6 minutes on 15 cores (5.5 to 6 the check, half
# a minute the planted display fault), where the native check takes 7 s.
#   bash scripts/check-board.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(nproc)" -lt 8 ] && [ "${QUORVET_BOARD:-0}" != 1 ]; then
  echo "check-board: $(nproc) cores: the board is left out (QUORVET_BOARD=1 boots it)"
  exit 0
fi
bash "$here/scripts/setup.sh" test --arm --board
[ -x "$here/build-arm/check/quorvet-check" ] || { echo "check-board: no ARM build in build-arm/ (scripts/test.sh --arm)" >&2; exit 2; }
cd "$here/build-arm"
ctest -L board --output-on-failure --timeout 1800
