#!/usr/bin/env bash
# The whole stack check through SDL's real video drivers, on the build's classic SDL:
#   fbcon    SDL's fbcon driver on the test driver's stand-in for /dev/fb0 and the console (the
#            handheld's double-buffered hardware surface), the page shown read back at every flip
#   x11-16   SDL's x11 driver, each screen on an Xvfb of its own at depth 16 (the runner starts
#            and stops each by its pid), the window read back at every flip
#   pulse    SDL's pulse driver, each screen into a null sink of a PulseAudio server of its own
#            (started and stopped by the runner by its pid), the sink's monitor recorded
# Fails when any check fails. sdl12-compat's pulse route is then run and reported, not gated: it
# opens the device at 44.1 kHz whatever was asked. The results stay in the folder it names.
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
  "pulse --audio pulse"
)
status=0
for route in "${routes[@]}"; do
  read -r name args <<<"$route"
  echo "check-drivers: $name"
  # shellcheck disable=SC2086 # the route's options are words
  "$check" --out "$out/$name" $args -q || status=1
done
compat="/usr/lib/$(gcc -print-multiarch)/sdl12-compat"
if [ -e "$compat/libSDL-1.2.so.0" ]; then
  echo "check-drivers: sdl12-compat pulse (reported, not gated)"
  LD_LIBRARY_PATH="$compat" "$check" --out "$out/compat-pulse" --audio pulse -q ||
    echo "check-drivers: sdl12-compat's pulse route fails as known (see $out/compat-pulse)"
fi
echo "check-drivers: results in $out"
exit $status
