#!/usr/bin/env bash
# Closes the desktop client's window under openbox on a virtual display while every sync to the
# disk takes ORVANTA_SLOW_SYNC_MS longer (slow_fsync.c), signed in to the local stand-in with the
# demo coin mining: how long the window stays on screen after the close and when the process
# ends. Then the same close with the session ending 5 s into it (the X server goes), and the next
# start: whether the crash marker was left and whether the coin mines again. Prints the figures;
# asserts nothing.
# usage: bench/client/slow_close.sh [build folder]   (ORVANTA_SLOW_SYNC_MS: 5000 by default)
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
export ORVANTA_SLOW_SYNC_MS="${ORVANTA_SLOW_SYNC_MS:-5000}"
export ORVANTA_SLOW_SYNC_LOG=1
root="$(mktemp -d /tmp/orvanta-slow-close-XXXXXX)"
gcc -shared -fPIC -O2 -o "$root/slow_fsync.so" "$HERE/slow_fsync.c" -ldl
client_sandbox "$root"
marker="$XDG_DATA_HOME/orvanta/.miners_lock"

display_up() {
    local number=$1
    Xvfb ":$number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xserver=$!
    for ((i = 0; i < 100; i++)); do [[ -e "/tmp/.X11-unix/X$number" ]] && break; sleep 0.05; done
    DISPLAY=":$number" openbox >/dev/null 2>&1 &
    sleep 1
    export DISPLAY=":$number"
}

start_client() {
    LD_PRELOAD="$root/slow_fsync.so" "$CLIENT" >>"$root/client-$1.log" 2>&1 &
    client=$!
    /usr/bin/python3 "$HERE/wait_window.py" "$client"
}

number=$((90 + RANDOM % 100))
display_up "$number"
start_client 1
sleep 20 # signed in, mining, the start's own writes done
printf "close, every sync %s ms slower: " "$ORVANTA_SLOW_SYNC_MS"
/usr/bin/python3 "$HERE/close_window.py" "$client"
wait "$client" 2>/dev/null && echo "status 0" || echo "status $?"
echo "crash marker left: $([[ -e "$marker" ]] && echo yes || echo no)"

start_client 2
sleep 20
/usr/bin/python3 "$HERE/close_window.py" "$client" >"$root/close-2.txt" &
closer=$!
sleep 5
kill "$xserver" # the session ends 5 s into the close
wait "$closer" 2>/dev/null || true
wait "$client" 2>/dev/null && echo "session ended 5 s into the close: status 0" ||
    echo "session ended 5 s into the close: status $?"
echo "crash marker left: $([[ -e "$marker" ]] && echo yes || echo no)"
grep -i "running=" "$XDG_DATA_HOME/orvanta/miners.ini" | head -3 || true

display_up $((number + 1))
start_client 3
sleep 20
echo "next start: $(grep -c "Share Accepted" "$root/client-3.log" || true) shares accepted in its first 20 s"
kill "$client" 2>/dev/null; wait "$client" 2>/dev/null || true
kill "$xserver" 2>/dev/null || true
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
echo "logs in $root"
