#!/usr/bin/env bash
# Sets up, builds and runs the program. With no device configured, it starts
# the simulated KX-518 (swiping a card two seconds after each command) and
# points COM1 at it through the settings file beside the executable.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
BUILD_DIR=$build "$top/scripts/build.sh" -DKX_BUILD_TESTS=OFF

ini=$build/DuvivOzu.ini
marker='; simulated KX-518, added by scripts/run.sh'
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    # Take out the mapping to the simulator, which ends with this script.
    [ -f "$ini" ] && grep -qF "$marker" "$ini" && sed -i "/^\[Ports\]\r\?$/,\$d" "$ini"
    return 0
}
trap cleanup EXIT
cleanup  # a mapping left by an earlier run that was killed

# A settings file that maps ports to devices is the operator's own: use it.
if ! grep -qi '^\[Ports\]' "$ini" 2>/dev/null; then
    link=${XDG_RUNTIME_DIR:-/tmp}/kx518-sim-$$
    # The simulator reads control lines on stdin and ends when it closes,
    # that is, when this script ends.
    coproc SIM { exec "$build/kx518sim" --link "$link" --auto-swipe 2000 \
        --journal "$build/simulated-cards.txt" >/dev/null; }
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    [ -f "$ini" ] || printf '[Settings]\r\ncomname=COM1\r\n' >"$ini"
    printf '[Ports]\r\n%s\r\nCOM1=%s\r\n' "$marker" "$link" >>"$ini"
    echo "run: simulated KX-518 on $link as COM1; cards it writes are listed in $build/simulated-cards.txt"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # No desktop: show the window on a virtual screen (for screenshots).
    Xvfb :99 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:99
    echo "run: no display found; running on virtual screen $DISPLAY"
fi
"$build/Project1"
