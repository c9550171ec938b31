#!/usr/bin/env bash
# The whole check on the booted ARM boards (scripts/board.sh, as `ctest -L board`
# in the ARM build runs it): the display's nine boots under qemu-system-arm one
# after another and the sound card's four, then the planted display fault's
# boot and the sound card fault's. About 9 minutes on 15 cores, where the
# native check takes 7 s. QUORVET_BOARD=0 leaves it out.
#   bash scripts/check-board.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QUORVET_BOARD:-1}" = 0 ]; then
  echo "check-board: QUORVET_BOARD=0: the board is left out"
  exit 0
fi
# QEMU's USB sound card misplays whole stretches on a starved host (45 ms of
# the MP3 screen's, pinned to 2 cores): the sound card's board runs on
# machines of 8 cores or more, the display's on every one.
if [ "$(nproc)" -lt 8 ] && [ -z "${QUORVET_BOARD_CARD:-}" ]; then
  echo "check-board: $(nproc) cores: the sound card's board is left out (QUORVET_BOARD_CARD=1 runs it)"
  export QUORVET_BOARD_CARD=0
fi
bash "$here/scripts/setup.sh" test --arm --board
[ -x "$here/build-arm/check/quorvet-check" ] || { echo "check-board: no ARM build in build-arm/ (scripts/test.sh --arm)" >&2; exit 2; }
cd "$here/build-arm"
ctest -L board --output-on-failure --timeout 1800
