#!/usr/bin/env bash
# Installs, on Debian 12, what one command of quorvet needs, and only what is missing:
#   setup.sh run            build the program and the stack check, and run them
#   setup.sh test           the tests too: GoogleTest, Xvfb, Chromium, sdl12-compat, valgrind
#   setup.sh test --arm     and the armel cross build: qemu, the cross compiler, mmdebstrap
#   setup.sh test --bench   and the benchmark's callgrind (valgrind)
#   setup.sh run --deb      and the Debian packages' build, lintian and autopkgtest (debian/)
#   setup.sh run --cross ARCH  a cross build for a Debian architecture run under qemu
#                           (scripts/check-arch.sh): qemu, mmdebstrap, crossbuild-essential-ARCH
#   setup.sh test --board   and the ARM board (scripts/board.sh): qemu-system-arm, dtc, depmod, cpio
#   setup.sh --list MODE... print the packages of those modes and install nothing
# apt's output goes to a log file (named on failure); the terminal gets one line a step.
set -euo pipefail

# The program, its data generator, the test driver and the stack check.
run_packages=(
  build-essential cmake pkg-config
  libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-gfx1.2-dev
  fonts-liberation2
  libvorbis-dev libmp3lame-dev libstb-dev libpng-dev
  libfreetype-dev
  libsndfile1-dev libmpg123-dev libsamplerate0-dev libxmp-dev
  libxxhash-dev
)
# The tests: GoogleTest, the expectations' reader, a window on a virtual X server,
# the report opened in a browser and its results.xml validated, a sound server's null sink, the second SDL 1.2
# runtime, namespaces for the menu program's stand-in, memcheck, and the style check.
test_packages=(
  libgtest-dev python3 clang-format
  xvfb xdotool x11-apps chromium libxml2-utils
  pulseaudio pulseaudio-utils
  libsdl1.2-compat
  util-linux
  valgrind
)
arm_packages=(qemu-user mmdebstrap crossbuild-essential-armel)
bench_packages=(valgrind libsdl1.2-compat)
# dpkg-buildpackage -b -us -uc, lintian on its .changes, and autopkgtest ... -- null (sdl12-compat for its second test).
deb_packages=(dpkg-dev debhelper fakeroot lintian autopkgtest libsdl1.2-compat)
# The board's kernel and busybox come from Debian's armhf packages, which
# board.sh unpacks with mmdebstrap; the judge runs under qemu-arm.
board_packages=(qemu-system-arm device-tree-compiler kmod cpio mmdebstrap qemu-user)

packages=()
list=0
modes=()
cross_packages=()
while [ $# -gt 0 ]; do
  word="$1"
  case "$word" in
    --cross)
      [ $# -ge 2 ] || { echo "setup: --cross needs a Debian architecture" >&2; exit 2; }
      modes+=(cross)
      cross_packages+=(qemu-user mmdebstrap "crossbuild-essential-$2")
      shift
      ;;
    run) modes+=(run) ;;
    test) modes+=(run test) ;;
    --arm) modes+=(arm) ;;
    --bench) modes+=(bench) ;;
    --deb) modes+=(deb) ;;
    --board) modes+=(board) ;;
    --list) list=1 ;;
    *) echo "setup: unknown mode $word (run, test, --arm, --cross ARCH, --bench, --deb, --board, --list)" >&2; exit 2 ;;
  esac
  shift
done
[ ${#modes[@]} -gt 0 ] || modes=(run)
for mode in "${modes[@]}"; do
  case "$mode" in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    arm) packages+=("${arm_packages[@]}") ;;
    bench) packages+=("${bench_packages[@]}") ;;
    deb) packages+=("${deb_packages[@]}") ;;
    cross) packages+=("${cross_packages[@]}") ;;
    board) packages+=("${board_packages[@]}") ;;
  esac
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk '!seen[$0]++')

if [ $list = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
# A name of mktemp's, made new: a fixed name in a shared /tmp could be a link another user planted.
log="$(mktemp "${TMPDIR:-/tmp}/quorvet-setup.XXXXXX")"
export DEBIAN_FRONTEND=noninteractive
step() {
  local what="$1"
  shift
  echo "setup: $what"
  if ! "${sudo[@]}" "$@" >> "$log" 2>&1; then
    echo "setup: failed: $* (apt's output is in $log)" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
}
step "updating the package lists" apt-get update -q
step "installing ${missing[*]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done (log in $log)"
