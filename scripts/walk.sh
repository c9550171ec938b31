#!/usr/bin/env bash
# The headless walk: plays every walk script against the built program and
# saves what each screen showed, said and played into one folder. Every script
# runs even when one fails; each failure is reported, a summary is printed at
# the end, and the walk exits non-zero when any script failed.
#   walk.sh BUILD OUT [SCRIPTS]   SCRIPTS defaults to scripts/walk/
#   QUORVET_WALK_TIMEOUT          seconds one script may take (default 120)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: walk.sh BUILD OUT [SCRIPTS]}"
out="${2:?usage: walk.sh BUILD OUT [SCRIPTS]}"
scripts="${3:-$here/scripts/walk}"
timeout="${QUORVET_WALK_TIMEOUT:-120}"
runner="$build/driver/quorvet-run"
# A cross build's runner and program start through the emulator.
[ -x "$build/driver/quorvet-run-emulated" ] && runner="$build/driver/quorvet-run-emulated"
program="$build/run/quorvet.gpe"

mkdir -p "$out" || exit 2
: > "$out/serial.log"
ran=0
failed=()
for script in "$scripts"/*.txt; do
  [ -e "$script" ] || continue
  name="$(basename "$script" .txt)"
  work="$out/.runs/$name"
  mkdir -p "$work"
  ran=$((ran + 1))
  "$runner" --out "$work" --timeout "$timeout" --gpio --fake-joystick "$script" "$program" 2> "$work/runner.txt"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "walk: $name failed with status $status: $(head -c 300 "$work/runner.txt") (see $work)" >&2
    failed+=("$name")
  fi
  for shot in "$work"/shots/*.png; do
    [ -e "$shot" ] && cp "$shot" "$out/$name-$(basename "$shot")"
  done
  [ -e "$work/audio.wav" ] && cp "$work/audio.wav" "$out/$name.wav"
  {
    echo "== $name"
    if [ -e "$work/stdout.txt" ]; then cat "$work/stdout.txt"; else echo "(no serial lines: the program did not run)"; fi
  } >> "$out/serial.log"
done

echo "quorvet: headless walk saved in $out"
ls "$out"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "walk: $((ran - ${#failed[@]})) of $ran scripts ran cleanly; failed: ${failed[*]}"
  exit 1
fi
echo "walk: all $ran scripts ran cleanly"
