#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree, checks them with lintian
# (an error fails) and runs their autopkgtest against this machine's installed
# stack (`-- null`: the packages are installed here for the test and removed
# after it).
#   bash scripts/deb.sh [--keep DIR]    DIR keeps the packages and the logs
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
keep=""
if [ "${1:-}" = --keep ]; then
  [ $# -ge 2 ] || { echo "deb.sh: --keep needs a folder" >&2; exit 2; }
  keep="$2"
fi
bash "$here/scripts/setup.sh" run --deb
version="$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$here/debian/changelog")"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvet-deb.XXXXXX")"
tree="$work/quorvet-${version%-*}"
mkdir "$tree"
# The tracked files alone: no build folder, sysroot or earlier package.
git -C "$here" ls-files -z | (cd "$here" && xargs -0 cp --parents -t "$tree")
arch="$(dpkg --print-architecture)"
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b -us -uc > "$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log" >&2; echo "deb.sh: dpkg-buildpackage failed (log $work/build.log)" >&2; exit 1; }
changes="$work/quorvet_${version}_${arch}.changes"
lintian --fail-on error "$changes" | tee "$work/lintian.log"
status=0
autopkgtest "$work/quorvet_${version}_${arch}.deb" "$work/quorvet-check_${version}_${arch}.deb" "$tree" -- null \
  > "$work/autopkgtest.log" 2>&1 || status=$?
grep -E '^(classic|sdl12-compat) ' "$work/autopkgtest.log" || true
dpkg -r quorvet-check quorvet > /dev/null 2>&1 || true
if [ -n "$keep" ]; then mkdir -p "$keep" && cp "$work"/*.deb "$work"/*.log "$keep"/; fi
if [ "$status" -ne 0 ]; then
  tail -40 "$work/autopkgtest.log" >&2
  echo "deb.sh: autopkgtest failed (status $status, log $work/autopkgtest.log)" >&2
  exit 1
fi
rm -rf "$work"
echo "deb.sh: quorvet $version built, lintian clean of errors, autopkgtest passed"
