#!/usr/bin/env bash
# Makes a Debian or Ubuntu machine ready to build and test the project.
# Idempotent; run as root. OpenSSL 3.5 is built when the system's is older:
# run as root, into the machine-wide prefix /usr/local/lib/qel/openssl-3.5,
# which the build of every user finds (a run under sudo builds as the user
# behind it); else, or with QEL_CACHE set, into the cache prefix
# ~/.cache/qel/openssl-3.5 ($QEL_CACHE/openssl-3.5).
# With --print-openssl-prefix the prefix taken is printed on the standard
# output at the end (an empty line when the system's OpenSSL is used).
set -euo pipefail

print_prefix=0
[ "${1:-}" = --print-openssl-prefix ] && print_prefix=1

CACHE_ROOT="${QEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qel}"
SHARED_PREFIX=/usr/local/lib/qel/openssl-3.5
CACHE_PREFIX="$CACHE_ROOT/openssl-3.5"
OPENSSL_PREFIX="$CACHE_PREFIX"
if [ -z "${QEL_CACHE:-}" ] && [ "$(id -u)" -eq 0 ]; then OPENSSL_PREFIX="$SHARED_PREFIX"; fi
JOBS="$(nproc)"

log() { printf 'setup: %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(
    build-essential g++ clang lld libclang-rt-dev cmake ninja-build pkg-config git ccache
    libgtest-dev libgmock-dev libbenchmark-dev libasio-dev
    libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev
    libsecret-1-dev gnome-keyring dbus dbus-x11 libglib2.0-bin
    dpkg-dev devscripts perl ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-qmllint-plugins qt6-svg-dev libgl-dev libxkbcommon-dev fonts-dejavu-core
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-shapes
    qml6-module-qt5compat-graphicaleffects qml6-module-qttest
    qt6-image-formats-plugins libpoppler-qt6-dev qml6-module-qtquick-dialogs
    qml6-module-qt-labs-folderlistmodel
    espeak-ng libespeak-ng-dev libpocketsphinx-dev pocketsphinx-en-us
    libpulse-dev pulseaudio
    libx264-dev libavcodec-dev libavutil-dev libswscale-dev libsoundtouch-dev
    libavformat-dev libswresample-dev
    libqrencode-dev libzbar-dev
    fonts-liberation
    libjpeg62-turbo-dev libimage-exiftool-perl
    sudo fonts-noto-color-emoji qt6-translations-l10n
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        log "installing ${missing[*]}"
        as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

PROBE_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/openssl_probe.c"

# True when the OpenSSL found with the given compiler flags offers ML-DSA-87,
# ML-KEM-1024 and the SecP384r1MLKEM1024 group.
openssl_probe() {
    local exe
    exe="$(mktemp)"
    if cc -o "$exe" "$PROBE_SRC" "$@" -lpthread -ldl >/dev/null 2>&1 && "$exe" >/dev/null 2>&1; then
        rm -f "$exe"; return 0
    fi
    rm -f "$exe"; return 1
}

# True when the given prefix (the one to make, by default) holds a usable OpenSSL.
openssl_ready() {
    local prefix="${1:-$OPENSSL_PREFIX}"
    [ -f "$prefix/lib/libcrypto.a" ] &&
        openssl_probe -I"$prefix/include" "$prefix/lib/libssl.a" "$prefix/lib/libcrypto.a"
}

system_openssl_new_enough() {
    dpkg-query -W -f='${Status}' libssl-dev 2>/dev/null | grep -q "install ok installed" &&
        openssl_probe -lssl -lcrypto
}

# The mirror that the system's apt sources already use for the main archive.
mirror_uri() {
    local uri=""
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        uri="$(awk '/^URIs:/{print $2}' /etc/apt/sources.list.d/debian.sources | grep -v security | head -n1)"
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri="$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list | grep -v security | head -n1)"
    fi
    [ -n "$uri" ] || { log "no Debian mirror found in the apt sources"; return 1; }
    printf '%s\n' "$uri"
}

add_trixie_sources() {
    local list=/etc/apt/sources.list.d/qel-trixie-src.sources uri
    uri="$(mirror_uri)"
    if [ ! -f "$list" ] || ! grep -q "$uri" "$list"; then
        log "adding deb-src for trixie from $uri"
        as_root tee "$list" >/dev/null <<SRC
Types: deb-src
URIs: $uri
Suites: trixie trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        as_root apt-get update -qq
    fi
}

build_openssl() {
    if openssl_ready; then
        log "OpenSSL 3.5 already in $OPENSSL_PREFIX"
        return
    fi
    # One that an earlier setup built into root's own cache is copied, not
    # built again.
    if [ "$OPENSSL_PREFIX" != "$CACHE_PREFIX" ] && openssl_ready "$CACHE_PREFIX"; then
        log "copying OpenSSL 3.5 from $CACHE_PREFIX to $OPENSSL_PREFIX"
        rm -rf "$OPENSSL_PREFIX"
        mkdir -p "$(dirname "$OPENSSL_PREFIX")"
        cp -a "$CACHE_PREFIX" "$OPENSSL_PREFIX.new"
        chown -R 0:0 "$OPENSSL_PREFIX.new"
        chmod -R a+rX,go-w "$OPENSSL_PREFIX.new"
        mv "$OPENSSL_PREFIX.new" "$OPENSSL_PREFIX"
        openssl_ready && return
        log "the copy in $OPENSSL_PREFIX is not usable; building it"
    fi
    add_trixie_sources
    local work="$CACHE_ROOT/openssl-src"
    rm -rf "$work" "$OPENSSL_PREFIX"
    mkdir -p "$work"
    local versions
    versions="$(apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/{print $2}' | grep -E '^3\.(5|6|7|8|9)' | sort -Vr | uniq)"
    [ -n "$versions" ] || { log "no openssl 3.5 source package listed"; exit 1; }
    local got=""
    for v in $versions; do
        log "fetching openssl source $v"
        if (cd "$work" && apt-get source -qq --download-only "openssl=$v" >/dev/null 2>&1); then
            got="$v"; break
        fi
        rm -rf "${work:?}"/*
    done
    [ -n "$got" ] || { log "the mirror serves no listed openssl 3.5 source"; exit 1; }
    local orig
    orig="$(ls "$work"/openssl_*.orig.tar.* | head -n1)"
    mkdir -p "$work/tree"
    tar -xf "$orig" -C "$work/tree" --strip-components=1
    log "building OpenSSL $got into $OPENSSL_PREFIX"
    (
        cd "$work/tree"
        ./Configure no-shared no-docs no-tests no-apps -fPIC \
            --prefix="$OPENSSL_PREFIX" --openssldir="$OPENSSL_PREFIX/ssl" --libdir=lib &&
            make -j"$JOBS" && make install_sw
    ) >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; log "OpenSSL build failed"; exit 1; }
    rm -rf "$work"
    chmod -R a+rX,go-w "$OPENSSL_PREFIX"
    openssl_ready || { log "built OpenSSL lacks ML-DSA-87, ML-KEM-1024 or SecP384r1MLKEM1024"; exit 1; }
}

install_packages
# A user's own setup takes the machine-wide prefix when root made one.
if [ "$OPENSSL_PREFIX" != "$SHARED_PREFIX" ] && [ -z "${QEL_CACHE:-}" ] && openssl_ready "$SHARED_PREFIX"; then
    OPENSSL_PREFIX="$SHARED_PREFIX"
fi
if system_openssl_new_enough; then
    log "system OpenSSL is new enough"
    OPENSSL_PREFIX=""
else
    build_openssl
fi
[ "$print_prefix" -eq 0 ] || printf '%s\n' "$OPENSSL_PREFIX"
