#!/usr/bin/env bash
# Configures and builds quorvet into build/ (or into $1 with extra CMake arguments after it).
#   build.sh [BUILD [--target NAME]... [CMAKE ARGUMENTS...]]   --target builds only NAME (and what it needs)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
cmake_args=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift
      ;;
    *) cmake_args+=("$1") ;;
  esac
  shift
done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
cmake --build "$build" -j "$(nproc)" ${targets[@]+"${targets[@]}"}
