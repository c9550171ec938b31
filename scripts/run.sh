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
exec bash "$here/scripts/walk.sh" "$here/build" "$out"
