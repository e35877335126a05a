#!/usr/bin/env bash
# Sets up, builds and runs every test headless. KX_QUICK=1 skips the soak run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
BUILD_DIR=$build "$top/scripts/build.sh" -DKX_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
label_args=()
[ "${KX_QUICK:-0}" = 1 ] && label_args=(-LE soak)
cd "$build"
ctest --output-on-failure -j"$(nproc)" "${label_args[@]}"
