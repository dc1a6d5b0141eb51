#!/usr/bin/env bash
# Sets the machine up, builds the project, starts the local stand-in server
# on 127.0.0.1:7443 with its speech host on 127.0.0.1:443 (state in
# ~/.local/state/qel-stand of the user who runs this) and the client app
# pointed at it: host localhost, the stand's pin (pin.txt), the speech
# host's two pins (speech-pins.txt) and its CA (ca.pem, through
# SSL_CERT_FILE; the machine's trust store is left alone). Under sudo both run
# as the invoking user, on that user's display and session bus. Closing the
# app stops the stand; extra arguments go to the stand. The build, with CI's
# flags and as the user it runs for, goes to build/run, or to
# ~/.cache/qel/run-build when the checkout is not the user's to write
# (QEL_RUN_BUILD names another folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

# The OpenSSL the setup made (empty: the system's), named to the configure so
# that the build finds it whoever it runs as.
openssl_prefix="$(bash scripts/setup.sh --print-openssl-prefix | tail -n 1)"
# Who the app is for: the user behind sudo, else the current one.
user="$(id -un)"
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    user="$SUDO_USER"
fi
uid="$(id -u "$user")"
home="$(getent passwd "$user" | cut -d: -f6)"
runtime="/run/user/$uid"

# Runs a command as that user, with the given environment only; the exec
# form replaces the (background) shell, so its pid is the command's. Root
# without sudo (su, a container) switches with runuser.
switch=(sudo -u "$user" -H)
command -v sudo >/dev/null 2>&1 || switch=(runuser -u "$user" --)
as_user() {
    if [ "$(id -un)" = "$user" ]; then
        env "$@"
    else
        "${switch[@]}" env "$@"
    fi
}
exec_as_user() {
    if [ "$(id -un)" = "$user" ]; then
        exec env "$@"
    else
        exec "${switch[@]}" env "$@"
    fi
}

# The run build is the user's: it is configured and built as that user
# (setup alone runs as root), with the flags of CI's build, into the tree
# when the user may write there, else into the user's cache (a checkout
# owned by someone else).
build="${QEL_RUN_BUILD:-}"
if [ -z "$build" ]; then
    # A run build that an older run under sudo left to root in the user's
    # own checkout goes back to the user.
    if [ "$(id -u)" -eq 0 ] && [ "$uid" -ne 0 ] && [ "$(stat -c %u "$root")" -eq "$uid" ]; then
        for folder in "$root/build" "$root/build/run"; do
            if [ -d "$folder" ] && [ "$(stat -c %u "$folder")" -eq 0 ]; then
                chown -R "$user:$(id -gn "$user")" "$folder"
            fi
        done
    fi
    if as_user test -w "$root" && { [ ! -e "$root/build" ] || as_user test -w "$root/build"; }; then
        build="$root/build/run"
    elif [ "$user" = "$(id -un)" ]; then
        build="${XDG_CACHE_HOME:-$home/.cache}/qel/run-build"
    else
        build="$home/.cache/qel/run-build"
    fi
fi
# CI's flags: at -O3 (a Release build's default) g++ 12 reports
# -Warray-bounds, -Wstringop-overread and -Wrestrict inside libstdc++'s own
# inlined copies and comparisons (reached from plain vector inserts, vector
# comparisons and string concatenations), which are false positives.
# Compilations are cached with ccache in the user's ~/.cache/qel/ccache (the
# launcher names the folder, so a build started by hand uses it too).
launcher=()
if command -v ccache >/dev/null 2>&1; then
    ccache_env="env;CCACHE_DIR=$home/.cache/qel/ccache;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;ccache"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$ccache_env" -DCMAKE_CXX_COMPILER_LAUNCHER="$ccache_env")
fi
as_user HOME="$home" PATH="$PATH" cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DQEL_OPENSSL_PREFIX="$openssl_prefix" "${launcher[@]}" -DQEL_TESTS=OFF >/dev/null
# QEL_RUN_UNTIL=configure stops here (the setup and the configure alone).
if [ "${QEL_RUN_UNTIL:-}" = configure ]; then
    echo "run: configured $build for $user"
    exit 0
fi
as_user HOME="$home" PATH="$PATH" cmake --build "$build" --target qel-stand qel-chat qel-air

# The stand's state and logs are the user's alone (the stand closes its
# folder too); the logs are made by the user before this shell writes them.
# They lie beside the state folder, not in it: the stand takes a folder that
# holds more than its own state for one it must not change.
state="${QEL_STAND_STATE:-$home/.local/state/qel-stand}"
state="${state%/}"
as_user HOME="$home" mkdir -p "$state"
chmod 700 "$state"
log="$state.log"
air_log="$state-air.log"
as_user HOME="$home" install -m 600 /dev/null "$log"
as_user HOME="$home" install -m 600 /dev/null "$air_log"

# The user's display: what this shell has, else the sockets the user's
# session left in the usual places.
display="${DISPLAY:-}"
wayland="${WAYLAND_DISPLAY:-}"
if [ -z "$display" ] && [ -z "$wayland" ]; then
    for socket in "$runtime"/wayland-[0-9]*; do
        case "$socket" in *.lock) continue ;; esac
        [ -S "$socket" ] && wayland="$(basename "$socket")" && break
    done
    for socket in /tmp/.X11-unix/X*; do
        [ -S "$socket" ] && display=":${socket##*/X}" && break
    done
fi
if [ -z "$display" ] && [ -z "$wayland" ]; then
    echo "run: no display found for $user (set DISPLAY or WAYLAND_DISPLAY)" >&2
    exit 1
fi
xauthority="${XAUTHORITY:-}"
[ -z "$xauthority" ] && [ -f "$home/.Xauthority" ] && xauthority="$home/.Xauthority"
bus="${DBUS_SESSION_BUS_ADDRESS:-}"
if [ "$user" != "$(id -un)" ] || [ -z "$bus" ]; then
    [ -S "$runtime/bus" ] && bus="unix:path=$runtime/bus"
fi

stand_pid=""
air_pid=""
stop_stand() {
    if [ -n "$air_pid" ] && kill -0 "$air_pid" 2>/dev/null; then
        kill -TERM "$air_pid" 2>/dev/null || true
        wait "$air_pid" 2>/dev/null || true
    fi
    if [ -n "$stand_pid" ] && kill -0 "$stand_pid" 2>/dev/null; then
        kill -TERM "$stand_pid" 2>/dev/null || true
        wait "$stand_pid" 2>/dev/null || true
    fi
}
trap stop_stand EXIT
trap 'exit 130' INT TERM

# The speech host listens on 127.0.0.1:443 (QEL_SPEECH_PORT for another
# port), the port the app dials. A user below the first unprivileged port
# needs the bind right on the stand's binary, which only root can give; the
# stand then runs without the speech host rather than not at all.
speech_port="${QEL_SPEECH_PORT:-443}"
speech=(--speech-listen "127.0.0.1:$speech_port" --features users-1,client-version-1,asr-ticket-1,tts-ticket-1)
first_free="$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)"
if [ "$(id -u "$user")" -ne 0 ] && [ "$speech_port" -lt "$first_free" ]; then
    if [ "$(id -u)" -eq 0 ] && command -v setcap >/dev/null 2>&1; then
        setcap cap_net_bind_service=+ep "$build/Stand/qel-stand"
    else
        echo "run: $user may not listen on port $speech_port; the stand starts without the speech host" >&2
        speech=()
    fi
fi

exec_as_user HOME="$home" "$build/Stand/qel-stand" --state "$state" --listen 127.0.0.1:7443 "${speech[@]}" \
    --cloud-nodes 2 "$@" \
    >"$log" 2>&1 &
stand_pid=$!
# Which of the stand's ports something already listens on.
taken_ports() {
    local port
    for port in 7443 ${speech:+"$speech_port"}; do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; fi
    done
}
stand_failed() {
    cat "$log" >&2
    if grep -q 'Address already in use' "$log"; then
        local ports
        ports="$(taken_ports | paste -sd, | sed 's/,/ and /g')"
        echo "run: port ${ports:-7443} on 127.0.0.1 is already in use: another stand may be running" \
            "(an earlier run's stand stops when its app is closed)" >&2
    fi
    echo "run: the stand did not start" >&2
    exit 1
}
for _ in $(seq 1 300); do
    grep -q '^ready ' "$log" 2>/dev/null && break
    kill -0 "$stand_pid" 2>/dev/null || stand_failed
    sleep 0.1
done
grep -q '^ready ' "$log" || { cat "$log" >&2; echo "run: the stand is not ready" >&2; exit 1; }
cat "$log"
echo "run: the stand logs to $log; starting the app as $user"

# The simulated Bluetooth radio that the app's mesh joins (no adapter is
# used): one qel-air medium on a socket of the user's.
air_socket="$state-air.sock"
[ -d "$runtime" ] && air_socket="$runtime/qel-air.sock"
exec_as_user HOME="$home" "$build/Tools/Air/qel-air" --socket "$air_socket" >"$air_log" 2>&1 &
air_pid=$!

app_env=(HOME="$home" USER="$user" LOGNAME="$user" PATH="/usr/local/bin:/usr/bin:/bin" LANG="${LANG:-C.UTF-8}"
    QEL_CLASSIC_HOST=localhost
    QEL_CLASSIC_PIN="$(cat "$state/pin.txt")"
    QEL_AIR_SOCKET="$air_socket"
    SSL_CERT_FILE="$state/ca.pem"
    QEL_CLOUD_NODES="$state/cloud-nodes.json"
    QEL_CLOUD_NODES_SHA256="$(cat "$state/cloud-nodes.sha256")")
# The speech host: its name and its two pins (speech-pins.txt, one a line),
# trusted through the same CA.
if [ "${#speech[@]}" -gt 0 ] && [ -f "$state/speech-pins.txt" ]; then
    app_env+=(QEL_SPEECH_HOST=localhost QEL_SPEECH_PORT="$speech_port"
        QEL_SPEECH_PINS="$(paste -sd, "$state/speech-pins.txt")")
fi
# The camera source of calls, when asked for: QEL_CAMERA=synthetic draws the
# test pattern instead of opening a capture device.
if [ -n "${QEL_CAMERA:-}" ]; then app_env+=(QEL_CAMERA="$QEL_CAMERA"); fi
# The user's runtime folder, when the login made one (else Qt picks its own).
if [ -d "$runtime" ]; then
    app_env+=(XDG_RUNTIME_DIR="$runtime")
elif [ "$user" = "$(id -un)" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    app_env+=(XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR")
fi
[ -n "$display" ] && app_env+=(DISPLAY="$display")
[ -n "$wayland" ] && app_env+=(WAYLAND_DISPLAY="$wayland")
[ -n "$xauthority" ] && app_env+=(XAUTHORITY="$xauthority")
[ -n "$bus" ] && app_env+=(DBUS_SESSION_BUS_ADDRESS="$bus")
[ -n "${XDG_DATA_HOME:-}" ] && [ "$user" = "$(id -un)" ] && app_env+=(XDG_DATA_HOME="$XDG_DATA_HOME")

status=0
as_user "${app_env[@]}" "$build/App/qel-chat" || status=$?
exit "$status"
