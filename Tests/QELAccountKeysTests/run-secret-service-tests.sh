#!/usr/bin/env bash
# Runs the Secret Service tests against a private session bus and a fresh
# gnome-keyring unlocked with a throwaway password; fails when either cannot
# start.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
cleanup() {
    [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null || true
    [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

command -v dbus-daemon >/dev/null || { echo "dbus-daemon missing" >&2; exit 1; }
command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon missing" >&2; exit 1; }

exec 3< <(dbus-daemon --session --nofork --print-address=1 --print-pid=1)
read -r -t 10 address <&3 || { echo "session bus did not start" >&2; exit 1; }
read -r -t 10 bus_pid <&3 || true
export DBUS_SESSION_BUS_ADDRESS="$address"

# --unlock reads the password on stdin and creates the login keyring with it.
export QEL_TEST_KEYRING_PASSWORD=qel-throwaway
keyring_env="$(printf '%s' "$QEL_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets)" ||
    { echo "keyring did not start" >&2; exit 1; }
keyring_pid="$(printf '%s\n' "$keyring_env" | sed -n 's/^GNOME_KEYRING_PID=//p')"
eval "export $(printf '%s\n' "$keyring_env" | grep -v '^GNOME_KEYRING_PID=' | tr '\n' ' ')"

"$binary" --gtest_filter='-*LockedLast*'
"$binary" --gtest_filter='*LockedLast*'
