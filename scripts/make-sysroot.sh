#!/usr/bin/env bash
# Makes a Debian sysroot for cross-building and running quorvet on another
# architecture: the SDL 1.2 stack's -dev packages, sdl12-compat where Debian
# builds it for the architecture, and GoogleTest, unpacked (not installed) by
# mmdebstrap from this machine's own apt sources.
#   scripts/make-sysroot.sh [--arch ARCH] [FOLDER]
#     ARCH: armel (the default), armhf, arm64, mipsel, i386, s390x, ...
#     FOLDER: default sysroot-ARCH/ in the checkout
# A finished sysroot is kept while its package list stays the same.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
arch=armel
sysroot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --arch)
      [ $# -ge 2 ] || { echo "make-sysroot: --arch needs a Debian architecture" >&2; exit 2; }
      arch="$2"
      shift
      ;;
    -*) echo "make-sysroot: unknown option $1" >&2; exit 2 ;;
    *) sysroot="$1" ;;
  esac
  shift
done
sysroot="${sysroot:-$here/sysroot-$arch}"
packages=(
  libc6-dev libstdc++-12-dev
  libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-gfx1.2-dev
  libgtest-dev libstb-dev libpng-dev libfreetype-dev
  libsndfile1-dev libmpg123-dev libsamplerate0-dev libxmp-dev
  libxxhash-dev
)
# The second SDL 1.2 runtime, in its own folder beside classic SDL (its
# libSDL-1.2.so.0 under /usr/lib/TRIPLET/sdl12-compat/), where Debian builds it
# for the architecture: the build machine's apt knows no foreign packages, so a
# sysroot without it is made when mmdebstrap finds none.
compat=libsdl1.2-compat

wanted="$arch ${packages[*]}"
if [ -e "$sysroot/.complete" ] && { [ "$(cat "$sysroot/.complete")" = "$wanted $compat" ] ||
  [ "$(cat "$sysroot/.complete")" = "$wanted" ]; }; then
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
mkdir -p "$(dirname "$sysroot")"
unpack() {
  mmdebstrap --variant=extract --arch="$arch" --include="$(IFS=,; echo "$*" | tr ' ' ,)" \
    --skip=cleanup/apt --quiet "$suite" "$tmp" "${sources[@]}"
}
if unpack "${packages[@]}" "$compat" 2> "$tmp.log"; then
  wanted="$wanted $compat"
elif grep -q "$compat" "$tmp.log"; then
  echo "make-sysroot: no $compat for $arch: classic SDL 1.2 only" >&2
  rm -rf "$tmp"
  unpack "${packages[@]}"
else
  cat "$tmp.log" >&2
  exit 1
fi
rm -f "$tmp.log"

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
