#!/usr/bin/env bash
# Sets up, builds and runs every test headless, builds the Debian package and
# holds it to lintian, then builds the suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it once more.
#   KX_QUICK=1   leave out the soak run
#   KX_NO_PACKAGE=1   leave out the package build
#   KX_NO_SANITIZE=1   leave out the sanitizer build
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/format-check.sh"
export QT_QPA_PLATFORM=offscreen
label_args=()
[ "${KX_QUICK:-0}" = 1 ] && label_args=(-LE soak)

BUILD_DIR=$build "$top/scripts/build.sh" -DKX_BUILD_TESTS=ON -DKX_SANITIZE=OFF
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "${label_args[@]}")

if [ "${KX_NO_PACKAGE:-0}" != 1 ]; then
    echo "test: the Debian package under lintian"
    BUILD_DIR=$build-package "$top/scripts/package-check.sh"
fi

if [ "${KX_NO_SANITIZE:-0}" != 1 ]; then
    echo "test: the same suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    BUILD_DIR=$build-sanitize BUILD_TYPE=Debug "$top/scripts/build.sh" -DKX_BUILD_TESTS=ON -DKX_SANITIZE=ON
    # fontconfig keeps its caches for the life of the process; everything
    # else must be freed.
    export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp"
    # The kill test judges cards, not memory, and runs the program as a
    # process of its own: under the sanitizers it is several times slower and
    # its start-up checks race the harness, so it runs in the plain build only.
    (cd "$build-sanitize" && ctest --output-on-failure -j"$(nproc)" "${label_args[@]}" -E '^KillSoak\.')
fi
