#!/usr/bin/env bash
# Builds a release tree (no sanitizers, tests or benchmarks) in the foreground,
# so that Ctrl-C stops the compilers too, for scripts/demo.sh and
# scripts/install.sh:
#
#   bash scripts/release-build.sh NAME BUILD_DIR LOG [cmake configure arguments...]
#
# The build's output goes to LOG; every tenth of the way a progress line is
# printed, its time counted from KR_STARTED (seconds since the epoch, as
# `date +%s.%N` gives them; default: now). On failure: the log's tail, a line
# "NAME: the build failed (whole log: LOG)" and exit 1. An unchanged tree
# builds in seconds.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: bash scripts/release-build.sh NAME BUILD_DIR LOG [cmake arguments...]" >&2
  exit 64
fi
name="$1" build="$2" log="$3"
shift 3
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started="${KR_STARTED:-$(date +%s.%N)}"

say() { printf '[%6.1f s] %-9s %s\n' "$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')" "$1" "$2"; }

progress() {
  local line pct shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case "$line" in
      "["*"%]"*)
        pct="${line#[}"
        pct="${pct%%%]*}"
        pct="${pct// /}"
        if [[ "$pct" =~ ^[0-9]+$ ]] && [ $((pct / 10)) -gt $((shown / 10)) ]; then
          say build "$pct %"
          shown="$pct"
        fi
        ;;
    esac
  done
}

mkdir -p "$build"
say build "release tree in $build (log: $log)"
: >"$log"
status=0
KR_BUILD_DIR="$build" bash "$top/scripts/build.sh" -DKR_SANITIZE=OFF -DKR_BUILD_TESTS=OFF -DKR_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Release "$@" 2>&1 | progress || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "$name: the build failed (whole log: $log)" >&2
  exit 1
fi
say build "done"
