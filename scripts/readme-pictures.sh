#!/usr/bin/env bash
# Makes the README's pictures and samples again from real runs of the stack check, so that they show
# today's results:
#   bash scripts/readme-pictures.sh [BUILD]   (default build/, built when its check is missing)
# It runs the whole check on classic SDL 1.2 and on sdl12-compat (into BUILD/readme/) and copies into docs/:
#   menu.png, image-screen.png   the menu and the image screen as the program drew them (classic, 320x240)
#   image-difference.png         sdl12-compat's difference frame of the image screen (320x240)
#   ogg-envelope.svg             the Ogg screen's envelope plot, captured against expected (classic)
#   report-summary.png           the top of sdl12-compat's report.html (Chromium, a 1280 px wide window)
#   check-compat.txt             the check's whole terminal output on sdl12-compat
# and writes the excerpt of that output into README.md, between its "readme-pictures" markers.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
docs="$here/docs"
readme="$here/README.md"
check="$build/check/quorvet-check"

[ -x "$check" ] || bash "$here/scripts/build.sh" "$build" --target quorvet-check --target quorvet
chromium="$(command -v chromium || command -v chromium-browser || true)"
[ -n "$chromium" ] || { echo "readme-pictures: no chromium for the report's picture (apt-get install chromium)" >&2; exit 2; }

out="$build/readme"
rm -rf "$out"
mkdir -p "$out"
multiarch="$(gcc -print-multiarch)"
compat="/usr/lib/$multiarch/sdl12-compat"
[ -e "$compat/libSDL-1.2.so.0" ] || { echo "readme-pictures: no sdl12-compat in $compat" >&2; exit 2; }

# The check exits 1 when a check fails, which sdl12-compat's run does: its output is what is wanted.
echo "readme-pictures: the check on classic SDL 1.2 (into $out/classic)"
"$check" --out "$out/classic" >"$out/classic.txt" 2>"$out/classic.err" || true
echo "readme-pictures: the check on sdl12-compat (into $out/compat)"
LD_LIBRARY_PATH="$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$check" --out "$out/compat" >"$out/compat.txt" \
  2>"$out/compat.err" || true
for run in classic compat; do
  [ -s "$out/$run/report.html" ] || { echo "readme-pictures: the $run check wrote no report:" >&2; tail -n 20 "$out/$run.err" >&2; exit 1; }
done

copy() {
  [ -s "$1" ] || { echo "readme-pictures: the run has no $1" >&2; exit 1; }
  cp "$1" "$docs/$2"
  echo "readme-pictures: docs/$2 from ${1#"$out/"}"
}
copy "$out/classic/frames/font-menu-captured.png" menu.png
copy "$out/classic/frames/image-image-captured.png" image-screen.png
copy "$out/compat/frames/image-image-difference.png" image-difference.png
copy "$out/classic/ogg/envelope.svg" ogg-envelope.svg
copy "$out/compat.txt" check-compat.txt
# The page's path is printed in the output: the folder as a reader would name it.
sed -i "s|$out/compat|/tmp/check-compat|g" "$docs/check-compat.txt"

"$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,720 \
  --screenshot="$docs/report-summary.png" "file://$out/compat/report.html" >/dev/null 2>&1
[ -s "$docs/report-summary.png" ] || { echo "readme-pictures: chromium made no picture of the report" >&2; exit 1; }
echo "readme-pictures: docs/report-summary.png from compat/report.html"

# The excerpt: the screens' lines up to the first that passed, then from the failures to the end.
excerpt="$(awk '
  /^(PASS|FAIL|ERROR|CRASH|TIMEOUT|SKIP|WARN)/ && !shown { print; if ($1 == "PASS") { print "..."; shown = 1 } ; next }
  /^ / && !shown { print; next }
  /checks? did not pass:$/ { tail = 1 }
  tail { print }' "$docs/check-compat.txt")"
grep -q '^<!-- readme-pictures: check-compat -->$' "$readme" ||
  { echo "readme-pictures: README.md has no <!-- readme-pictures: check-compat --> marker" >&2; exit 1; }
python3 - "$readme" "$excerpt" <<'EOF'
import re, sys
path, excerpt = sys.argv[1], sys.argv[2]
text = open(path).read()
block = "<!-- readme-pictures: check-compat -->\n```text\n" + excerpt + "\n```\n<!-- readme-pictures: end -->"
text = re.sub(r"<!-- readme-pictures: check-compat -->\n.*?<!-- readme-pictures: end -->", lambda m: block, text,
              count=1, flags=re.S)
open(path, "w").write(text)
EOF
echo "readme-pictures: README.md's sample of the check's output from docs/check-compat.txt"
