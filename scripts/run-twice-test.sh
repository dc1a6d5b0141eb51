#!/usr/bin/env bash
# The run command started while it runs: the first run's stand keeps every
# file it wrote (its pin, its registry and digest, its nodes' pid files, its
# log), and the second run finds that stand and would start the app against
# it with the same CA, pin and registry. As root the first run is one new
# account's and the second run comes once from the same account and once
# from another new account (each as `sudo bash scripts/run.sh` runs for the
# account behind sudo); as any other user both runs are that user's.
#
#   bash scripts/run-twice-test.sh QEL_STAND_PROGRAM
#
# The runs stop before the app (QEL_RUN_UNTIL=stand) and use the given stand
# program as it is built (QEL_RUN_BUILT), on free ports and a published
# folder of the test's own, so a stand already running on 7443 is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

say() { echo "run twice: $*"; }
fail() { say "FAILED: $*" >&2; exit 1; }

program="${1:-}"
[ -x "$program" ] || fail "no stand program given (got '$program')"

work="$(mktemp -d)"
chmod 755 "$work"
users=()
first_pid=""
cleanup() {
    if [ -n "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then
        kill -TERM "$first_pid" 2>/dev/null || true
        wait "$first_pid" 2>/dev/null || true
    fi
    local account
    for account in "${users[@]}"; do
        userdel -r -f "$account" >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The programs where a build keeps them, readable by every account.
mkdir -p "$work/built/Stand"
install -m 755 "$program" "$work/built/Stand/qel-stand"
install -d -m 755 "$work/published"

# Two free ports side by side, away from 7443 and 443.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for _ in $(seq 1 50); do
    candidate=$(( 20000 + RANDOM % 20000 ))
    if ! listening "$candidate" && ! listening $(( candidate + 1 )); then port="$candidate"; break; fi
done
[ -n "$port" ] || fail "no two free ports"

if [ "$(id -u)" -eq 0 ]; then
    for tool in useradd userdel runuser; do
        command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
    done
    first_user="qelfirst$$"
    second_user="qelsecond$$"
    for account in "$first_user" "$second_user"; do
        useradd -m -s /bin/bash "$account"
        users+=("$account")
    done
    first_home="$(getent passwd "$first_user" | cut -d: -f6)"
    state="$first_home/.local/state/qel-stand"
    runs=(first "$first_user" same "$first_user" other "$second_user")
else
    first_user="$(id -un)"
    state="$work/state"
    runs=(first "$first_user" same "$first_user")
fi

# One run of the run command as `account` (through sudo's variables when
# root), in place of the (sub)shell that calls it.
run_as() {
    local account="$1"
    shift
    local who=()
    if [ "$(id -u)" -eq 0 ]; then who=(SUDO_USER="$account"); fi
    exec env -u DISPLAY -u WAYLAND_DISPLAY "${who[@]}" QEL_RUN_BUILT="$work/built" QEL_RUN_UNTIL=stand \
        QEL_STAND_PORT="$port" QEL_SPEECH_PORT=$(( port + 1 )) QEL_STAND_PUBLISH="$work/published" \
        QEL_RUN_X11_SOCKETS="${x11:-$work/x11}" \
        ${QEL_STAND_STATE_FOR_TEST:+QEL_STAND_STATE="$QEL_STAND_STATE_FOR_TEST"} "$@" bash "$root/scripts/run.sh"
}
[ "$(id -u)" -eq 0 ] || export QEL_STAND_STATE_FOR_TEST="$state"

# X servers' sockets, for runs given no display: one of another account's
# before each run's account's own (as root; else only the user's own).
socket_at() { python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"; }
install -d -m 755 "$work/x11" "$work/x11-others"
socket_at "$work/x11/X5"
if [ "$(id -u)" -eq 0 ]; then
    socket_at "$work/x11/X2"
    socket_at "$work/x11/X8"
    chown nobody "$work/x11/X2"
    chown "$first_user" "$work/x11/X5"
    chown "$second_user" "$work/x11/X8"
    socket_at "$work/x11-others/X2"
    chown nobody "$work/x11-others/X2"
fi
# The display a run took, as it said.
display_of() {
    local account="$1" log="$2"
    case "$account" in
        "$first_user") grep -q "^run: no DISPLAY given; the app takes :5, $account's own X server" "$log" ;;
        *) grep -q "^run: no DISPLAY given; the app takes :8, $account's own X server" "$log" ;;
    esac
}

# The app's settings a run printed, without the paths (each run has its own copy).
settings() { sed -n 's/^run: app \(QEL_CLASSIC_PIN\|QEL_CLOUD_NODES_SHA256\|QEL_SPEECH_PINS\|QEL_SPEECH_PORT\)=/\1=/p' "$1"; }
setting() { sed -n "s/^run: app $2=//p" "$1"; }

# What identifies each file the first stand and its run wrote: inode, time, size, bytes.
marks() {
    local file
    for file in "$state/pin.txt" "$state/ca.pem" "$state/cloud-nodes.json" "$state/cloud-nodes.sha256" \
        "$state/cloud-nodes/node-a/pid" "$state/cloud-nodes/node-b/pid" "$state/stand.lock" \
        "$state.log" "$state-air.log"; do
        [ -f "$file" ] || { echo "missing $file"; continue; }
        echo "$(stat -c '%n %i %y %s' "$file") $(sha256sum <"$file" | cut -d' ' -f1)"
    done
    find "$work/published" -mindepth 2 -printf 'published %P\n' | sort
}

started=$(date +%s)
run_as "$first_user" >"$work/first.log" 2>&1 &
first_pid=$!
for _ in $(seq 1 600); do
    grep -q '^run: app QEL_SPEECH_PINS=' "$work/first.log" && break
    kill -0 "$first_pid" 2>/dev/null || { cat "$work/first.log" >&2; fail "the first run ended"; }
    sleep 0.1
done
grep -q '^run: app QEL_SPEECH_PINS=' "$work/first.log" || { cat "$work/first.log" >&2; fail "the first run's stand never got ready"; }
display_of "$first_user" "$work/first.log" || { cat "$work/first.log" >&2; fail "the first run took another display than its user's"; }
before="$(marks)"
grep -q '^missing' <<<"$before" && { echo "$before" >&2; fail "the first stand left out a file"; }
expected="$(settings "$work/first.log")"
[ -n "$(setting "$work/first.log" QEL_CLOUD_NODES_SHA256)" ] || fail "the first run gives the app no registry"
# Each account gets cloud space, or the cloud page could copy nothing.
stand_args="$(ps -o args= -C qel-stand | grep -F -- "--listen 127.0.0.1:$port" || true)"
grep -qF -- "--cloud-quota 1073741824" <<<"$stand_args" ||
    fail "the first run's stand gives no cloud quota: $stand_args"

set -- "${runs[@]:2}"
while [ "$#" -gt 0 ]; do
    name="$1" account="$2"
    shift 2
    log="$work/$name.log"
    status=0
    (run_as "$account") >"$log" 2>&1 </dev/null || status=$?
    [ "$status" -eq 0 ] || { cat "$log" >&2; fail "the $name run ended with $status"; }
    grep -q "^run: the stand of $first_user already listens on 127.0.0.1:$port" "$log" ||
        { cat "$log" >&2; fail "the $name run did not find the first run's stand"; }
    display_of "$account" "$log" || { cat "$log" >&2; fail "the $name run took another display than its user's"; }
    [ "$(settings "$log")" = "$expected" ] ||
        { diff <(echo "$expected") <(settings "$log") >&2 || true; fail "the $name run gives the app other settings"; }
    # What the app would read is the account's own and matches its digest.
    ca="$(setting "$log" SSL_CERT_FILE)"
    nodes="$(setting "$log" QEL_CLOUD_NODES)"
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$account" -- test -r "$ca" || fail "the $name run's account cannot read $ca"
        [ "$(stat -c %U "$nodes")" = "$account" ] || fail "the $name run's registry copy is not $account's"
        # The log of the air this run starts is the account's, made before
        # the run's own shell (root's) writes it.
        home="$(getent passwd "$account" | cut -d: -f6)"
        [ "$(stat -c %U "$home/.local/state/qel-stand-air.log" 2>/dev/null)" = "$account" ] ||
            fail "the $name run's air log is not $account's"
    fi
    cmp -s "$ca" "$state/ca.pem" || fail "the $name run's CA is not the first stand's"
    [ "$(sha256sum <"$nodes" | cut -d' ' -f1)" = "$(setting "$log" QEL_CLOUD_NODES_SHA256)" ] ||
        fail "the $name run's registry does not match its digest"
    after="$(marks)"
    [ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") >&2 || true; fail "the $name run changed the first stand's files"; }
    kill -0 "$first_pid" 2>/dev/null && listening "$port" || fail "the first stand is gone after the $name run"
    say "the $name run ($account) found the first stand and changed nothing"
done

# With only another account's X server, a run takes it and says whose it is.
if [ "$(id -u)" -eq 0 ]; then
    status=0
    (x11="$work/x11-others" run_as "$second_user") >"$work/others-display.log" 2>&1 </dev/null || status=$?
    [ "$status" -eq 0 ] && grep -q "^run: no DISPLAY given and no X server of $second_user's; the app takes :2, the X server of nobody" \
        "$work/others-display.log" || { cat "$work/others-display.log" >&2; fail "a run took another's display unsaid"; }
    say "a run names the display it takes, its user's own first"
fi

# A published folder that others may write is not taken.
if [ "$(id -u)" -eq 0 ]; then
    published="$work/published/$(id -u "$first_user")"
    chmod g+w "$published"
    status=0
    (run_as "$second_user") >"$work/untrusted.log" 2>&1 </dev/null || status=$?
    chmod g-w "$published"
    [ "$status" -ne 0 ] && grep -q "may trust in $published" "$work/untrusted.log" ||
        { cat "$work/untrusted.log" >&2; fail "a published folder open to the group was trusted"; }
    ! grep -q '^run: app ' "$work/untrusted.log" || fail "the app got settings from a folder open to the group"
    say "a published folder open to the group is refused"
fi

# The first run, stopped, takes its stand and what it published away.
kill -TERM "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_pid=""
! listening "$port" || fail "the first stand still listens after its run stopped"
[ -z "$(find "$work/published" -mindepth 2)" ] || fail "the stopped run left its published files"
[ -z "$(find "$work/published" -mindepth 1)" ] || fail "the stopped run left its published folder"
say "ok in $(( $(date +%s) - started )) s"
