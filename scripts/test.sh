#!/usr/bin/env bash
# Sets the machine up, builds the project three ways (normal, sanitizers,
# fuzzers), runs the fuzz smoke runs, the sanitizer suite and the normal suite.
# The last lines are CTest's summary of the normal suite, which runs first.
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
fuzz_jobs=$(( jobs * 2 / 3 ))
[ "$fuzz_jobs" -ge 1 ] || fuzz_jobs=1

# Each stage says how long it took.
started=$(date +%s)
stage_start=$started
stage() {
    local now
    now=$(date +%s)
    echo "== $1 ($(( now - stage_start )) s, $(( now - started )) s in all)"
    stage_start=$now
}

bash scripts/setup.sh

echo "== module includes"
python3 scripts/check-modules.py

echo "== run command as a fresh user"
bash scripts/fresh-user-test.sh

# Compilations are cached outside the clone, so a fresh clone of a tree built
# before compiles only what changed.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${QEL_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qel/ccache}"
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=15G
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Every program links through lld, many times faster than the default linker
# on programs this size.
configure() {
    local dir="$1" pool="$2"; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -Wno-dev -DQEL_WERROR=ON "${launcher[@]}" \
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
configure build/ci-fuzz "$fuzz_jobs" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON \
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
suite_log="$root/build/ci-suite.log"
suite_status=0
ctest --test-dir build/ci -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2 >"$suite_log" 2>&1 || suite_status=$?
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
rm -rf build/ci

bash scripts/fuzz-smoke.sh build/ci-fuzz
stage "fuzz smoke runs"

# The sanitizer build: libraries, server, tools and test programs in one go.
cmake --build build/ci-asan -j"$heavy_jobs"
stage "sanitizer build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-qt.supp"
echo "== sanitizer suite"
ctest --test-dir build/ci-asan -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2 | tail -n 3
stage "sanitizer suite"
echo "== suite"
tail -n 4 "$suite_log"
