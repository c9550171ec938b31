#!/usr/bin/env bash
# Installs what the run needs (no test tools), builds the program and the stack check, and starts quorvet:
# in a window when the display answers, from the folder that holds its quorvet/ data folder, with the keys
# that stand in for the handheld's buttons printed first; else the stack check headless, every screen
# judged, a verdict a line, results.xml and report.html in a folder it prints (QUORVET_WALK_DIR).
#   SDL_VIDEODRIVER=NAME bash scripts/run.sh   opens the window with that SDL video driver (x11, fbcon, ...)
#                                               whatever the display says; dummy runs the check
#   QUORVET_BUILD=DIR                           builds into DIR instead of build/
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUORVET_BUILD:-$here/build}"
bash "$here/scripts/setup.sh" run

# A fresh build folder gets no tests; one that has them keeps them.
configure=()
[ -e "$build/CMakeCache.txt" ] || configure=(-DQUORVET_TESTS=OFF)
log="$build/run-build.log"
mkdir -p "$build"
echo "run: building quorvet and its stack check in $build"
if ! bash "$here/scripts/build.sh" "$build" --target quorvet --target quorvet-check ${configure[@]+"${configure[@]}"} \
  > "$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "run: the build failed (its output is in $log)" >&2
  exit 1
fi

# The window only where it can open: classic SDL 1.2 with a display that does not answer falls back to
# drawing text art in the terminal.
why=""
driver="${SDL_VIDEODRIVER:-}"
if [ "$driver" = dummy ]; then
  why="SDL_VIDEODRIVER is dummy"
elif [ -z "$driver" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    why="DISPLAY is not set"
  else
    probe="$build/display-probe"
    if [ ! -x "$probe" ] || [ "$here/scripts/display-probe.c" -nt "$probe" ]; then
      cc -O2 -o "$probe" "$here/scripts/display-probe.c" -lX11 >> "$log" 2>&1 ||
        { echo "run: cannot build the display probe (see $log)" >&2; exit 1; }
    fi
    if timeout 10 "$probe" 2>> "$log"; then
      export SDL_VIDEODRIVER=x11
    else
      why="the display $DISPLAY does not answer"
    fi
  fi
fi

if [ -z "$why" ]; then
  # The key table (expected/keys.txt) as the build's configure step wrote it out.
  { echo "quorvet: the keys that stand in for the handheld's buttons"; cat "$build/keys.txt"; } >&2
  cd "$build/run"
  exec ./quorvet.gpe
fi

out="${QUORVET_WALK_DIR:-$(mktemp -d /tmp/quorvet-check.XXXXXX)}"
echo "run: no window ($why); the stack check runs headless into $out"
exec "$build/check/quorvet-check" --out "$out"
