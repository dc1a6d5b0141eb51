#!/usr/bin/env bash
# Runs the two-process mail test: each peer is a device with a session bus
# and an unlocked gnome-keyring of its own (named to the test by
# QEL_PEER_BUS_A and QEL_PEER_BUS_B); fails when one cannot start.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

command -v dbus-daemon >/dev/null || { echo "dbus-daemon missing" >&2; exit 1; }
command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon missing" >&2; exit 1; }

# Starts a bus and a keyring for device $1 and exports QEL_PEER_BUS_$1.
device() {
    local name="$1" root="$work/$1" address bus_pid keyring_env keyring_pid
    mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/run"
    chmod 700 "$root/run"
    exec 3< <(dbus-daemon --session --nofork --print-address=1 --print-pid=1)
    read -r -t 10 address <&3 || { echo "session bus $name did not start" >&2; exit 1; }
    read -r -t 10 bus_pid <&3 || true
    exec 3<&-
    [ -n "$bus_pid" ] && pids+=("$bus_pid")
    # --unlock reads the password on stdin and creates the login keyring with it.
    keyring_env="$(printf '%s' "qel-throwaway-$name" |
        env HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
            XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run" DBUS_SESSION_BUS_ADDRESS="$address" \
            gnome-keyring-daemon --unlock --components=secrets)" ||
        { echo "keyring $name did not start" >&2; exit 1; }
    keyring_pid="$(printf '%s\n' "$keyring_env" | sed -n 's/^GNOME_KEYRING_PID=//p')"
    [ -n "$keyring_pid" ] && pids+=("$keyring_pid")
    export "QEL_PEER_BUS_$name=$address"
}
device A
device B

"$binary" "${@:2}"
