#!/usr/bin/env bash
# Fails when a source file drifts from the project's .clang-format; with
# --fix, formats them instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(find app device operations settings tests tools fuzz \
    -type f \( -name '*.cpp' -o -name '*.h' \) -not -path 'fuzz/corpus/*' | sort)
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format: files above drift from .clang-format; run scripts/format-check.sh --fix" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format lays them out"
