#!/usr/bin/env bash
# Unpacks the host's and the handheld's zips (cpack) and walks headless through
# every screen from each unpacked folder, with the walk scripts and the driver
# the package holds; the handheld's ARM program runs under qemu-arm with the
# sysroot as its library prefix. Fails unless both walks end cleanly and show
# the same frames and print the same serial lines.
#   scripts/package-walk.sh HOST_ZIP ARM_ZIP SYSROOT
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: package-walk.sh HOST_ZIP ARM_ZIP SYSROOT" >&2; exit 2; }
host_zip="$(realpath "$1")"
arm_zip="$(realpath "$2")"
sysroot="$(realpath "$3")"
work="$(mktemp -d /tmp/quorvet-package.XXXXXX)"

# Unpacks a zip into $work/$2 and prints the one folder it holds.
unpack() {
  mkdir -p "$work/$2"
  (cd "$work/$2" && cmake -E tar xf "$1")
  local folders=("$work/$2"/*/)
  [ ${#folders[@]} -eq 1 ] || { echo "package-walk: $1 does not unpack to one folder" >&2; exit 1; }
  echo "${folders[0]%/}"
}

# Walks every script of the package at $1 into $work/$2, all screens at once;
# the rest of the arguments start the runner (an emulator prefix first).
walk() {
  local package="$1" out="$work/$2"
  shift 2
  local pids=() names=()
  for script in "$package"/walk/*.txt; do
    local name
    name="$(basename "$script" .txt)"
    "$@" --out "$out/$name" --timeout 300 --gpio --fake-joystick "$script" "$package/quorvet.gpe" \
      > "$out.$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  local status=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "package-walk: $2 ${names[$i]} did not end cleanly (see $out/${names[$i]})" >&2
      status=1
    fi
  done
  return $status
}

host="$(unpack "$host_zip" host)"
arm="$(unpack "$arm_zip" arm)"
# ELF machine 0x28: ARM.
[ "$(od -An -tx1 -j18 -N1 "$arm/quorvet.gpe" | tr -d ' ')" = 28 ] ||
  { echo "package-walk: $arm/quorvet.gpe is not an ARM program" >&2; exit 1; }
emulator="qemu-arm -L $sysroot"
status=0
walk "$host" host-walk "$host/driver/quorvet-run" || status=1
walk "$arm" arm-walk $emulator "$arm/driver/quorvet-run" --emulator "$emulator" || status=1

frames=0 lines=0
for native in "$work"/host-walk/*/; do
  name="$(basename "$native")"
  emulated="$work/arm-walk/$name"
  if ! cmp -s "$native/stdout.txt" "$emulated/stdout.txt"; then
    echo "package-walk: $name: the serial lines differ" >&2
    diff "$native/stdout.txt" "$emulated/stdout.txt" >&2 || true
    status=1
  fi
  lines=$((lines + $(wc -l < "$native/stdout.txt")))
  for shot in "$native"/shots/*.png; do
    [ -e "$shot" ] || continue
    frames=$((frames + 1))
    if ! cmp -s "$shot" "$emulated/shots/$(basename "$shot")"; then
      echo "package-walk: $name: frame $(basename "$shot") differs" >&2
      status=1
    fi
  done
  if [ "$(ls "$native/shots")" != "$(ls "$emulated/shots")" ]; then
    echo "package-walk: $name: not the same frames saved" >&2
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "package-walk: FAILED; the walks are in $work" >&2
  exit 1
fi
echo "package-walk: the ARM package's walk matches the host's: $frames frames, $lines serial lines"
rm -rf "$work"
