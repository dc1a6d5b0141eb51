#!/usr/bin/env bash
# The run command as a new user meets it: a fresh non-root account with an
# empty cache and a clone of its own runs `sudo bash scripts/run.sh` through
# sudo, up to the configure (QEL_RUN_UNTIL=configure). Before that the same
# account configures its build against the wrong OpenSSL (the system's), as a
# run before the setup had made the right one did; the run must still find the
# setup's OpenSSL, configure for ccache in the account's ~/.cache/qel/ccache
# and compile through it.
# Run as root (it adds the account and its sudo right, and removes both);
# elsewhere it says that it was skipped and why.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

say() { echo "fresh user run: $*"; }
skip() { say "SKIPPED: $*"; exit 0; }
fail() { say "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "it must run as root to add an account"
for tool in useradd userdel sudo runuser git tar; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || skip "$root is not a git checkout"

user="qelfresh$$"
grant="/etc/sudoers.d/$user"
cleanup() {
    rm -f "$grant"
    if id "$user" >/dev/null 2>&1; then userdel -r -f "$user" >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
useradd -m -s /bin/bash "$user"
home="$(getent passwd "$user" | cut -d: -f6)"
printf '%s ALL=(ALL:ALL) NOPASSWD: ALL\n' "$user" >"$grant"
chmod 440 "$grant"
as_user() { runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin "$@"; }

# The clone: the checkout's files as they are (tracked and new ones, no build
# folders), owned by the account.
clone="$home/qel"
as_user mkdir "$clone"
git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null --ignore-failed-read -T - -cf - 2>/dev/null | as_user tar -C "$clone" -xf -
[ -f "$clone/scripts/run.sh" ] || fail "the clone has no scripts/run.sh"
[ ! -e "$home/.cache" ] || fail "the new account already has a cache"
build="$clone/build/run"

# A configure that took the system's OpenSSL, as one run before the setup
# did; it fails when the system's is older than 3.5.
stale=0
if as_user cmake -S "$clone" -B "$build" -G Ninja -Wno-dev -DQEL_TESTS=OFF -DQEL_OPENSSL_PREFIX=/usr \
    >"$home/first-configure.log" 2>&1; then
    say "the system's OpenSSL is new enough; the stale-configure case is not reached"
else
    grep -q 'OpenSSL' "$home/first-configure.log" || { cat "$home/first-configure.log"; fail "the first configure failed, not on OpenSSL"; }
    stale=1
fi

started=$(date +%s)
log="$home/run.log"
if ! as_user sh -c 'cd "$1" && sudo -n QEL_RUN_UNTIL=configure bash scripts/run.sh' run "$clone" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "sudo bash scripts/run.sh failed up to its configure for a new account"
fi
say "setup and configure took $(( $(date +%s) - started )) s (stale configure before: $stale)"

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || fail "no CMakeCache.txt in $build"
[ "$(stat -c %U "$build")" = "$user" ] || fail "$build belongs to $(stat -c %U "$build"), not to $user"
include="$(sed -n 's/^OPENSSL_INCLUDE_DIR:[A-Z]*=//p' "$cache")"
version_file="$include/openssl/opensslv.h"
as_user test -r "$version_file" || fail "the account cannot read the OpenSSL it was configured with ($include)"
grep -Eq '# *define OPENSSL_VERSION_MAJOR +3' "$version_file" &&
    [ "$(sed -n 's/^# *define OPENSSL_VERSION_MINOR *\([0-9]*\).*/\1/p' "$version_file")" -ge 5 ] ||
    fail "the run was configured with an OpenSSL older than 3.5 ($include)"
[ ! -e "$home/.cache/qel/openssl-3.5" ] || fail "OpenSSL was built again into the account's own cache"

launcher="$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$cache")"
case "$launcher" in
*ccache*) ;;
*) fail "the run build does not compile through ccache (launcher: '$launcher')" ;;
esac
# One compilation, as the build does it, fills the account's ccache.
targets="$(as_user ninja -C "$build" -t targets all)"
object="$(sed -n 's/^\(.*\.cpp\.o\): CXX_COMPILER.*/\1/p' <<<"$targets" | sed -n 1p)"
[ -n "$object" ] || fail "no C++ object in the run build"
as_user ninja -C "$build" "$object" >"$home/compile.log" 2>&1 || { tail -n 30 "$home/compile.log"; fail "compiling $object failed"; }
[ -d "$home/.cache/qel/ccache" ] || fail "compiling left no ~/.cache/qel/ccache for the account"
say "ok (OpenSSL from $include, ccache in ~/.cache/qel/ccache)"
