#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $KR_BUILD_DIR).
# Extra arguments go to the CMake configure step, e.g. -DKR_SANITIZE=OFF for benchmarks.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KR_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" --parallel "$(nproc)"
