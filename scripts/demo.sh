#!/usr/bin/env bash
# The demonstration scan. Installs what the build needs (when something is
# missing; as root or with passwordless sudo), builds a release tree of its own
# (build-demo/, no sanitizers, no tests) and runs tools/demo's kr-demo in it:
# a fresh sandbox root below the results folder, the simulated scanner with a
# duplex stack of rendered pages, the real manager with its plug-in and OCR
# processes, and a stand-in for the partner's application that unpacks the
# notes it is handed. A second run reuses the build and installs nothing.
set -euo pipefail

usage() {
  cat >&2 <<'EOF'
usage: bash scripts/demo.sh [--unplug] [--visible] [--out DIR]
  --unplug   pull the simulated scanner out in the middle of the stack: the
             manager reports it, the demonstration answers "Finish" and the
             pages scanned so far are delivered
  --visible  show the manager's windows on this display (default: off screen);
             with --unplug its error dialog stays on screen for 3 s before
             the demonstration answers it
  --out DIR  the results folder (default: demo-output in the project folder);
             its root, Scans, Notes, stack and logs folders are made afresh
EOF
}

started="$(date +%s.%N)"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$top/demo-output"
demo_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --unplug | --visible) demo_args+=("$1") ;;
    --out)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage; exit 2; fi
      out="$2"
      shift
      ;;
    -h | --help) usage; exit 0 ;;
    *)
      echo "demo: unknown option: $1" >&2
      usage
      exit 2
      ;;
  esac
  shift
done
build="${KR_DEMO_BUILD_DIR:-$top/build-demo}"

say() { printf '[%6.1f s] %-9s %s\n' "$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')" "$1" "$2"; }

# 1. Packages: only what is missing, and only with the rights to install it.
missing="$(bash "$top/scripts/install-deps.sh" --missing)" || {
  echo "demo: cannot tell which packages are missing (scripts/install-deps.sh --missing failed)" >&2
  exit 1
}
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ] && ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
    echo "demo: these Debian packages are missing: $missing" >&2
    echo "demo: run this as root or with passwordless sudo to install them, or install them first" >&2
    exit 1
  fi
  say install "installing $missing"
  bash "$top/scripts/install-deps.sh" --log "$build/install-deps.log"
else
  say install "every package the build needs is present"
fi

# 2. The release tree (an unchanged tree builds in seconds).
KR_STARTED="$started" bash "$top/scripts/release-build.sh" demo "$build" "$build/demo-build.log"

# 3. The scan.
say start "kr-demo, results in $out"
exec "$build/bin/kr-demo" --out "$out" --started "$started" "${demo_args[@]}"
