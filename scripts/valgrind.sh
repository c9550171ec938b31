#!/usr/bin/env bash
# Runs one walk of every screen (scripts/walk/*.txt) with the program under
# valgrind's memcheck: invalid reads and writes, uses of undefined values, and
# leaks (definite, indirect, possible) fail the run, except what
# tests/valgrind.supp names as the system libraries' own.
#   scripts/valgrind.sh [BUILD]   (default build/, built first)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$build"

out="$(mktemp -d /tmp/quorvet-valgrind.XXXXXX)"
wrapper="$out/memcheck.sh"
cat > "$wrapper" <<WRAPPER
#!/usr/bin/env bash
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \\
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \\
  --num-callers=30 --gen-suppressions=all --suppressions='$here/tests/valgrind.supp' \\
  --log-file="\$QV_MEMCHECK_LOG" '$build/run/quorvet.gpe'
WRAPPER
chmod +x "$wrapper"

# The walks run side by side; each under memcheck takes a few seconds.
pids=()
names=()
for script in "$here"/scripts/walk/*.txt; do
  name="$(basename "$script" .txt)"
  "$build/driver/quorvet-run" --out "$out/$name" --timeout 600 --gpio --fake-joystick --cwd "$build/run" \
    --env "QV_MEMCHECK_LOG=$out/$name/memcheck.log" "$script" "$wrapper" > "$out/$name.runner.txt" 2>&1 &
  pids+=($!)
  names+=("$name")
done

status=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if ! wait "${pids[$i]}"; then
    echo "valgrind: $name did not end cleanly (see $out/$name)" >&2
    status=1
  fi
  log="$out/$name/memcheck.log"
  if ! grep -q 'ERROR SUMMARY: 0 errors' "$log" 2>/dev/null; then
    echo "valgrind: memcheck reports in $name:" >&2
    cat "$log" >&2 || echo "  (no memcheck log)" >&2
    status=1
  fi
done
if [ $status -eq 0 ]; then
  echo "valgrind: ${#names[@]} walks, no memcheck report"
  rm -rf "$out"
else
  echo "valgrind: results kept in $out" >&2
fi
exit $status
