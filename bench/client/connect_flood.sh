#!/usr/bin/env bash
# The desktop client's window under openbox on a virtual display while its Socket.IO channel is
# flooded with connect packets (connect_flood.py, ORVANTA_FLOOD_PACKETS of them, 2 million by
# default): the longest a window manager's ping waited for its answer over 30 s. Prints the
# figure; asserts nothing.
# usage: bench/client/connect_flood.sh [build folder]
set -euo pipefail
BUILD="$(cd "${1:-$(dirname "$0")/../../build}" && pwd)"
CLIENT="$BUILD/app/client/orvanta"
STAND_IN="$BUILD/tools/local-service/orvanta-local-service"
HERE="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d /tmp/orvanta-connect-flood-XXXXXX)"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
"$STAND_IN" --data-folder "$XDG_DATA_HOME/orvanta" --threads 1 >"$root/stand-in.log" 2>&1 &
service=$!
for ((i = 0; i < 100; i++)); do grep -q '^ready$' "$root/stand-in.log" 2>/dev/null && break; sleep 0.1; done
port=$((20000 + RANDOM % 20000))
/usr/bin/python3 "$HERE/connect_flood.py" "$port" "${ORVANTA_FLOOD_PACKETS:-2000000}" >"$root/flood.log" 2>&1 &
flood=$!
for ((i = 0; i < 100; i++)); do grep -q '^ready$' "$root/flood.log" 2>/dev/null && break; sleep 0.1; done
sed -i "s|^ws-server=.*|ws-server=http://127.0.0.1:$port|" "$XDG_DATA_HOME/orvanta/miners.ini"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    openbox >/dev/null 2>&1 &
    sleep 1
    "$1" >"$3/client.log" 2>&1 &
    client=$!
    /usr/bin/python3 "$2/ping_window.py" "$client" 30
    kill "$client"; wait "$client" 2>/dev/null || true
' _ "$CLIENT" "$HERE" "$root"
grep -c flooded "$root/flood.log" | sed "s/^/connections flooded: /"
kill "$flood" "$service" 2>/dev/null || true
wait "$flood" "$service" 2>/dev/null || true
echo "logs in $root"
