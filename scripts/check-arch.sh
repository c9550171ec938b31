#!/usr/bin/env bash
# Runs the whole stack check on one architecture: makes or reuses its Debian
# sysroot, cross-builds the program, the driver and the check for it into
# build-ARCH/ and runs the check under user-mode qemu, on classic SDL 1.2 and,
# where the sysroot has it, on sdl12-compat.
#   scripts/check-arch.sh ARCH --out DIR [--runtime classic|compat|both] [--data-tests] [--jobs N]
#     ARCH: armel, armhf, arm64, mipsel, i386, s390x, or x86_64 (this machine, native: the baseline)
#     DIR/classic, DIR/compat: the check's folders (results.xml, checks.tsv, about.tsv, report.html)
#     DIR/times.tsv: the seconds of each step
#     --data-tests: the suite's data tests (DataFiles.*) too, under qemu (only their program is built)
#     --walk REF: the walk of every screen (walk.*) under qemu, its frames and serial lines held to
#       the walk in REF (a native build's BUILD/walk)
# Sysroots are kept in ${QUORVET_SYSROOT_CACHE:-/var/cache/quorvet/sysroots}/ARCH,
# outside the checkout, so that fresh clones reuse them. Each check's failures
# are compared with tests/expectations/ (scripts/check-expectations.py --checks):
# a failure not listed for the runtime and the architecture, or a listed one
# that passes, fails the run (status 1).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
usage() { sed -n '2,15s/^# \{0,1\}//p' "$0" >&2; exit 2; }

[ $# -ge 1 ] || usage
arch="$1"
shift
out=""
runtimes=(classic compat)
data_tests=0
walk=""
jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --out) [ $# -ge 2 ] || usage; out="$2"; shift ;;
    --runtime)
      [ $# -ge 2 ] || usage
      case "$2" in
        classic | compat) runtimes=("$2") ;;
        both) runtimes=(classic compat) ;;
        *) echo "check-arch: --runtime is classic, compat or both" >&2; exit 2 ;;
      esac
      shift
      ;;
    --data-tests) data_tests=1 ;;
    --walk) [ $# -ge 2 ] || usage; walk="$2"; shift ;;
    --jobs) [ $# -ge 2 ] || usage; jobs="$2"; shift ;;
    *) echo "check-arch: unknown argument $1" >&2; usage ;;
  esac
  shift
done
[ -n "$out" ] || usage
mkdir -p "$out"
out="$(cd "$out" && pwd)"

case "$arch" in
  x86_64 | amd64) arch=x86_64 native=1 ;;
  armel | armhf | arm64 | mipsel | i386 | s390x) native=0 ;;
  *) echo "check-arch: no architecture $arch (armel, armhf, arm64, mipsel, i386, s390x, x86_64)" >&2; exit 2 ;;
esac

times="$out/times.tsv"
printf 'step\tseconds\n' > "$times"
timed() {
  local step="$1" start status=0
  shift
  start=$(date +%s)
  "$@" || status=$?
  printf '%s\t%s\n' "$step" "$(($(date +%s) - start))" >> "$times"
  return $status
}

cmake_args=(-DQUORVET_WERROR=ON -DQUORVET_TESTS=ON)
if [ "$native" = 1 ]; then
  timed setup bash "$here/scripts/setup.sh" run
  build="$here/build"
  triplet="$(gcc -print-multiarch)"
  sysroot=""
  emulator=()
else
  timed setup bash "$here/scripts/setup.sh" run --cross "$arch"
  cache="${QUORVET_SYSROOT_CACHE:-/var/cache/quorvet/sysroots}"
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    # A cache that cannot be made here is made by root, for this user.
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" mkdir -p "$cache"
    "${sudo[@]}" chown "$(id -u):$(id -g)" "$cache"
  fi
  sysroot="$cache/$arch"
  timed sysroot bash "$here/scripts/make-sysroot.sh" --arch "$arch" "$sysroot"
  build="$here/build-$arch"
  cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-debian.cmake" -DQUORVET_ARCH="$arch"
    -DQUORVET_SYSROOT="$sysroot")
  triplet="$(sed -n 's/^QUORVET_TRIPLET:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
fi

# The check needs the program, its data, the driver and the runner; --data-tests the data tests' program too.
targets=(--target quorvet --target quorvet-check)
[ "$data_tests" = 0 ] || targets+=(--target data_test)
timed build bash "$here/scripts/build.sh" "$build" ${targets[@]+"${targets[@]}"} "${cmake_args[@]}"
if [ "$native" = 0 ]; then
  triplet="$(sed -n 's/^QUORVET_TRIPLET:[A-Z]*=//p' "$build/CMakeCache.txt")"
  qemu="$(sed -n 's/^QUORVET_QEMU:[A-Z]*=//p' "$build/CMakeCache.txt")"
  [ -x "$qemu" ] || { echo "check-arch: no user-mode qemu for $arch (apt-get install qemu-user)" >&2; exit 1; }
  emulator=("$qemu" -L "$sysroot")
  runner="$build/driver/quorvet-run-emulated"
  version="$(sed -n 's/^Version: *//p' "$sysroot/usr/lib/$triplet/pkgconfig/sdl.pc")"
else
  runner="$build/driver/quorvet-run"
  version="$(sed -n 's/^Version: *//p' "/usr/lib/$triplet/pkgconfig/sdl.pc")"
fi

status=0
for runtime in "${runtimes[@]}"; do
  env=()
  compat_dir="/usr/lib/$triplet/sdl12-compat"
  if [ "$runtime" = compat ]; then
    if [ ! -e "${sysroot}$compat_dir/libSDL-1.2.so.0" ]; then
      echo "check-arch: no sdl12-compat for $arch: its check not run" >&2
      continue
    fi
    runtime_version="$(readlink "${sysroot}$compat_dir/libSDL-1.2.so.0" | sed -n 's/^libSDL-1\.2\.so\.1\.\(2\.[0-9]*\)$/1.\1/p')"
    # The guest's loader looks there first. The folder is named twice: as the guest sees it (qemu's -L
    # finds it in the sysroot) and by its path here, since the 32-bit loaders test a folder with statx,
    # which qemu 7.2 does not look up in the sysroot (the folder is then dropped from the search).
    env=(env "LD_LIBRARY_PATH=$compat_dir${sysroot:+:$sysroot$compat_dir}")
  else
    runtime_version="$version"
  fi
  folder="$out/$runtime"
  echo "check-arch: the stack check on $arch, $runtime SDL $runtime_version, into $folder"
  check_status=0
  timed "check-$runtime" ${env[@]+"${env[@]}"} ${emulator[@]+"${emulator[@]}"} "$build/check/quorvet-check" \
    --runner "$runner" --out "$folder" ${jobs:+--jobs "$jobs"} > "$out/$runtime.log" 2>&1 || check_status=$?
  tail -n 4 "$out/$runtime.log"
  if [ ! -s "$folder/checks.tsv" ]; then
    echo "check-arch: the check on $arch ($runtime) wrote no checks.tsv (status $check_status; $out/$runtime.log)" >&2
    status=1
    continue
  fi
  suffix=()
  [ "$native" = 1 ] || suffix=(--suffix="-$arch")
  python3 "$here/scripts/check-expectations.py" --checks "$folder/checks.tsv" \
    --expectations "$here/tests/expectations" --version "$runtime_version" ${suffix[@]+"${suffix[@]}"} || status=1
done

if [ "$data_tests" = 1 ]; then
  junit="$out/data-tests.xml"
  (cd "$build" && timed data-tests ctest -R '^DataFiles' --timeout 1200 --output-junit "$junit" > "$out/data-tests.log" 2>&1) ||
    true
  suffix=()
  [ "$native" = 1 ] || suffix=(--suffix="-$arch")
  python3 "$here/scripts/check-expectations.py" "$junit" --expectations "$here/tests/expectations" \
    --version "$version" --partial ${suffix[@]+"${suffix[@]}"} || status=1
fi
if [ -n "$walk" ]; then
  [ -d "$walk" ] || { echo "check-arch: no walk to hold this one to in $walk" >&2; exit 2; }
  walk="$(cd "$walk" && pwd)"
  junit="$out/walk.xml"
  (cd "$build" && QV_WALK_REFERENCE="$walk" timed walk ctest -L walk -R '^walk[.]' --timeout 1200 \
    --output-junit "$junit" > "$out/walk.log" 2>&1) || true
  suffix=()
  [ "$native" = 1 ] || suffix=(--suffix="-$arch")
  python3 "$here/scripts/check-expectations.py" "$junit" --expectations "$here/tests/expectations" \
    --version "$version" --partial ${suffix[@]+"${suffix[@]}"} || status=1
fi
echo "check-arch: $arch done in $(awk -F'\t' 'NR > 1 { s += $2 } END { print s }' "$times") s ($times)"
exit $status
