#!/usr/bin/env bash
# Installs what is missing, builds quorvet and starts it. With a display it
# opens the program's window from the folder that holds quorvet/; without one
# it walks headless through every screen and saves what each showed, said and
# played into a folder that it prints.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build"
run_dir="$here/build/run"

if [ -n "${DISPLAY:-}" ]; then
  cd "$run_dir"
  exec ./quorvet.gpe
fi

out="${QUORVET_WALK_DIR:-$(mktemp -d /tmp/quorvet-walk.XXXXXX)}"
mkdir -p "$out"
: > "$out/serial.log"
status=0
for script in "$here"/scripts/walk/*.txt; do
  name="$(basename "$script" .txt)"
  work="$out/.runs/$name"
  mkdir -p "$work"
  if ! "$here/build/driver/quorvet-run" --out "$work" --timeout 120 --gpio --fake-joystick \
      "$script" "$run_dir/quorvet.gpe"; then
    echo "walk: $name did not finish cleanly (see $work)" >&2
    status=1
  fi
  for shot in "$work"/shots/*.png; do
    [ -e "$shot" ] && cp "$shot" "$out/$name-$(basename "$shot")"
  done
  [ -e "$work/audio.wav" ] && cp "$work/audio.wav" "$out/$name.wav"
  { echo "== $name"; cat "$work/stdout.txt"; } >> "$out/serial.log"
done
echo "quorvet: headless walk saved in $out"
ls "$out"
exit $status
