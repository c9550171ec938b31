#!/bin/sh
# record.sh: on the handheld, runs every screen of quorvet.gpe through the
# test driver's runner (driver/quorvet-run) with the scripts and runner
# options that quorvet-check uses (record/, written by the check when the
# package was built), into FOLDER/runs/ laid out as the check's runs folder.
# No check is needed on the device: judge the folder on a desktop with
#   quorvet-check --judge FOLDER
# POSIX sh only, as the handheld's busybox runs it.
#
#   sh record.sh [FOLDER]   (default: recorded/ beside this script)
#
# QUORVET_EMULATOR="qemu-arm -L SYSROOT" runs the device's programs through
# that emulator, as on a machine of another kind.
here=$(cd "$(dirname "$0")" && pwd) || exit 2
out=${1:-$here/recorded}
plan=$here/record
runner=$here/driver/quorvet-run
if [ ! -r "$plan/screens.txt" ] || [ ! -x "$runner" ] || [ ! -x "$here/quorvet.gpe" ]; then
  echo "record.sh: $here holds no record/screens.txt, driver/quorvet-run or quorvet.gpe" >&2
  exit 2
fi
runs=$out/runs
mkdir -p "$runs" || exit 2
cp "$plan/runs.txt" "$runs/runs.txt" || exit 2

# The emulator's words, split by the shell as the runner's --emulator splits them.
set --
if [ -n "${QUORVET_EMULATOR:-}" ]; then
  # shellcheck disable=SC2086
  set -- $QUORVET_EMULATOR
fi

recorded=0
failed=0
while read -r name timeout options; do
  [ -n "$name" ] || continue
  rm -rf "$runs/$name"
  mkdir "$runs/$name" || exit 2
  cp "$plan/$name.script.txt" "$runs/$name.script.txt" || exit 2
  if [ $# -gt 0 ]; then
    # shellcheck disable=SC2086
    "$@" "$runner" --emulator "$QUORVET_EMULATOR" --out "$runs/$name" --cwd "$here" --timeout "$timeout" \
      $options "$runs/$name.script.txt" "$here/quorvet.gpe" </dev/null >"$runs/$name.runner.txt" 2>&1
  else
    # shellcheck disable=SC2086
    "$runner" --out "$runs/$name" --cwd "$here" --timeout "$timeout" \
      $options "$runs/$name.script.txt" "$here/quorvet.gpe" </dev/null >"$runs/$name.runner.txt" 2>&1
  fi
  if [ -f "$runs/$name/result.txt" ]; then
    recorded=$((recorded + 1))
    echo "recorded $name"
  else
    failed=$((failed + 1))
    echo "record.sh: $name left no result: see $runs/$name.runner.txt" >&2
  fi
done <"$plan/screens.txt"

echo "$recorded screens recorded in $runs; judge them with: quorvet-check --judge $out"
[ "$failed" -eq 0 ] || exit 1
