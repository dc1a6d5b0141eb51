#!/usr/bin/env bash
# Sets the machine up, builds the project and starts the local stand-in
# server on 127.0.0.1:7443 (state in ~/.local/state/qel-stand). Extra
# arguments go to the server. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/run -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF >/dev/null
cmake --build build/run --target qel-stand

state="${QEL_STAND_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/qel-stand}"
mkdir -p "$state"
exec build/run/Stand/qel-stand --state "$state" --listen 127.0.0.1:7443 "$@"
