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
#
# A stand that already listens on 127.0.0.1:7443 (this user's from a run
# still open, or another user's) is used as it is: only the app starts,
# against that stand's CA, pin, registry and speech pins, read from what the
# stand publishes in /run/qel-stand/UID (world-readable: no key is there) or,
# for the user's own stand, from its state folder. Nothing of the running
# stand, its logs or its air is touched.
#
# For the run command's own tests: QEL_RUN_BUILT names a build folder whose
# programs are built already (no setup, configure or build);
# QEL_RUN_UNTIL=stand stops before the app, printing its settings as
# "run: app NAME=VALUE" lines, and keeps a stand it started until it is
# stopped; QEL_STAND_PORT (7443, where the app dials) and QEL_STAND_PUBLISH
# (/run/qel-stand) move the stand's port and its published folder, and
# QEL_RUN_X11_SOCKETS (/tmp/.X11-unix) the folder of X servers' sockets
# looked through when no display is given.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

built="${QEL_RUN_BUILT:-}"
# The cloud space each account is given (bytes, or "none" for no quota, where
# the cloud page cannot copy anything).
cloud_quota="${QEL_CLOUD_QUOTA:-1073741824}"
# The OpenSSL the setup made (empty: the system's), named to the configure so
# that the build finds it whoever it runs as.
openssl_prefix=""
[ -n "$built" ] || openssl_prefix="$(bash scripts/setup.sh --print-openssl-prefix | tail -n 1)"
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
build="${built:-${QEL_RUN_BUILD:-}}"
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
if [ -z "$built" ]; then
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
fi
until_stand=0
[ "${QEL_RUN_UNTIL:-}" = stand ] && until_stand=1
stand_port="${QEL_STAND_PORT:-7443}"
x11_sockets="${QEL_RUN_X11_SOCKETS:-/tmp/.X11-unix}"

# The stand's state and logs are the user's alone (the stand closes its
# folder too); the logs are made by the user before this shell writes them.
# They lie beside the state folder, not in it: the stand takes a folder that
# holds more than its own state for one it must not change.
state="${QEL_STAND_STATE:-$home/.local/state/qel-stand}"
state="${state%/}"
log="$state.log"
air_log="$state-air.log"
as_user HOME="$home" mkdir -p "$(dirname "$state")"

# One run of a user at a time starts that user's stand and air and writes
# their logs: it holds the lock on $state.lock (beside the state, like the
# logs) as long as it, its stand or its air lives. A run that finds it held
# changes none of them and starts only the app, once that run's stand is up
# (an app of the user's already open on the same data folder is raised, and
# the new one ends with status 0, which this run then ends with).
lock="$state.lock"
[ ! -L "$lock" ] || { echo "run: $lock is a symbolic link; remove it" >&2; exit 1; }
as_user HOME="$home" touch "$lock"
as_user chmod 600 "$lock"
exec 9<"$lock"
own_run=1
flock -n 9 || own_run=0
# The run that holds the lock starts the air, whose log this shell opens:
# the user makes it first, whether this run starts a stand or finds one.
if [ "$own_run" -eq 1 ]; then as_user HOME="$home" install -m 600 /dev/null "$air_log"; fi

# The uid of what listens on 127.0.0.1:PORT (or on every address), if anything.
listener_uid() {
    local port
    port="$(printf '%04X' "$1")"
    awk -v port="$port" '
        $4 == "0A" {
            n = split($2, at, ":")
            if (at[n] != port) next
            a = at[1]
            if (a == "0100007F" || a == "00000000" || a == "00000000000000000000000000000000" ||
                a == "0000000000000000FFFF00000100007F") { print $8; exit }
        }' /proc/net/tcp /proc/net/tcp6 2>/dev/null || true
}
# Whether a path is a folder (d) or regular file (f) of `owner` that nobody
# else may write, reached without a symbolic link at its end.
owned_alone() {
    local path="$1" owner="$2" kind="$3" facts
    [ ! -L "$path" ] || return 1
    if [ "$kind" = d ]; then [ -d "$path" ] || return 1; else [ -f "$path" ] || return 1; fi
    facts="$(stat -c '%u %a' -- "$path" 2>/dev/null)" || return 1
    [ "${facts% *}" = "$owner" ] || return 1
    [ $(( 8#${facts#* } & 8#022 )) -eq 0 ]
}
# Whether process `pid` lives and runs as `owner`.
runs_as() {
    [[ "$1" =~ ^[0-9]+$ ]] && [ -d "/proc/$1" ] && [ "$(stat -c %u "/proc/$1" 2>/dev/null)" = "$2" ]
}

# What a running stand publishes for every user: its CA, its pin, its
# registry with its digest, its speech pins and stand.txt (its pid and
# ports), never a key; in the stand user's own folder UID inside a folder of
# root's (made by a run under sudo; /run empties itself at a reboot).
publish_root="${QEL_STAND_PUBLISH:-/run/qel-stand}"
publish_root="${publish_root%/}"
published_files=(stand.txt ca.pem pin.txt cloud-nodes.json cloud-nodes.sha256 speech-pins.txt)
# The published folder of `uid` when a reader may trust it, else nothing.
published_of() {
    local folder="$publish_root/$1" name
    owned_alone "$publish_root" 0 d && owned_alone "$folder" "$1" d || return 0
    for name in "${published_files[@]}"; do
        [ ! -e "$folder/$name" ] && [ ! -L "$folder/$name" ] && continue
        owned_alone "$folder/$name" "$1" f || return 0
    done
    if [ -f "$folder/stand.txt" ]; then echo "$folder"; fi
}
# A file of the user's, read as the user (this shell may be root's).
user_read() { as_user cat -- "$1" 2>/dev/null || true; }
# One "key value" line of stand.txt.
stand_fact() { user_read "$1/stand.txt" | awk -v key="$2" '$1 == key { sub(/^[^ ]* /, ""); print; exit }'; }

running_uid="$(listener_uid "$stand_port")"
if [ -z "$running_uid" ] && [ "$own_run" -eq 0 ]; then
    # This user's other run is starting its stand.
    for _ in $(seq 1 300); do
        running_uid="$(listener_uid "$stand_port")"
        [ -n "$running_uid" ] && break
        sleep 0.1
    done
    if [ -z "$running_uid" ]; then
        echo "run: another run of $user holds $lock, but no stand listens on 127.0.0.1:$stand_port" >&2
        exit 1
    fi
fi

speech_port="${QEL_SPEECH_PORT:-443}"
speech=()
stand_pid=""
air_pid=""
published=""
# Where the app's CA, pin, registry and speech pins come from.
material=""
speech_host=""
if [ -n "$running_uid" ]; then
    owner="$(getent passwd "$running_uid" | cut -d: -f1)"
    owner="${owner:-uid $running_uid}"
    folder="$(published_of "$running_uid")"
    if [ -n "$folder" ]; then
        # Copied, as the user, into a folder of the user's before anything
        # reads it: what the app trusts cannot change under it.
        copy="$state-shared"
        as_user HOME="$home" sh -c 'umask 077; rm -rf "$1"; mkdir "$1"; shift
            from="$1"; to="$2"; shift 2
            for name; do [ -f "$from/$name" ] && head -c 1048576 "$from/$name" >"$to/$name"; done; exit 0' \
            copy "$copy" "$folder" "$copy" "${published_files[@]}"
        if runs_as "$(stand_fact "$copy" pid)" "$running_uid" &&
            [ "$(stand_fact "$copy" listen)" = "127.0.0.1:$stand_port" ]; then
            material="$copy"
            speech_host="$(stand_fact "$copy" speech)"
        fi
    fi
    if [ -z "$material" ] && [ "$running_uid" = "$uid" ] && [ -f "$state/pin.txt" ] &&
        runs_as "$(user_read "$state/stand.lock" | head -n 1)" "$uid"; then
        # The user's own stand on this state folder, started without sudo.
        material="$state"
        speech_host="127.0.0.1:$speech_port"
    fi
    if [ -z "$material" ]; then
        echo "run: port $stand_port on 127.0.0.1 is in use by $owner, with no stand's CA, pin and registry" \
            "that $user may trust in $publish_root/$running_uid (a stand started by 'sudo bash scripts/run.sh'" \
            "publishes them there)" >&2
        exit 1
    fi
    # A speech host counts when it listens as the stand's user.
    if [ -n "$speech_host" ] && [ "$(listener_uid "${speech_host##*:}")" != "$running_uid" ]; then speech_host=""; fi
    [ -f "$material/speech-pins.txt" ] || speech_host=""
    echo "run: the stand of $owner already listens on 127.0.0.1:$stand_port; starting only the app," \
        "with that stand's CA, pin and registry (from $material)"
    [ "$#" -eq 0 ] || echo "run: the stand's arguments ($*) are left out: that stand runs already" >&2
else
    # Another run may not start the app against this stand before it is ready:
    # the lock stays held, and nothing of another stand is in the way.
    as_user HOME="$home" mkdir -p "$state"
    chmod 700 "$state"
    as_user HOME="$home" install -m 600 /dev/null "$log"
    material="$state"
fi

# The user's display: what this shell has, else the sockets the user's
# session left in the usual places; of the X servers, the user's own first,
# and the one taken is named.
display="${DISPLAY:-}"
wayland="${WAYLAND_DISPLAY:-}"
if [ -z "$display" ] && [ -z "$wayland" ]; then
    for socket in "$runtime"/wayland-[0-9]*; do
        case "$socket" in *.lock) continue ;; esac
        [ -S "$socket" ] && wayland="$(basename "$socket")" && break
    done
    x_socket=""
    for socket in "$x11_sockets"/X*; do
        [ -S "$socket" ] || continue
        if [ "$(stat -c %u -- "$socket")" = "$uid" ]; then x_socket="$socket"; break; fi
        [ -n "$x_socket" ] || x_socket="$socket"
    done
    if [ -n "$x_socket" ]; then
        display=":${x_socket##*/X}"
        x_owner="$(stat -c %U -- "$x_socket")"
        if [ "$x_owner" = "$user" ]; then
            echo "run: no DISPLAY given; the app takes $display, $user's own X server"
        else
            echo "run: no DISPLAY given and no X server of $user's; the app takes $display, the X server of $x_owner" >&2
        fi
    fi
fi
if [ -z "$display" ] && [ -z "$wayland" ] && [ "$until_stand" -eq 0 ]; then
    echo "run: no display found for $user (set DISPLAY or WAYLAND_DISPLAY)" >&2
    exit 1
fi
xauthority="${XAUTHORITY:-}"
[ -z "$xauthority" ] && [ -f "$home/.Xauthority" ] && xauthority="$home/.Xauthority"
bus="${DBUS_SESSION_BUS_ADDRESS:-}"
if [ "$user" != "$(id -un)" ] || [ -z "$bus" ]; then
    [ -S "$runtime/bus" ] && bus="unix:path=$runtime/bus"
fi

# What this run published goes when its stand goes.
unpublish() {
    local name
    [ -n "$published" ] || return 0
    for name in "${published_files[@]}"; do as_user rm -f "$published/$name" "$published/$name.tmp" || true; done
    # The user's folder in root's goes too once empty (only root may remove
    # it; without sudo it stays for the next run under sudo).
    if [ "$(id -u)" -eq 0 ]; then rmdir -- "$published" 2>/dev/null || true; fi
}
stop_stand() {
    if [ -n "$air_pid" ] && kill -0 "$air_pid" 2>/dev/null; then
        kill -TERM "$air_pid" 2>/dev/null || true
        wait "$air_pid" 2>/dev/null || true
    fi
    if [ -n "$stand_pid" ] && kill -0 "$stand_pid" 2>/dev/null; then
        kill -TERM "$stand_pid" 2>/dev/null || true
        wait "$stand_pid" 2>/dev/null || true
    fi
    unpublish
}
trap stop_stand EXIT
trap 'exit 130' INT TERM

# Publishes the public part of this run's stand for the other users: under
# sudo into a folder of the user's in root's $publish_root, else only when an
# earlier run under sudo left that folder.
publish_stand() {
    local folder="$publish_root/$uid" name
    if [ "$(id -u)" -eq 0 ]; then
        [ -e "$publish_root" ] || install -d -m 755 -o root -g root "$publish_root"
        owned_alone "$publish_root" 0 d || { echo "run: $publish_root is not root's alone; the stand is not published" >&2; return 0; }
        owned_alone "$folder" "$uid" d || { rm -rf "$folder"; install -d -m 755 -o "$uid" -g "$(id -g "$user")" "$folder"; }
    fi
    owned_alone "$publish_root" 0 d && owned_alone "$folder" "$uid" d || return 0
    published="$folder"
    for name in "${published_files[@]}"; do as_user rm -f "$folder/$name"; done
    for name in ca.pem pin.txt cloud-nodes.json cloud-nodes.sha256 ${speech:+speech-pins.txt}; do
        [ -f "$state/$name" ] || continue
        as_user install -m 644 "$state/$name" "$folder/$name.tmp"
        as_user mv -f "$folder/$name.tmp" "$folder/$name"
    done
    # stand.txt last: a reader takes the folder once it is there.
    {
        echo "pid $(user_read "$state/stand.lock" | head -n 1)"
        echo "user $user"
        echo "listen 127.0.0.1:$stand_port"
        [ "${#speech[@]}" -gt 0 ] && echo "speech 127.0.0.1:$speech_port"
        true
    } | as_user sh -c 'umask 022; cat >"$1.tmp" && mv -f "$1.tmp" "$1"' publish "$folder/stand.txt"
    echo "run: the stand's CA, pin and registry are published for other users in $folder"
}

if [ -z "$running_uid" ]; then
    # The speech host listens on 127.0.0.1:443 (QEL_SPEECH_PORT for another
    # port), the port the app dials. A user below the first unprivileged port
    # needs the bind right on the stand's binary, which only root can give; the
    # stand then runs without the speech host rather than not at all.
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

    exec_as_user HOME="$home" "$build/Stand/qel-stand" --state "$state" --listen "127.0.0.1:$stand_port" "${speech[@]}" \
        --cloud-nodes 2 --cloud-quota "$cloud_quota" "$@" \
        >"$log" 2>&1 &
    stand_pid=$!
    # Which of the stand's ports something already listens on.
    taken_ports() {
        local port
        for port in "$stand_port" ${speech:+"$speech_port"}; do
            if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; fi
        done
    }
    stand_failed() {
        cat "$log" >&2
        if grep -q 'in use' "$log"; then
            local ports
            ports="$(taken_ports | paste -sd, | sed 's/,/ and /g')"
            echo "run: port ${ports:-$stand_port} on 127.0.0.1 is already in use, not by a stand this run could" \
                "use; the stand left it as it was" >&2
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
    echo "run: the stand logs to $log"
    publish_stand
    [ "${#speech[@]}" -gt 0 ] && speech_host="127.0.0.1:$speech_port"
    [ -f "$state/speech-pins.txt" ] || speech_host=""
fi
echo "run: starting the app as $user"

app_env=(HOME="$home" USER="$user" LOGNAME="$user" PATH="/usr/local/bin:/usr/bin:/bin" LANG="${LANG:-C.UTF-8}")
stand_env=(QEL_CLASSIC_HOST=localhost
    QEL_CLASSIC_PIN="$(user_read "$material/pin.txt" | head -n 1)"
    SSL_CERT_FILE="$material/ca.pem")
# The registry only with the digest it has.
if [ -f "$material/cloud-nodes.json" ] && [ -f "$material/cloud-nodes.sha256" ]; then
    digest="$(user_read "$material/cloud-nodes.sha256" | head -n 1)"
    if [ "$(user_read "$material/cloud-nodes.json" | sha256sum | cut -d' ' -f1)" = "$digest" ]; then
        stand_env+=(QEL_CLOUD_NODES="$material/cloud-nodes.json" QEL_CLOUD_NODES_SHA256="$digest")
    else
        echo "run: the stand's cloud-nodes.json does not match its digest; the app starts without the registry" >&2
    fi
fi
# The speech host: its name and its two pins (speech-pins.txt, one a line),
# trusted through the same CA.
if [ -n "$speech_host" ]; then
    stand_env+=(QEL_SPEECH_HOST=localhost QEL_SPEECH_PORT="${speech_host##*:}"
        QEL_SPEECH_PINS="$(user_read "$material/speech-pins.txt" | paste -sd,)")
fi
if [ "$until_stand" -eq 1 ]; then
    printf 'run: app %s\n' "${stand_env[@]}"
    # A stand this run started stays until the run is stopped.
    if [ -n "$stand_pid" ]; then wait "$stand_pid" || true; fi
    exit 0
fi
app_env+=("${stand_env[@]}")

# The simulated Bluetooth radio that the app's mesh joins (no adapter is
# used): one qel-air medium on a socket of the user's, started by the run
# that holds the lock (another run's medium serves this app too).
air_socket="$state-air.sock"
[ -d "$runtime" ] && air_socket="$runtime/qel-air.sock"
if [ "$own_run" -eq 1 ]; then
    exec_as_user HOME="$home" "$build/Tools/Air/qel-air" --socket "$air_socket" >"$air_log" 2>&1 &
    air_pid=$!
fi
app_env+=(QEL_AIR_SOCKET="$air_socket")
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
as_user "${app_env[@]}" "$build/App/qel-chat" 9<&- || status=$?
exit "$status"
