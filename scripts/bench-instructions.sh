#!/bin/bash
# Instructions a card of the window's thread in a consecutive run on the
# paced line, counted by callgrind: the same build gives the same figure run
# after run, where CPU time on a virtual machine moves by 10 to 20%. Two runs,
# of 30 and of 80 cards, and the difference over the 50 cards between them,
# so the start and end of a run drop out. Needs valgrind and a built build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/build/kxbench"
[ -x "$bench" ] || { echo "bench-instructions: build first (bash scripts/build.sh)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "bench-instructions: needs valgrind" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for cards in 30 80; do
    (cd "$out" && QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --separate-threads=yes \
        --callgrind-out-file="$out/run$cards.%p" "$bench" --paced --run-only --cards "$cards" \
        >"$out/run$cards.log" 2>&1) &
done
wait
# The window's thread is the first; the others are the ledger's and Qt's.
window() { grep -h '^summary' "$out"/run"$1".*-01 | awk '{print $2}'; }
others() { cat "$out"/run"$1".*-0[2-9] 2>/dev/null | grep -h '^summary' | awk '{s+=$2} END {print s+0}'; }
echo "window's thread: $(( ($(window 80) - $(window 30)) / 50 )) instructions a card;" \
    "other threads: $(( ($(others 80) - $(others 30)) / 50 ))"
