#!/usr/bin/env bash
# Measures quorvet against its floors, on classic SDL 1.2 and on sdl12-compat: quorvet-bench once for each
# runtime (its figures written as checks into a folder of their own), the figures joined into one JSON file,
# and compared with an earlier one's. Fails (status 1) only on a figure far off its floor or missing.
#   --short            a quick form for CI: fewer frames and runs
#   --out FILE.json    where the figures go (default: build/bench/bench.json; each runtime's checks beside it
#                      in FILE-classic/ and FILE-compat/)
#   --compare OLD.json print the changes against an earlier run's file (status 1 if a figure got worse
#                      beyond its noise)
#   --runtime NAME     classic, compat or both (the default)
#   --keep             keep the working folders (callgrind files, run folders) and say where they are
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

options=()
out=""
old=""
runtimes=(classic compat)
while [ $# -gt 0 ]; do
  case "$1" in
    --out | --compare | --runtime)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value (see --help)" >&2; exit 2; } ;;
  esac
  case "$1" in
    --short | --keep) options+=("$1") ;;
    --out) out="$2"; shift ;;
    --compare) old="$2"; shift ;;
    --runtime)
      case "$2" in both) runtimes=(classic compat) ;; classic | compat) runtimes=("$2") ;;
        *) echo "bench.sh: --runtime takes classic, compat or both" >&2; exit 2 ;; esac
      shift ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$old" ] && [ ! -r "$old" ]; then echo "bench.sh: cannot read $old" >&2; exit 2; fi

bash "$here/scripts/setup.sh" test --bench
# The build says nothing unless it fails.
if ! build_log="$(bash "$here/scripts/build.sh" "$here/build" -DQUORVET_TESTS=ON 2>&1)"; then
  echo "$build_log" >&2
  echo "bench.sh: the build failed" >&2
  exit 1
fi
bench="$here/build/bench/quorvet-bench"
out="${out:-$here/build/bench/bench.json}"

status=0
far_off=0
folders=()
for rt in "${runtimes[@]}"; do
  folder="${out%.json}-$rt"
  echo
  echo "== $rt"
  ran=0
  "$bench" ${options[@]+"${options[@]}"} --runtime "$rt" --out "$folder" || ran=$?
  [ $ran -le 1 ] || exit $ran
  [ $ran -eq 0 ] || status=1 far_off=1
  folders+=("$folder")
done
echo
"$bench" --join "$out" "${folders[@]}"

if [ -n "$old" ]; then
  echo
  echo "changes against $old:"
  compared=0
  "$bench" --compare "$old" "$out" || compared=$?
  [ $compared -ne 1 ] || { echo "bench: figures worse than in $old beyond their noise (see above)" >&2; status=1; }
fi
[ $far_off -eq 0 ] || echo "bench: a figure is far off its floor or missing (see above)" >&2
exit $status
