#!/usr/bin/env bash
# Closes the desktop client's window under openbox on a virtual display while its graphics side
# readies its device: the software OpenCL platform presented as an AMD card
# (amd_presented_opencl.c) whose kernel builds take ORVANTA_SLOW_BUILD_MS longer
# (graphics_faults_opencl.c, 30 s by default). The demo coin mines on that device from the
# sign-in; the close comes ORVANTA_CLOSE_AFTER_S (3) seconds into the held build. Prints how long
# the window stayed on screen after the close and when the process ended, and keeps the screen
# right before the close and half a second after it (before-close.png, after-close.png); asserts
# nothing.
# usage: bench/client/graphics_close.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
export ORVANTA_SLOW_BUILD_MS="${ORVANTA_SLOW_BUILD_MS:-30000}"
root="$(mktemp -d /tmp/orvanta-graphics-close-XXXXXX)"
opencl_shims "$root"
client_sandbox "$root"
# The demo coin mines on graphics device 0 too.
printf '\n[gpu_state]\nmro\\0=true\n' >>"$XDG_DATA_HOME/orvanta/miners.ini"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    LD_PRELOAD="$3 $4" "$1" >"$5/client.log" 2>&1 &
    client=$!
    /usr/bin/python3 "$2/wait_window.py" "$client" || echo "no window"
    for ((i = 0; i < 1200; i++)); do grep -q "kernel build held" "$5/client.log" && break; sleep 0.05; done
    if ! grep -q "kernel build held" "$5/client.log"; then
        echo "no kernel build within 60 s"
    else
        sleep "${ORVANTA_CLOSE_AFTER_S:-3}"
        import -window root "$5/before-close.png"
        printf "close %s s into a %s-ms kernel build: " "${ORVANTA_CLOSE_AFTER_S:-3}" "$ORVANTA_SLOW_BUILD_MS"
        /usr/bin/python3 "$2/close_window.py" "$client" &
        closer=$!
        sleep 0.5
        import -window root "$5/after-close.png"
        wait "$closer"
    fi
    kill "$client" 2>/dev/null || true
    wait "$client" && echo "status 0" || echo "status $?"
' _ "$CLIENT" "$HERE" "$root/amd.so" "$root/faults.so" "$root"
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
echo "logs in $root"
