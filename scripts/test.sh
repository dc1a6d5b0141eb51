#!/usr/bin/env bash
# Sets the machine up, builds the project three ways (normal, sanitizers,
# fuzzers), runs the fuzz smoke runs, the sanitizer suite and the normal suite.
# The last lines are CTest's summary of the normal suite, which runs first.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="$(nproc)"
memory_kb=$(awk '/MemTotal/ {print $2}' /proc/meminfo)
# A sanitizer link takes a few gigabytes and a sanitizer compilation up to
# two: both are bounded by the memory, so the kernel never kills a linker.
links=$(( memory_kb / 10000000 ))
[ "$links" -ge 1 ] || links=1
heavy_jobs=$(( memory_kb / 2000000 ))
[ "$heavy_jobs" -ge 1 ] || heavy_jobs=1
[ "$heavy_jobs" -le "$jobs" ] || heavy_jobs="$jobs"

bash scripts/setup.sh

echo "== module includes"
python3 scripts/check-modules.py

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
    local dir="$1"; shift
    # Links of the sanitizer build take gigabytes each: a few at a time.
    cmake -S "$root" -B "$dir" -G Ninja -Wno-dev -DQEL_WERROR=ON "${launcher[@]}" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
        -DCMAKE_JOB_POOLS="link=$links" -DCMAKE_JOB_POOL_LINK=link "$@" >/dev/null
}

# Line tables are enough for the sanitizers' and debuggers' traces; full debug
# information would take tens of gigabytes across the two builds. The
# sanitizer build keeps them beside each object (-gsplit-dwarf), so a test
# program no longer carries a copy of every library's line tables and links
# in a fraction of the time and space.
configure build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
configure build/ci-asan -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -gsplit-dwarf" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -gsplit-dwarf"
configure build/ci-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

cmake --build build/ci -j"$jobs"
echo "== qmllint"
cmake --build build/ci --target all_qmllint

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
    exit "$suite_status"
fi
rm -rf build/ci

# The sanitizer build's test programs link their libraries whole with both
# sanitizers, over a gigabyte each: the libraries, server and tools come
# first, then one test folder at a time, whose object files go once its
# programs are linked, so the build never holds them all at once.
cmake --build build/ci-asan -j"$heavy_jobs" --target Sources/all Stand/all App/all Tools/all
for folder in build/ci-asan/Tests/*Tests/; do
    cmake --build build/ci-asan -j"$heavy_jobs" --target "Tests/$(basename "$folder")/all"
    find "$folder" -name '*.o' -delete
done
cmake --build build/ci-fuzz -j"$jobs" --target fuzzers

bash scripts/fuzz-smoke.sh build/ci-fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-qt.supp"
echo "== sanitizer suite"
ctest --test-dir build/ci-asan -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2 | tail -n 3
echo "== suite"
tail -n 4 "$suite_log"
