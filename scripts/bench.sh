#!/usr/bin/env bash
# Measures quorvet against its floors, on classic SDL 1.2 and on sdl12-compat, side by side in one run:
# instructions per menu frame and from exec to the first flip (callgrind), wall time to the first flip,
# the heap after N runs of each screen against after one, input latency in flips, and the headless walk
# against the waits its screens cannot avoid. Prints a table, checks the goals, writes a JSON file.
#   --short            a quick form for CI: fewer frames and runs; fails only on a figure far off
#   --out FILE.json    where the figures go (default: build/bench/bench.json)
#   --compare OLD.json print the changes against an earlier run's file
#   --runtime NAME     classic, compat or both (the default)
#   --keep             keep the working folder (callgrind files, run folders) and say where it is
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

short=0
keep=0
out=""
old=""
runtimes=(classic compat)
while [ $# -gt 0 ]; do
  case "$1" in
    --out | --compare | --runtime)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value (see --help)" >&2; exit 2; } ;;
  esac
  case "$1" in
    --short) short=1 ;;
    --out) out="$2"; shift ;;
    --compare) old="$2"; shift ;;
    --runtime)
      case "$2" in both) runtimes=(classic compat) ;; classic | compat) runtimes=("$2") ;;
        *) echo "bench.sh: --runtime takes classic, compat or both" >&2; exit 2 ;; esac
      shift ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
build="$here/build"
bench="$build/bench"
run_dir="$build/run"
out="${out:-$bench/bench.json}"
multiarch="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
compat_dir="/usr/lib/$multiarch/sdl12-compat"
work="$(mktemp -d /tmp/quorvet-bench.XXXXXX)"
if [ $keep = 1 ]; then echo "bench: working folder $work" >&2; else trap 'rm -rf "$work"' EXIT; fi

# Sizes of the two forms.
if [ $short = 1 ]; then
  frames=200 warm=30 startups=1 launches=7 probes=6 runs=10 timer_runs=3
else
  frames=2000 warm=30 startups=3 launches=21 probes=40 runs=200 timer_runs=8
fi

# Goals and, for --short, the limits far beyond them that fail a run.
frame_goal=1.02 frame_limit=1.10
startup_goal=1.05 startup_limit=1.20
page=$(getconf PAGESIZE)
growth_limit=$((16 * page))
latency_goal=1 latency_limit=2

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export LC_ALL=C

# One figure a line, "name value", in the order measured; the table and the JSON file come from it.
figures="$work/figures.txt"
: > "$figures"
put() { echo "$1 $2" >> "$figures"; }
get() { awk -v k="$1" '$1 == k { print $2 }' "$figures"; }

# Runs a command on the runtime given first (its library folder first on the path).
on() {
  local rt="$1"
  shift
  if [ "$rt" = compat ]; then
    LD_LIBRARY_PATH="$compat_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
  else
    "$@"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The instructions callgrind collected in one run of PROGRAM (all threads), stopped by the preload.
#   callgrind RUNTIME PROGRAM TAG COLLECT-AT-START [ENV=VALUE]...
callgrind() {
  local rt="$1" program="$2" tag="$3" at_start="$4"
  shift 4
  (cd "$run_dir" && on "$rt" env QV_BENCH_OUT="$work/$tag.txt" LD_PRELOAD="$bench/libquorvet-bench.so" "$@" \
    valgrind --tool=callgrind --collect-atstart="$at_start" --callgrind-out-file="$work/$tag.cg" \
    --log-file="$work/$tag.log" "$program" > /dev/null 2>&1) || true
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/$tag.log" | tail -n 1
}

program="$run_dir/quorvet.gpe"
floor="$bench/quorvet-floor"
lean="$bench/quorvet-floor-lean"

# The same-linked floor is a floor only while the loader maps what it maps for the program.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '; }
if [ "$(needed "$program")" != "$(needed "$floor")" ]; then
  echo "bench: warning: the program and its floor are linked against different libraries:" >&2
  echo "  program: $(needed "$program")" >&2
  echo "  floor:   $(needed "$floor")" >&2
fi

measure_frames() {
  local rt="$1" p f
  for who in program floor; do
    [ $who = program ] && p="$program" || p="$floor"
    callgrind "$rt" "$p" "$rt-frame-$who" no QV_BENCH_COLLECT="$warm:$((warm + frames))" \
      QV_BENCH_EXIT_AT=$((warm + frames)) > "$work/$rt-frame-$who.n" &
  done
  wait
  for who in program floor; do
    f="$(cat "$work/$rt-frame-$who.n")"
    grep -q "^collected_frames=$frames$" "$work/$rt-frame-$who.txt" 2> /dev/null || f=""
    put "$rt.frame.$who" "$(awk -v n="${f:-0}" -v k=$frames 'BEGIN { if (n > 0) printf "%.0f", n / k; else print "nan" }')"
  done
}

measure_startup() {
  local rt="$1" i p
  for i in $(seq "$startups"); do
    for who in program floor lean; do
      case $who in program) p="$program" ;; floor) p="$floor" ;; lean) p="$lean" ;; esac
      callgrind "$rt" "$p" "$rt-start-$who-$i" yes QV_BENCH_EXIT_AT=1 > "$work/$rt-start-$who-$i.n" &
    done
  done
  wait
  for who in program floor lean; do
    put "$rt.startup.$who" "$(cat "$work/$rt-start-$who"-*.n | grep . | median)"
  done
  # Wall time, the three programs taking turns so that a busy spell spreads over all of them.
  for i in $(seq "$launches"); do
    for who in program floor lean; do
      case $who in program) p="$program" ;; floor) p="$floor" ;; lean) p="$lean" ;; esac
      (cd "$run_dir" && on "$rt" env QV_BENCH_OUT="$work/$rt-wall-$who.txt" QV_BENCH_EXIT_AT=1 \
        LD_PRELOAD="$bench/libquorvet-bench.so" "$bench/quorvet-bench-launch" "$p" > /dev/null 2>&1) || true
    done
  done
  for who in program floor lean; do
    put "$rt.startup_ms.$who" "$(sed -n 's/^first_flip_ns=//p' "$work/$rt-wall-$who.txt" | awk '{ printf "%.2f\n", $1 / 1e6 }' | median)"
  done
}

measure_latency() {
  local rt="$1"
  (cd "$run_dir" && on "$rt" env QV_BENCH_OUT="$work/$rt-latency.txt" QV_BENCH_PROBES=$probes \
    LD_PRELOAD="$bench/libquorvet-bench.so" timeout 60 "$program" > /dev/null 2>&1) || true
  local seen
  seen="$(sed -n 's/^latency_flips=//p' "$work/$rt-latency.txt" 2> /dev/null)"
  if [ "$(echo "$seen" | grep -c .)" -ne "$probes" ] || echo "$seen" | grep -q never; then
    put "$rt.latency.program" nan
  else
    put "$rt.latency.program" "$(echo "$seen" | sort -g | tail -n 1)"
  fi
  put "$rt.latency.floor" 1  # the soonest a key can show: the next flip
}

# Screens by their menu entry: name, entry, the steps of one run, the runs (0: the timer's count).
# A run's steps arrive one a flip: each screen gets a step for every flip it makes before it waits
# (an ignored button release), then the one that ends it.
screens=(
  "font 1 key:s|key:space"
  "image 2 key:s|key:space"
  "input 3 key:s|btn:8"
  "wav 4 key:s|btnup:1|key:a"
  "ogg 5 key:s|btn:8"
  "mp3 6 key:s|btn:8"
  "mod 7 key:s|key:a"
  "timer 8 key:s|btnup:1|key:a"
  "controls 9 key:s|key:escape"
)

measure_memory() {
  local rt="$1" line name entry steps n i
  for line in "${screens[@]}"; do
    read -r name entry steps <<< "$line"
    n=$runs
    [ "$name" = timer ] && n=$timer_runs
    {
      for ((i = 1; i < entry; i++)); do echo "key:down"; done
      for ((i = 0; i < n; i++)); do echo "$steps" | tr '|' '\n'; done
      echo "key:escape"
    } > "$work/$rt-mem-$name.script"
    echo "$n" > "$work/$rt-mem-$name.runs"
    on "$rt" env QV_BENCH_OUT="$work/$rt-mem-$name.txt" LD_PRELOAD="$bench/libquorvet-bench.so" \
      "$build/driver/quorvet-run" --out "$work/$rt-mem-$name" --timeout 900 --gpio --fake-joystick \
      "$work/$rt-mem-$name.script" "$program" > /dev/null 2>&1 &
  done
  wait
  for line in "${screens[@]}"; do
    read -r name entry steps <<< "$line"
    n="$(cat "$work/$rt-mem-$name.runs")"
    awk -v n="$n" -v rt="$rt" -v name="$name" '
      /^ended / { for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
                  heap[f["run"]] = f["heap"]; rss[f["run"]] = f["rss"]; last = f["run"] }
      END {
        if (last != n || n < 2) { printf "%s.memory.%s.heap_1 nan\n%s.memory.%s.heap_n nan\n", rt, name, rt, name; exit }
        printf "%s.memory.%s.runs %d\n", rt, name, n
        printf "%s.memory.%s.heap_1 %d\n%s.memory.%s.heap_n %d\n", rt, name, heap[1], rt, name, heap[n]
        printf "%s.memory.%s.heap_growth %.0f\n", rt, name, (heap[n] - heap[1]) / (n - 1)
        printf "%s.memory.%s.rss_growth %.0f\n", rt, name, (rss[n] - rss[1]) / (n - 1)
      }' "$work/$rt-mem-$name.txt" 2> /dev/null >> "$figures" || put "$rt.memory.$name.heap_n" nan
    ran_clean "$work/$rt-mem-$name" ||
      echo "$name: $(grep -v '^maxrss' "$work/$rt-mem-$name/result.txt" 2> /dev/null | tr '\n' ' ')" >> "$work/$rt-mem.failed"
  done
}

# What a walk script must wait whatever the program does: its own waits, plus the screens' fixed
# times (the timer counts 5 s; the controls screen holds the backlight off 3 s and flashes the LED
# three times, 0.5 s on and 0.5 s off; the sound effect plays to its end).
#   own_wait_ms SCRIPT [SCREEN-NAME]
own_wait_ms() {
  local script="$1" ms
  ms="$(grep -o 'wait:[0-9]*' "$script" | awk -F: '{ s += $2 } END { print s + 0 }')"
  case "${2:-$(basename "$script")}" in
    *timer*) ms=$((ms + 5000)) ;;
    *controls*) ms=$((ms + 3000 + 3 * 2 * 500)) ;;
    *wav*) ms=$((ms + $(sound_ms))) ;;
  esac
  echo "$ms"
}

sound_ms() {
  local wav="$run_dir/quorvet/sound.wav" rate bytes
  rate="$(od -An -tu4 -j28 -N4 "$wav" | tr -d ' ')"
  bytes="$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')"
  echo $((bytes * 1000 / rate))
}

now_ms() { date +%s%3N; }

# Whether a run of the driver ended as the program's own exit with status 0.
ran_clean() { grep -qx 'exit=0' "$1/result.txt" 2> /dev/null; }

measure_walk() {
  local rt="$1" script name start end sum=0 longest=0 ms failed=""
  # The walk, one script after the other.
  start=$(now_ms)
  for script in "$here"/scripts/walk/*.txt; do
    name="$(basename "$script" .txt)"
    on "$rt" "$build/driver/quorvet-run" --out "$work/$rt-walk/$name" --timeout 120 --gpio --fake-joystick \
      "$script" "$program" > /dev/null 2>&1 || true
  done
  end=$(now_ms)
  for script in "$here"/scripts/walk/*.txt; do
    name="$(basename "$script" .txt)"
    ran_clean "$work/$rt-walk/$name" || failed="$failed $name"
    ms=$(own_wait_ms "$script")
    sum=$((sum + ms))
    [ "$ms" -gt "$longest" ] && longest=$ms
  done
  # The same scripts all at once: as long as the longest at best.
  local pstart pend
  pstart=$(now_ms)
  for script in "$here"/scripts/walk/*.txt; do
    name="$(basename "$script" .txt)"
    on "$rt" "$build/driver/quorvet-run" --out "$work/$rt-pwalk/$name" --timeout 120 --gpio --fake-joystick \
      "$script" "$program" > /dev/null 2>&1 &
  done
  wait || true
  pend=$(now_ms)
  for script in "$here"/scripts/walk/*.txt; do
    name="$(basename "$script" .txt)"
    ran_clean "$work/$rt-pwalk/$name" || failed="$failed $name(at once)"
  done
  put "$rt.walk.program" "$(awk -v ms=$((end - start)) 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.walk_parallel.program" "$(awk -v ms=$((pend - pstart)) 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.walk.floor" "$(awk -v ms=$sum 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.walk_parallel.floor" "$(awk -v ms=$longest 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.walk.failed" "$(echo $failed | wc -w)"
  echo "${failed# }" > "$work/$rt-walk.failed"
}

# The stack check runs its screens side by side: the whole check against the sum of its screens'
# own waits and against the longest of them.
checker="$build/check/quorvet-check"
measure_check() {
  local rt="$1" start end script name ms sum=0 longest=0
  start=$(now_ms)
  on "$rt" "$checker" --out "$work/$rt-check" > "$work/$rt-check.log" 2>&1 || true
  end=$(now_ms)
  for script in "$work/$rt-check"/runs/*.script.txt; do
    [ -e "$script" ] || continue
    name="$(basename "$script" .script.txt)"
    ms=$(own_wait_ms "$script" "$name")
    sum=$((sum + ms))
    [ "$ms" -gt "$longest" ] && longest=$ms
  done
  if [ -s "$work/$rt-check/timing.txt" ]; then
    put "$rt.check.program" "$(awk -v ms=$((end - start)) 'BEGIN { printf "%.2f", ms / 1000 }')"
  else
    put "$rt.check.program" nan
  fi
  put "$rt.check.sum" "$(awk -v ms=$sum 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.check.longest" "$(awk -v ms=$longest 'BEGIN { printf "%.2f", ms / 1000 }')"
  put "$rt.check.longest_run" "$(awk -F= '$1 == "longest_ms" { printf "%.1f", $2 / 1000 }' "$work/$rt-check/timing.txt" \
    2> /dev/null)"
  sed -n 's/^\([0-9]* passed, [0-9]* failed, [0-9]* skipped, [0-9]* errors\) in .*/check: \1/p' "$work/$rt-check.log" > "$work/$rt-check.verdict"
}

for rt in "${runtimes[@]}"; do
  if [ "$rt" = compat ] && [ ! -e "$compat_dir/libSDL-1.2.so.0" ]; then
    echo "bench.sh: no sdl12-compat in $compat_dir" >&2
    exit 1
  fi
  echo "bench: $rt: menu frames" >&2
  measure_frames "$rt"
  echo "bench: $rt: start-up" >&2
  measure_startup "$rt"
  echo "bench: $rt: input latency" >&2
  measure_latency "$rt"
  echo "bench: $rt: memory over runs of each screen" >&2
  measure_memory "$rt"
  echo "bench: $rt: headless walk" >&2
  measure_walk "$rt"
  if [ -x "$checker" ]; then
    echo "bench: $rt: stack check" >&2
    measure_check "$rt"
  fi
done

# The table, the goals and the JSON file.
cpu="$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
cores="$(nproc)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || b == 0) print "nan"; else printf "%.4f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "nan" && a <= b) }'; }
row() { printf '%-34s %14s %14s %9s  %s\n' "$@"; }
# Prints whether VALUE meets GOAL; in the short form a value beyond LIMIT fails the run. The verdicts
# go to files, since this runs inside command substitutions.
#   goal TEXT VALUE GOAL LIMIT [missing-is-no-failure]
goal() {
  local verdict
  if [ "$2" = nan ] || [ -z "$2" ]; then
    verdict="NO FIGURE ($1)"
    touch "$work/missed"
    if [ $short = 1 ] && [ -z "${5:-}" ]; then verdict="$verdict, FAILS"; touch "$work/failed"; fi
  elif le "$2" "$3"; then
    verdict="met ($1)"
  else
    verdict="NOT MET ($1)"
    touch "$work/missed"
    if [ $short = 1 ] && ! le "$2" "$4"; then verdict="$verdict, FAILS (limit $4)"; touch "$work/failed"; fi
  fi
  echo "$verdict"
}
{
  echo "quorvet bench ($( [ $short = 1 ] && echo short || echo full )) on $cpu, $cores cores"
  for rt in "${runtimes[@]}"; do
    echo
    echo "== $rt ($( [ "$rt" = compat ] && echo "sdl12-compat, $compat_dir" || echo "SDL 1.2.15"))"
    row "figure" "program" "floor" "ratio" "goal"
    p=$(get "$rt.frame.program") f=$(get "$rt.frame.floor") r=$(ratio "$p" "$f")
    put "$rt.frame.ratio" "$r"
    row "menu frame, instructions" "$p" "$f" "$r" "$(goal "<= $frame_goal" "$r" $frame_goal $frame_limit)"
    p=$(get "$rt.startup.program") f=$(get "$rt.startup.floor") r=$(ratio "$p" "$f")
    put "$rt.startup.ratio" "$r"
    row "start-up, instructions" "$p" "$f" "$r" "$(goal "<= $startup_goal x same-linked floor" "$r" $startup_goal $startup_limit)"
    l=$(get "$rt.startup.lean") r=$(ratio "$p" "$l")
    put "$rt.startup.lean_ratio" "$r"
    row "  against the lean floor" "$p" "$l" "$r" "(SDL_image, SDL_gfx not linked)"
    p=$(get "$rt.startup_ms.program") f=$(get "$rt.startup_ms.floor") r=$(ratio "$p" "$f")
    put "$rt.startup_ms.ratio" "$r"
    row "start-up, ms (median of $launches)" "$p" "$f" "$r" ""
    l=$(get "$rt.startup_ms.lean")
    row "  against the lean floor" "$p" "$l" "$(ratio "$p" "$l")" ""
    p=$(get "$rt.latency.program") f=$(get "$rt.latency.floor")
    row "input latency, flips (worst of $probes)" "$p" "$f" "$(ratio "$p" "$f")" "$(goal "$latency_goal flip" "$p" $latency_goal $latency_limit)"
    for line in "${screens[@]}"; do
      read -r name _ _ <<< "$line"
      p=$(get "$rt.memory.$name.heap_n") f=$(get "$rt.memory.$name.heap_1") g=$(get "$rt.memory.$name.heap_growth")
      n=$(get "$rt.memory.$name.runs")
      row "heap after ${n:-N} $name runs / 1, B" "$p" "$f" "$(ratio "$p" "$f")" \
        "$(goal "growth ${g:-nan} B/run <= $page" "${g:-nan}" "$page" "$growth_limit" run-failed), rss $(get "$rt.memory.$name.rss_growth") B/run"
    done
    if [ -s "$work/$rt-mem.failed" ]; then
      echo "  memory runs that did not end cleanly:"
      sed 's/^/    /' "$work/$rt-mem.failed"
    fi
    p=$(get "$rt.walk.program") f=$(get "$rt.walk.floor") r=$(ratio "$p" "$f")
    put "$rt.walk.ratio" "$r"
    row "walk, s / its screens' own waits" "$p" "$f" "$r" ""
    p=$(get "$rt.walk_parallel.program") f=$(get "$rt.walk_parallel.floor") r=$(ratio "$p" "$f")
    put "$rt.walk_parallel.ratio" "$r"
    row "walk all at once, s / longest" "$p" "$f" "$r" ""
    if [ -x "$checker" ]; then
      p=$(get "$rt.check.program") f=$(get "$rt.check.sum") r=$(ratio "$p" "$f")
      put "$rt.check.sum_ratio" "$r"
      row "stack check, s / its screens' waits" "$p" "$f" "$r" "$(cat "$work/$rt-check.verdict" 2> /dev/null)"
      f=$(get "$rt.check.longest") r=$(ratio "$p" "$f")
      put "$rt.check.longest_ratio" "$r"
      row "  against its longest screen's" "$p" "$f" "$r" "(its longest run took $(get "$rt.check.longest_run") s)"
    fi
    if [ -s "$work/$rt-walk.failed" ] && [ "$(cat "$work/$rt-walk.failed")" != "" ]; then
      echo "  walk scripts that did not end cleanly: $(cat "$work/$rt-walk.failed")"
    fi
  done
  if [ ${#runtimes[@]} = 2 ]; then
    echo
    echo "sdl12-compat against classic: frame floor $(ratio "$(get compat.frame.floor)" "$(get classic.frame.floor)") x," \
      "start-up floor $(ratio "$(get compat.startup.floor)" "$(get classic.startup.floor)") x"
  fi
} | tee "$work/table.txt"

# A flat JSON object: one figure a line, so a later run (and awk) can read it back.
mkdir -p "$(dirname "$out")"
{
  echo "{"
  printf '  "machine": "%s, %s cores",\n' "$cpu" "$cores"
  printf '  "form": "%s",\n' "$( [ $short = 1 ] && echo short || echo full )"
  printf '  "date": "%s",\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
  awk '{ v = ($2 == "nan") ? "null" : $2; line[NR] = sprintf("  \"%s\": %s", $1, v) }
       END { for (i = 1; i <= NR; i++) print line[i] (i < NR ? "," : "") }' "$figures"
  echo "}"
} > "$out"
echo
echo "figures written to $out"

if [ -n "$old" ]; then
  echo
  echo "changes against $old:"
  if ! grep -q "\"form\": \"$( [ $short = 1 ] && echo short || echo full )\"" "$old"; then
    echo "  (the two runs are of different forms: counts of frames and runs, and so the memory figures, differ by design)"
  fi
  # Both files hold one "key": value a line.
  awk '
    function load(file, into,   line, k, v) {
      while ((getline line < file) > 0) {
        if (line !~ /^  "[^"]*": ([-0-9.e+]+|null),?$/) continue
        k = line; sub(/^  "/, "", k); sub(/".*/, "", k)
        v = line; sub(/^[^:]*: /, "", v); sub(/,$/, "", v)
        into[k] = v
      }
    }
    BEGIN {
      load(ARGV[1], a); load(ARGV[2], b); changed = 0
      for (k in b) {
        if (!(k in a)) { printf "  %-40s %14s (new)\n", k, b[k]; changed = 1; continue }
        if (a[k] == b[k]) continue
        d = (a[k] != 0 && a[k] != "null" && b[k] != "null") ? sprintf("%+.2f%%", (b[k] - a[k]) * 100 / a[k]) : "";
        printf "  %-40s %14s -> %-14s %s\n", k, a[k], b[k], d; changed = 1
      }
      for (k in a) if (!(k in b)) { printf "  %-40s %14s (gone)\n", k, a[k]; changed = 1 }
      if (!changed) print "  none"
      exit
    }' "$old" "$out" | sort
fi

if [ -e "$work/failed" ]; then
  echo "bench: a figure is far off its floor (see FAILS above)" >&2
  exit 1
fi
if [ -e "$work/missed" ]; then echo "bench: some goals not met (see NOT MET above)" >&2; fi
exit 0
