#!/usr/bin/env bash
# Starts the desktop client against the local stand-in under a virtual display with every sync to
# the disk made ORVANTA_SLOW_SYNC_MS (3000 by default) slower, as on a USB stick or a network
# home: the time to the window shown, and the longest a window manager's ping waited for its
# answer over twenty seconds. Once as a first start (no coin settings yet, no identifier file),
# once as a later start. Prints the figures; asserts nothing.
# usage: bench/client/slow_disk.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
export ORVANTA_SLOW_SYNC_MS="${ORVANTA_SLOW_SYNC_MS:-3000}"

measure() {
    local first="$1" label="$2"
    local root
    root="$(mktemp -d /tmp/orvanta-slow-disk-XXXXXX)"
    gcc -shared -fPIC -O2 -o "$root/slow_fsync.so" "$HERE/slow_fsync.c" -ldl
    local service
    client_sandbox "$root"
    local ini="$XDG_DATA_HOME/orvanta/miners.ini"
    # Nothing mines: the figures are the disk's.
    sed -i 's/^mro\\running=true/mro\\running=false/' "$ini"
    if [[ "$first" == 1 ]]; then
        # No coin settings yet: a first run, which writes the autostart entry and the identifier.
        sed -i '/^\[miners\]/,/^$/d' "$ini"
    else
        echo "{00000000-1111-2222-3333-444444444444}" >"$XDG_DATA_HOME/orvanta/appId.txt"
    fi
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
        LD_PRELOAD="$4" "$1" >"$5/client.log" 2>&1 &
        client=$!
        printf "%s: " "$3"
        /usr/bin/python3 "$2/ping_window.py" "$client" 20
        kill "$client"; wait "$client" 2>/dev/null || true
    ' _ "$CLIENT" "$HERE" "$label" "$root/slow_fsync.so" "$root"
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    rm -rf "$root"
}

measure 1 "first start, each sync ${ORVANTA_SLOW_SYNC_MS} ms"
measure 0 "later start, each sync ${ORVANTA_SLOW_SYNC_MS} ms"
