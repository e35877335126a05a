#!/usr/bin/env bash
# Builds the Debian package as the README's install lines do (Release, no
# tests) into build-package/ (or $BUILD_DIR), building only what the package
# holds, and holds it to lintian: any error or warning fails. Uses ccache
# when it is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-package}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# cpack installs without building everything first: the packaged target
# brings its manual page and changelog with it.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kx518-card-utility >/dev/null
rm -f "$build"/*.deb
log=$(cd "$build" && cpack -G DEB 2>&1) || { echo "$log" >&2; exit 1; }
debs=("$build"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-check: no package built" >&2; exit 1; }

# lintian warns that it runs as root (CI does); its findings go to stdout.
status=0
report=$(lintian --display-info --fail-on error,warning "${debs[0]}" 2>/dev/null) || status=$?
[ -n "$report" ] && echo "$report"
if [ $status -ne 0 ] || grep -q '^[EW]:' <<<"$report"; then
    echo "package-check: lintian finds errors or warnings in ${debs[0]}" >&2
    exit 1
fi
echo "package-check: ${debs[0]} passes lintian"
