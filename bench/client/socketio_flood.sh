#!/usr/bin/env bash
# Pings the desktop client's window as a window manager does (_NET_WM_PING, under openbox on a
# virtual display) while its Socket.IO channel is flooded by a real web-socket peer on loopback
# (socketio_flood.py: ORVANTA_FLOOD packets, "connect" by default, or "event"). Signed in to the
# local stand-in otherwise. Prints the longest a ping waited, the flood's size and the client's
# lines about it; asserts nothing.
# usage: bench/client/socketio_flood.sh [build folder] [client binary]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"
CLIENT="${2:-$CLIENT}"
kind="${ORVANTA_FLOOD:-connect}"
seconds="${ORVANTA_FLOOD_SECONDS:-30}"
root="$(mktemp -d /tmp/orvanta-flood-XXXXXX)"
client_sandbox "$root"
/usr/bin/python3 "$HERE/socketio_flood.py" "$kind" "$((seconds + 20))" >"$root/flood.txt" &
flooder=$!
for ((i = 0; i < 100; i++)); do grep -qs "^port" "$root/flood.txt" && break; sleep 0.05; done
port=$(awk '/^port/ { print $2 }' "$root/flood.txt")
sed -i "s|^ws-server=.*|ws-server=http://127.0.0.1:$port|" "$XDG_DATA_HOME/orvanta/miners.ini"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    "$1" >"$4/client.log" 2>&1 &
    client=$!
    printf "%s flood over %s s: " "$5" "$3"
    /usr/bin/python3 "$2/ping_window.py" "$client" "$3"
    kill "$client"; wait "$client" 2>/dev/null || true
' _ "$CLIENT" "$HERE" "$seconds" "$root" "$kind"
wait "$flooder" || true
tail -1 "$root/flood.txt"
echo "client: $(grep -c "WS API packets arrive faster" "$root/client.log" || true) cut-offs," \
    "$(grep -c "Connecting to WS API server" "$root/client.log" || true) handshakes"
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
echo "logs in $root"
