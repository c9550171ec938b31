#!/usr/bin/env bash
# The whole stack check through SDL's real video drivers, on the build's classic SDL:
#   fbcon    SDL's fbcon driver on the test driver's stand-in for /dev/fb0 and the console (the
#            handheld's double-buffered hardware surface), the page shown read back at every flip
#   x11-16   SDL's x11 driver, each screen on an Xvfb of its own at depth 16 (the runner starts
#            and stops each by its pid), the window read back at every flip
# Fails when any check fails; the results stay in the folder it names.
#   bash scripts/check-drivers.sh [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
check="$build/check/quorvet-check"
[ -x "$check" ] || { echo "check-drivers: $check is not built (bash scripts/build.sh first)" >&2; exit 2; }
out="$(mktemp -d /tmp/quorvet-drivers.XXXXXX)"
routes=(
  "fbcon --video fbcon"
  "x11-16 --video x11 --xvfb 16"
)
status=0
for route in "${routes[@]}"; do
  read -r name args <<<"$route"
  echo "check-drivers: $name"
  # shellcheck disable=SC2086 # the route's options are words
  "$check" --out "$out/$name" $args -q || status=1
done
echo "check-drivers: results in $out"
exit $status
