#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed number of inputs, from
# its seed and regression corpus, as many targets at once as there are cores
# (QEL_FUZZ_JOBS sets another count). A crash fails the run and leaves its
# input under the build folder for a regression case. Each target's last
# lines are printed in the targets' order once all have run.
set -euo pipefail
build="$(cd "${1:?fuzz build folder}" && pwd)"
runs="${QEL_FUZZ_RUNS:-100000}"
jobs="${QEL_FUZZ_JOBS:-$(nproc)}"
root="$(cd "$(dirname "$0")/.." && pwd)"
logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$logs"

# One target: its output goes to its log, its exit status to a file beside it.
run_one() {
    local target="$1" corpus="$root/fuzz/corpus/$1" work="$build/fuzz-work/$1" status=0
    mkdir -p "$work" "$corpus"
    (cd "$work" && "$build/fuzz/"*/"$target" -runs="$runs" -max_total_time=4 -max_len=8192 \
        -print_final_stats=0 "$work" "$corpus") >"$logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$logs/$target.status"
}
export -f run_one
export build runs root logs

grep -v '^$' "$build/fuzz-targets.txt" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}

failed=0
while read -r target; do
    [ -n "$target" ] || continue
    echo "== fuzz $target"
    tail -n 2 "$logs/$target.log"
    status="$(cat "$logs/$target.status" 2>/dev/null || echo missing)"
    if [ "$status" != 0 ]; then
        echo "fuzz $target failed ($status)"
        failed=1
    fi
done < "$build/fuzz-targets.txt"
exit "$failed"
