#!/bin/bash
# The clean spread of the stack check's figures: runs the whole check N times
# on each runtime (classic SDL 1.2 and sdl12-compat), one at a time (quiet)
# and JOBS at a time (loaded), and prints, for every check whose measured
# value holds numbers, the least and largest of each number per runtime and
# load. On demand only (it takes minutes and loads the machine on purpose);
# HACKING.md holds its table beside each bound.
#
#   bash scripts/spread.sh [--build DIR] [--runs N] [--jobs J] [--out DIR] [--only SCREENS] [--quiet-only]
#                          [--loaded-only]
#                          [--table-only]   (only the table, from the folders already under --out)
#
# The folders stay under --out (default /tmp/quorvet-spread): OUT/RUNTIME-LOAD-I
# are the checks' output folders and OUT/spread.tsv the table (id, figure
# number, then min and max per column); the table is printed too.
set -u

build=build runs=6 jobs=6 out=/tmp/quorvet-spread only="" loads="quiet loaded" table_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --runs) runs=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --out) out=$2; shift ;;
    --only) only=$2; shift ;;
    --quiet-only) loads=quiet ;;
    --loaded-only) loads=loaded ;;
    --table-only) table_only=1 ;;
    -h|--help) sed -n 2,15p "$0"; exit 0 ;;
    *) echo "spread.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
  shift
done

check=$build/check/quorvet-check
[ -x "$check" ] || { echo "spread.sh: no $check: build first" >&2; exit 2; }
compat=/usr/lib/x86_64-linux-gnu/sdl12-compat
mkdir -p "$out"

# One check of the runtime into OUT/NAME; its status goes to NAME.status.
one() {
  local runtime=$1 name=$2 env=()
  [ "$runtime" = compat ] && env=(LD_LIBRARY_PATH=$compat${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH})
  rm -rf "${out:?}/$name"
  env "${env[@]}" "$check" --out "$out/$name" -q ${only:+--only "$only"} >"$out/$name.log" 2>&1
  echo $? >"$out/$name.status"
}

runtimes="classic"
[ -d "$compat" ] && runtimes="classic compat" || echo "spread.sh: no sdl12-compat in $compat: classic only" >&2
for runtime in $runtimes; do
  for load in $loads; do
    [ "$table_only" = 1 ] && continue
    echo "spread.sh: $runtime, $load: $runs checks" >&2
    if [ "$load" = quiet ]; then
      for i in $(seq 1 "$runs"); do one "$runtime" "$runtime-$load-$i"; done
    else
      pids=()
      for i in $(seq 1 "$runs"); do
        one "$runtime" "$runtime-$load-$i" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[@]}"; pids=(); fi
      done
      [ ${#pids[@]} -gt 0 ] && wait "${pids[@]}"
    fi
  done
done

# The table: each number of each measured value (in order within it), min
# and max per runtime and load; a check that did not pass is counted apart.
python3 - "$out" $runtimes -- $loads <<'EOF'
import csv, glob, os, re, sys
out = sys.argv[1]
args = sys.argv[2:]
runtimes, loads = args[:args.index("--")], args[args.index("--") + 1:]
cols = [f"{r}-{l}" for r in runtimes for l in loads]
figures, failed, names = {}, {}, {}
for col in cols:
    for tsv in sorted(glob.glob(os.path.join(out, col + "-*", "checks.tsv"))):
        with open(tsv, newline="") as f:
            for row in csv.DictReader(f, delimiter="\t"):
                cid = row["id"]
                names.setdefault(cid, row["name"])
                if row["verdict"] not in ("pass", "warn", "skip"):
                    failed.setdefault((cid, col), []).append(row["verdict"])
                for k, n in enumerate(re.findall(r"[-+]?\d+(?:\.\d+)?", row["measured"])):
                    figures.setdefault((cid, k), {}).setdefault(col, []).append(float(n))
lines = ["id\tfigure\t" + "\t".join(cols) + "\tnot passed"]
for (cid, k) in sorted(figures):
    spread = figures[(cid, k)]
    cells = [f"{min(spread[c]):g}..{max(spread[c]):g}" if c in spread else "-" for c in cols]
    bad = ", ".join(f"{c}: {len(v)}" for (i, c), v in failed.items() if i == cid)
    lines.append(f"{cid}\t{k}\t" + "\t".join(cells) + "\t" + bad)
text = "\n".join(lines) + "\n"
open(os.path.join(out, "spread.tsv"), "w").write(text)
print(text, end="")
for col in cols:
    statuses = [open(s).read().strip() for s in glob.glob(os.path.join(out, col + "-*.status"))]
    print(f"# {col}: {len(statuses)} checks, exit statuses {sorted(set(statuses))}", file=sys.stderr)
EOF
