#!/usr/bin/env bash
# Sets the machine up, checks the module includes and the source grouping's
# rules, configures the three builds, then: the normal build and qmllint; the
# normal suite with the fuzz build beside it; the call load test alone; the
# fuzz smoke runs; the sanitizer build and suite in two waves. The last lines
# are the run's whole time and the compiler cache's hit rate, then CTest's
# summary of the load test and of the normal suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="$(nproc)"
memory_kb=$(awk '/MemTotal/ {print $2}' /proc/meminfo)
# Compilations and links are bounded by the memory, so the kernel never
# kills a linker: a link of the normal build takes under a gigabyte, one of
# the sanitizer build up to four, and a sanitizer compilation under one and
# a half (fifteen of them with their links took some seventeen gigabytes).
bounded() {
    local count=$(( memory_kb / $1 ))
    [ "$count" -ge 1 ] || count=1
    [ "$count" -le "$jobs" ] || count="$jobs"
    echo "$count"
}
links=$(bounded 1500000)
heavy_links=$(bounded 7500000)
heavy_jobs=$(bounded 1500000)
# The fuzz build runs beside the normal suite, at a lower priority, on every
# core the suite leaves waiting: its compilations take at most two thirds of
# the memory, its links (sanitized) are bounded like the sanitizer build's.
fuzz_jobs=$(bounded 2250000)
fuzz_links=$(bounded 11250000)

# Each stage says how long it took.
started=$(date +%s)
stage_start=$started
stage() {
    local now
    now=$(date +%s)
    echo "== $1 ($(( now - stage_start )) s, $(( now - started )) s in all, $(df -Pk . | awk 'NR == 2 {printf "%.1f", $4 / 1048576}') GB free)"
    stage_start=$now
}

bash scripts/setup.sh

echo "== module includes"
python3 scripts/check-modules.py
echo "== source grouping"
PYTHONDONTWRITEBYTECODE=1 python3 -m unittest discover -s cmake -p 'test_*.py'

echo "== run command as a fresh user"
bash scripts/fresh-user-test.sh

# Compilations are cached outside the clone, so a fresh clone of a tree built
# before compiles only what changed.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${QEL_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qel/ccache}"
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=15G
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # The hit rate printed at the end is this run's.
    ccache -z >/dev/null
fi

# Every program links through lld, many times faster than the default linker
# on programs this size.
# QML is compiled to byte code only (QEL_QML_BYTECODE, on by default too),
# whose output the compiler cache can reuse.
configure() {
    local dir="$1" pool="$2"; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -Wno-dev -DQEL_WERROR=ON -DQEL_QML_BYTECODE=ON "${launcher[@]}" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
        -DCMAKE_JOB_POOLS="link=$pool" -DCMAKE_JOB_POOL_LINK=link "$@" >/dev/null
}

# Line tables are enough for the sanitizers' and debuggers' traces; full debug
# information would take tens of gigabytes across the two builds. The
# sanitizer build keeps them beside each object (-gsplit-dwarf), so a test
# program no longer carries a copy of every library's line tables and links
# in a fraction of the time and space.
# The sanitizer build's programs are linked at a fixed address (-no-pie):
# its instrumentation data would otherwise need some sixteen million load-time
# relocations in each interface test program, a third of its size, which
# also made every link and every test's start several times slower.
# The three builds are configured at once.
configure build/ci "$links" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &
configure_normal=$!
configure build/ci-asan "$heavy_links" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -gsplit-dwarf" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gsplit-dwarf" \
    -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -no-pie" &
configure_asan=$!
# The fuzz build compiles every source alone (QEL_UNITY=OFF), so a source
# that compiles only beside its neighbours is found.
# Its code is optimised as libFuzzer's own guide has it (-O1) and carries
# line tables only, enough for a crash's trace: over these sources, some
# seven tenths of the time -O2 with full debug information takes.
configure build/ci-fuzz "$fuzz_links" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_UNITY=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ &
configure_fuzz=$!
wait "$configure_normal"
wait "$configure_asan"
wait "$configure_fuzz"
stage "setup and configure"

cmake --build build/ci -j"$jobs"
stage "normal build"
echo "== qmllint"
cmake --build build/ci --target all_qmllint
stage "qmllint"

# The fuzz build runs beside the normal suite, whose end-to-end tests leave
# most cores waiting on their servers; it yields the processor to the tests
# (nice), and its output is shown if it fails.
fuzz_log="$root/build/ci-fuzz-build.log"
nice -n 10 cmake --build build/ci-fuzz -j"$fuzz_jobs" --target fuzzers >"$fuzz_log" 2>&1 &
fuzz_build=$!

# The normal suite runs before the sanitizer build, and its test programs are
# removed then: both builds' test programs at once need more disk than a
# machine may have. Its summary is shown again at the end.
# A test that fails is run once more before the suite counts it failed.
# The load test (label "load") waits until the fuzz build is done.
suite_log="$root/build/ci-suite.log"
suite_status=0
ctest --test-dir build/ci -j"$jobs" -LE load --output-on-failure --timeout 900 --repeat until-pass:2 >"$suite_log" 2>&1 || suite_status=$?
if [ "$suite_status" -ne 0 ]; then
    echo "== suite"
    cat "$suite_log"
    pkill -TERM -P "$fuzz_build" 2>/dev/null || true
    kill "$fuzz_build" 2>/dev/null || true
    wait "$fuzz_build" 2>/dev/null || true
    exit "$suite_status"
fi
stage "normal suite"
fuzz_status=0
wait "$fuzz_build" || fuzz_status=$?
if [ "$fuzz_status" -ne 0 ]; then
    echo "== fuzz build"
    cat "$fuzz_log"
    exit "$fuzz_status"
fi
stage "fuzz build (beside the suite)"

# The fifty-calls load test, with nothing else running.
load_log="$root/build/ci-load.log"
load_status=0
ctest --test-dir build/ci -L load --output-on-failure --timeout 900 --repeat until-pass:2 >"$load_log" 2>&1 || load_status=$?
if [ "$load_status" -ne 0 ]; then
    echo "== load test"
    cat "$load_log"
    exit "$load_status"
fi
stage "load test"
rm -rf build/ci

bash scripts/fuzz-smoke.sh build/ci-fuzz
stage "fuzz smoke runs"

# The sanitizer build and suite run in two waves, and each wave's test
# programs are removed once its tests have run: a whole sanitizer build is
# some fifty gigabytes, most of it test programs (the interface programs
# alone, which each carry the whole client, take half), more than a machine
# may have free. The first wave is the libraries but the interface's, the
# server, the tools and every test program but those over the interface;
# the second, the interface with the app and its diagnostics screen, and
# their test programs, whose tests are exactly those named "QELChatUI..." and
# "Diagnostics...".
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-qt.supp"
asan_dir=build/ci-asan
interface_tests='^(QELChatUI|Diagnostics)'
first_wave=(qel_compile_commands Stand/all Tools/all)
for folder in "$asan_dir"/Sources/*/ "$asan_dir"/Tests/*/; do
    name=$(basename "$folder")
    case "$name" in QELChatUI | QELChatUITests | DiagnosticsTests) continue ;; esac
    if [ -f "$folder/cmake_install.cmake" ]; then
        first_wave+=("$(basename "$(dirname "$folder")")/$name/all")
    fi
done
# The programs (ELF files) under the given folders of the sanitizer build.
remove_programs() {
    local file
    while IFS= read -r -d '' file; do
        if [ "$(head -c 4 "$file" | tail -c 3)" = ELF ]; then
            rm -f "$file"
        fi
    done < <(find "$@" -type f -perm -u+x -size +1M -print0)
}
# A failing test's whole output (the sanitizer's report) is shown, with
# CTest's summary; the tests that passed are left out.
asan_log="$root/build/ci-asan-suite.log"
sanitizer_suite() {
    local status=0
    echo "== sanitizer suite: $1"
    ctest --test-dir "$asan_dir" -j"$jobs" "$2" "$interface_tests" --no-tests=error --output-on-failure --timeout 900 \
        --repeat until-pass:2 >>"$asan_log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        grep -Ev '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$asan_log" || true
        stop_interface_objects
        exit "$status"
    fi
    grep -E '^[0-9]+% tests passed' "$asan_log" | tail -n 1
}
# The second wave's objects compile beside the first wave's suite,
# whose end-to-end tests leave most cores waiting on their servers; only
# their links need the room that removing the first wave's programs makes.
# Like the fuzz build beside the normal suite, it yields the processor to the
# tests and takes at most half of the cores and of the memory; it is stopped
# when the suite ends.
objects_jobs=$(bounded 3000000)
[ "$objects_jobs" -le $(( jobs / 2 )) ] || objects_jobs=$(( jobs / 2 ))
[ "$objects_jobs" -ge 1 ] || objects_jobs=1
objects_log="$root/build/ci-asan-interface-objects.log"
objects_build=
stop_interface_objects() {
    if [ -n "$objects_build" ]; then
        pkill -TERM -P "$objects_build" 2>/dev/null || true
        kill "$objects_build" 2>/dev/null || true
        wait "$objects_build" 2>/dev/null || true
    fi
}
: >"$asan_log"

cmake --build "$asan_dir" -j"$heavy_jobs" --target "${first_wave[@]}"
stage "sanitizer build, first wave"
mapfile -t interface_objects < <(ninja -C "$asan_dir" -t targets all |
    sed -n -E 's#^((Sources/QELChatUI|App|Tests/QELChatUITests|Tests/DiagnosticsTests)/[^:]*\.o): .*#\1#p')
[ "${#interface_objects[@]}" -gt 0 ] || { echo "no interface test objects in the sanitizer build"; exit 1; }
nice -n 10 cmake --build "$asan_dir" -j"$objects_jobs" --target "${interface_objects[@]}" >"$objects_log" 2>&1 &
objects_build=$!
sanitizer_suite "all but the interface tests" -E
# The objects not yet compiled are left to the full-width build below (ninja
# removes the output of a compilation it stops), which also shows the error
# of any that fails.
stop_interface_objects
objects_build=
remove_programs "$asan_dir/Tests"
stage "sanitizer suite, first wave"

cmake --build "$asan_dir" -j"$heavy_jobs" --target Sources/QELChatUI/all App/all Tests/QELChatUITests/all Tests/DiagnosticsTests/all
stage "sanitizer build, interface tests"
sanitizer_suite "the interface tests" -R
remove_programs "$asan_dir/Tests"
stage "sanitizer suite, interface tests"
echo "== total ($(( $(date +%s) - started )) s)"
if [ "${#launcher[@]}" -gt 0 ]; then
    ccache --print-stats | awk -F '\t' '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END {
            total = hits + misses
            printf "== compiler cache: %d of %d compilations from the cache (%.1f%%)\n", hits, total, total ? 100 * hits / total : 0
        }'
fi
echo "== load test"
tail -n 4 "$load_log"
echo "== suite"
tail -n 4 "$suite_log"
