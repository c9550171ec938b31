#!/usr/bin/env bash
# Installs what is missing, builds quorvet and starts it. With a display it
# opens the program's window from the folder that holds quorvet/; without one
# it runs the stack check headless: every screen judged, a verdict a line, and
# results.xml and report.html in a folder that it prints (QUORVET_WALK_DIR).
# scripts/walk.sh still only saves what each screen showed, said and played.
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
echo "quorvet: stack check into $out"
exec "$here/build/check/quorvet-check" --out "$out"
