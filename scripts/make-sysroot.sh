#!/usr/bin/env bash
# Makes a Debian armel sysroot for cross-building and running quorvet: the
# SDL 1.2 stack's -dev packages and GoogleTest for armel, unpacked (not
# installed) by mmdebstrap from this machine's own apt sources.
#   scripts/make-sysroot.sh [FOLDER]   (default: sysroot-armel/ in the checkout)
# A finished sysroot is kept while its package list stays the same.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sysroot="${1:-$here/sysroot-armel}"
arch=armel
packages=(
  libc6-dev libstdc++-12-dev
  libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-gfx1.2-dev
  libgtest-dev libstb-dev libpng-dev libfreetype-dev
  libsndfile1-dev libmpg123-dev libsamplerate0-dev libxmp-dev
  libxxhash-dev
)

wanted="$arch ${packages[*]}"
if [ -e "$sysroot/.complete" ] && [ "$(cat "$sysroot/.complete")" = "$wanted" ]; then
  echo "make-sysroot: $sysroot is ready"
  exit 0
fi

# The machine's own apt sources, so that the sysroot has the same release and mirror.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "make-sysroot: no apt sources in /etc/apt" >&2; exit 1; }
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"

rm -rf "$sysroot"
tmp="$sysroot.partial"
rm -rf "$tmp"
mmdebstrap --variant=extract --arch="$arch" --include="$(IFS=,; echo "${packages[*]}")" \
  --skip=cleanup/apt --quiet "$suite" "$tmp" "${sources[@]}"

# The packages' absolute symlinks point into the build machine's own /usr: made
# relative, they resolve inside the sysroot (otherwise the linker finds no
# libz.so there and quietly takes libz.a).
find "$tmp" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
  target="$(readlink "$link")"
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$tmp$target")" "$link"
done
echo "$wanted" > "$tmp/.complete"
mv "$tmp" "$sysroot"
echo "make-sysroot: $sysroot made"
