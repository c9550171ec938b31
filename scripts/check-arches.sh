#!/usr/bin/env bash
# The stack check on the other processors handhelds use, one after another,
# and their matrix against this machine's check: s390x (big-endian, where the
# byte order of every reader is proven) always, with its data tests and its
# walk held to this machine's; armhf,
# arm64, mipsel and i386 too where the machine has the cores for them (8 or
# more, or QUORVET_ALL_ARCHES=1), since each is a cross build and a check
# under qemu (2-4 minutes each on two cores).
#   bash scripts/check-arches.sh OUT
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: check-arches.sh OUT}"
mkdir -p "$out"
arches=(s390x)
if [ "$(nproc)" -ge 8 ] || [ "${QUORVET_ALL_ARCHES:-0}" = 1 ]; then
  arches+=(armhf arm64 mipsel i386)
else
  echo "check-arches: $(nproc) cores: s390x alone (QUORVET_ALL_ARCHES=1 runs armhf, arm64, mipsel and i386 too)"
fi
bash "$here/scripts/check-arch.sh" x86_64 --out "$out/x86_64" --runtime classic
folders=("$out/x86_64/classic")
for arch in "${arches[@]}"; do
  extra=()
  # The big-endian machine's walk held to this machine's: its frames and serial lines.
  reference="$here/build/walk-classic"
  [ -d "$reference" ] || reference="$here/build/walk"
  [ "$arch" != s390x ] || extra=(--data-tests --walk "$reference")
  bash "$here/scripts/check-arch.sh" "$arch" --out "$out/$arch" --runtime classic "${extra[@]}"
  folders+=("$out/$arch/classic")
done
"$here/build/check/quorvet-check" --compare "${folders[@]}" --html "$out/matrix.html"
