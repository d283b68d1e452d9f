#!/usr/bin/env bash
# Runs the desktop client for ORVANTA_RUN_SECONDS (60) under openbox on a virtual display with a
# graphics side that fails to start: the software OpenCL platform presented as an AMD card
# (amd_presented_opencl.c) on which no device context can be made (graphics_faults_opencl.c).
# ORVANTA_GRAPHICS_FAULT=index: the device context is made, but the coin's stored selection names
# a device that does not exist (device 5). The demo coin mines on the processor and on the
# selected device from the sign-in. Prints the lines the
# client wrote to its standard error and output streams over the run, and the coin log's lines
# about the graphics side; asserts nothing.
# usage: bench/client/failed_graphics.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
fault="${ORVANTA_GRAPHICS_FAULT:-context}"
device=0
if [[ "$fault" == index ]]; then device=5; else export ORVANTA_FAIL_CONTEXT=1; fi
seconds="${ORVANTA_RUN_SECONDS:-60}"
root="$(mktemp -d /tmp/orvanta-failed-graphics-XXXXXX)"
opencl_shims "$root"
client_sandbox "$root"
printf '\n[gpu_state]\nmro\\%s=true\n' "$device" >>"$XDG_DATA_HOME/orvanta/miners.ini"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    LD_PRELOAD="$3 $4" "$1" >"$5/stdout.txt" 2>"$5/stderr.txt" &
    client=$!
    /usr/bin/python3 "$2/wait_window.py" "$client" || echo "no window"
    sleep "$6"
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
' _ "$CLIENT" "$HERE" "$root/amd.so" "$root/faults.so" "$root" "$seconds"
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
echo "over ${seconds} s with a failed graphics side ($fault):"
echo "  standard error: $(wc -l <"$root/stderr.txt") lines, $(grep -ci "gpu" "$root/stderr.txt" || true) about the graphics side"
echo "  standard output: $(wc -l <"$root/stdout.txt") lines, $(grep -ci "gpu" "$root/stdout.txt" || true) about the graphics side"
for log in "$XDG_DATA_HOME"/orvanta/log/*.log; do
    echo "  $(basename "$log"): $(wc -l <"$log") lines, $(grep -ci "gpu" "$log" || true) about the graphics side"
done
echo "logs in $root"
