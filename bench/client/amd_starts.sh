#!/usr/bin/env bash
# Starts the desktop client ORVANTA_STARTS times (20 by default) under a virtual display with the
# software OpenCL platform presented as an AMD platform (amd_presented_opencl.c preloaded), so the
# window's thread and the hardware report's both list its devices at start. Each start runs until
# its window has shown for ORVANTA_SHOWN_SECONDS (5), then is quit with SIGTERM. Prints each
# start's status and the count of crashes; asserts nothing.
# usage: bench/client/amd_starts.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
STARTS="${ORVANTA_STARTS:-20}"
root="$(mktemp -d /tmp/orvanta-amd-starts-XXXXXX)"
opencl_shims "$root"
client_sandbox "$root"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    crashes=0
    for ((n = 1; n <= $4; n++)); do
        LD_PRELOAD="$3" "$1" >"$5/client-$n.log" 2>&1 &
        client=$!
        status=running
        if /usr/bin/python3 "$2/wait_window.py" "$client"; then
            sleep "${ORVANTA_SHOWN_SECONDS:-5}"
        fi
        if kill -0 "$client" 2>/dev/null; then
            kill -TERM "$client"
        fi
        wait "$client" && status=0 || status=$?
        # 128 + a signal other than the SIGTERM sent: a crash.
        if ((status > 128 && status != 143)); then
            crashes=$((crashes + 1))
        fi
        echo "start $n: status $status"
    done
    echo "crashes: $crashes of $4"
' _ "$CLIENT" "$HERE" "$root/amd.so" "$STARTS" "$root"
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
echo "logs in $root"
