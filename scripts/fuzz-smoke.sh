#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed number of inputs, from
# its seed and regression corpus. A crash fails the run and leaves its input
# under the build folder for a regression case.
set -euo pipefail
build="$(cd "${1:?fuzz build folder}" && pwd)"
runs="${QEL_FUZZ_RUNS:-100000}"
root="$(cd "$(dirname "$0")/.." && pwd)"
while read -r target; do
    [ -n "$target" ] || continue
    corpus="$root/fuzz/corpus/$target"
    work="$build/fuzz-work/$target"
    mkdir -p "$work" "$corpus"
    echo "== fuzz $target"
    (cd "$work" && "$build/fuzz/"*/"$target" -runs="$runs" -max_total_time=4 -max_len=8192 \
        -print_final_stats=0 "$work" "$corpus" 2>&1 | tail -n 2)
done < "$build/fuzz-targets.txt"
