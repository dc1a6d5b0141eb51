#!/usr/bin/env bash
# Runs the PulseAudio device tests against a private sound server: its own
# runtime, state and home folders, no default script (-n), only a null sink
# and the native protocol on a socket inside the work folder, never exiting
# when idle. The user's own sound server is never reached. When pulseaudio
# is not installed the tests are told so and skip; a server that is
# installed but does not start fails the run.
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
cleanup() {
    [ -n "${daemon_pid:-}" ] && kill "$daemon_pid" 2>/dev/null || true
    [ -n "${daemon_pid:-}" ] && wait "$daemon_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if ! command -v pulseaudio >/dev/null; then
    QEL_TEST_PULSE_MISSING=1 "$binary"
    exit $?
fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
       PULSE_RUNTIME_PATH="$work/run/pulse" PULSE_STATE_PATH="$work/state" PULSE_CONFIG_PATH="$work/config/pulse"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
chmod 700 "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"
# No client of this run may autospawn or find another server.
printf 'autospawn = no\n' > "$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"
socket="$work/run/native"
export PULSE_SERVER="unix:$socket" QEL_TEST_PULSE_SERVER="unix:$socket" QEL_TEST_PULSE_SINK=qelnull
unset PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS

start_daemon() {
    # Root may run a per-user server when it says so (--system=false); the
    # warning it prints is expected.
    pulseaudio -n --daemonize=no --system=false --use-pid-file=false --exit-idle-time=-1 \
        --log-target=stderr --log-level=error \
        -L "module-null-sink sink_name=qelnull rate=48000" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
        2>>"$work/pulseaudio.log" &
    daemon_pid=$!
    for _ in $(seq 100); do
        [ -S "$socket" ] && return 0
        kill -0 "$daemon_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "pulseaudio did not start:" >&2
    cat "$work/pulseaudio.log" >&2
    exit 1
}

start_daemon
"$binary" --gtest_filter='-*ServerLost*'
# The last test stops the server.
"$binary" --gtest_filter='*ServerLost*'
