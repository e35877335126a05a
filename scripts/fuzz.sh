#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, AddressSanitizer, UBSan) into
# build-fuzz/ (or $BUILD_DIR) and runs each for SECONDS_PER_TARGET seconds
# (default 60) on its corpus, fuzz/corpus/<target>/. Inputs that reach new
# code are then merged into that corpus (only those: it stays small); commit
# them. A crash, leak, timeout or failed property leaves its input in
# fuzz/crashes/<target>/ (not committed) and makes the script exit non-zero.
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET]
# Replay one input: build-fuzz/fuzz/<target> fuzz/crashes/<target>/crash-...
set -euo pipefail
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS_PER_TARGET]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-fuzz}

# What the other scripts need, and clang with its libFuzzer runtime.
"$top/scripts/setup.sh" clang libclang-rt-14-dev

targets=(fuzz_hex_codec fuzz_trailing_number fuzz_data_file_reader fuzz_settings_file fuzz_reply_handlers)

# The whole library is instrumented for coverage and the sanitizers; only the
# fuzzers link libFuzzer's main (fuzz/CMakeLists.txt).
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKX_FUZZ=ON -DKX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# Per target: a record must be able to outgrow the reader's 4096-byte limit.
# Settings files and chunk sequences get their full length from the start
# (libFuzzer would otherwise grow it too slowly for a short run to reach
# files of many lines or inputs of many chunks). The card session's target
# gets a dictionary of the device's reply markers. fontconfig's never-freed
# caches are suppressed (fuzz/lsan.supp); any other leak fails the run.
declare -A options=(
    [fuzz_data_file_reader]="-max_len=9000"
    [fuzz_settings_file]="-max_len=1024 -len_control=0"
    [fuzz_reply_handlers]="-max_len=2048 -len_control=0 -dict=$top/fuzz/dict/reply_handlers.dict"
)

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/fuzz/lsan.supp:print_suppressions=0
failed=()
summary=()
for target in "${targets[@]}"; do
    corpus=$top/fuzz/corpus/$target
    fresh=$build/fuzz-new/$target
    crashes=$top/fuzz/crashes/$target
    log=$build/fuzz-logs/$target.log
    mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
    rm -rf "$fresh" && mkdir -p "$fresh"
    echo "fuzz: $target for ${seconds}s"
    # New inputs land in the first folder; the committed corpus is read only.
    # Then only the new inputs that reach code the corpus does not join it.
    # shellcheck disable=SC2086  # options are split on purpose
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" ${options[$target]:-} "$fresh" "$corpus" >"$log" 2>&1 ||
        ! "$build/fuzz/$target" -merge=1 -timeout=10 -artifact_prefix="$crashes/" ${options[$target]:-} \
        "$corpus" "$fresh" >>"$log" 2>&1; then
        failed+=("$target")
        tail -n 40 "$log" >&2
    fi
    # The fuzzing run's own figures come first in the log, the merge's after.
    figures=$(grep -m 1 -E '^#[0-9]+[[:space:]]+DONE' "$log" | tr -s ' \t' ' ' || true)
    runs=$(grep -m 1 -E '^Done [0-9]+ runs' "$log" || true)
    summary+=("$target: ${figures:-no final figures}; ${runs:-did not finish}")
done

# The card session against its device model, far longer than in ctest:
# about 2000 random steps per second asked of each fuzz target above.
model_build=${MODEL_BUILD_DIR:-$top/build-model}
cmake -S "$top" -B "$model_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=ON -DKX_SANITIZE=ON >/dev/null
cmake --build "$model_build" -j"$(nproc)" --target kx_model_tests
echo "fuzz: card model, $((seconds * 2000)) steps"
if ! KX_MODEL_SEEDS=$((seconds * 2)) KX_MODEL_STEPS=$((seconds * 2000)) \
    "$model_build/tests/kx_model_tests" >"$build/fuzz-logs/card_model.log" 2>&1; then
    failed+=("card_model")
    tail -n 60 "$build/fuzz-logs/card_model.log" >&2
fi
summary+=("card model: $(grep -m 1 -E '^\[ +(OK|FAILED) +\]' "$build/fuzz-logs/card_model.log" || echo 'did not finish')")

# The main window under the same device model, on a pty: many more seeds
# and steps than in ctest, at about 130 steps a second on a busy machine.
# A plain build: the sanitizers would slow every window step (the suite runs
# the window model under them once, in scripts/test.sh).
window_build=${WINDOW_BUILD_DIR:-$top/build-window}
cmake -S "$top" -B "$window_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=ON >/dev/null
cmake --build "$window_build" -j"$(nproc)" --target kx_tests
window_seeds=$(( seconds / 8 > 1 ? seconds / 8 : 1 ))
echo "fuzz: window model, $window_seeds seeds of 1000 steps"
if ! KX_WINDOW_MODEL_SEEDS=$window_seeds KX_WINDOW_MODEL_STEPS=1000 \
    "$window_build/tests/kx_tests" --gtest_filter='WindowModel.*' >"$build/fuzz-logs/window_model.log" 2>&1; then
    failed+=("window_model")
    tail -n 80 "$build/fuzz-logs/window_model.log" >&2
fi
summary+=("window model: $(grep -m 1 -E '^\[ +(OK|FAILED) +\]' "$build/fuzz-logs/window_model.log" || echo 'did not finish')")

echo "fuzz: final figures (logs in $build/fuzz-logs)"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: FAILED: ${failed[*]} (inputs in $top/fuzz/crashes/)" >&2
    exit 1
fi
echo "fuzz: no crash, leak or timeout"
