#!/usr/bin/env bash
# Measures the desktop client against the local stand-in under a virtual display: time from start
# to the main window shown, then processor use and resident memory over ten seconds, once with
# the demo coin idle and once with it mining on one thread. The client runs at the lowest
# priority, so the figures mean something only on an otherwise idle machine. Prints the figures;
# asserts nothing.
# usage: bench/client/client_figures.sh [build folder]
set -euo pipefail
BUILD="$(cd "${1:-$(dirname "$0")/../../build}" && pwd)"
CLIENT="$BUILD/app/client/orvanta"
STAND_IN="$BUILD/tools/local-service/orvanta-local-service"
HERE="$(cd "$(dirname "$0")" && pwd)"

measure() {
    local threads="$1" label="$2"
    local root
    root="$(mktemp -d /tmp/orvanta-figures-XXXXXX)"
    export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
    export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
    # No session bus, failing at once, so the D-Bus library does not fork one out of the client.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
    "$STAND_IN" --data-folder "$XDG_DATA_HOME/orvanta" --threads "$(( threads > 0 ? threads : 1 ))" >"$root/stand-in.log" 2>&1 &
    local service=$!
    for ((i = 0; i < 100; i++)); do grep -q '^ready$' "$root/stand-in.log" && break; sleep 0.1; done
    # Idle: the demo coin's stored "running" flag off, so nothing starts at sign-in.
    [[ "$threads" == 0 ]] && sed -i 's/^mro\\running=true/mro\\running=false/' "$XDG_DATA_HOME/orvanta/miners.ini"
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
        start=$(date +%s.%N)
        "$1" >/dev/null 2>&1 &
        client=$!
        /usr/bin/python3 "$2/wait_window.py" "$client"
        shown=$(date +%s.%N)
        sleep 15 # mining, when asked, has started and warmed up
        ticks() { awk "{ print \$14 + \$15 }" /proc/$client/stat; }
        t0=$(ticks); sleep 10; t1=$(ticks)
        rss=$(awk "/VmRSS/ { print \$2 }" /proc/$client/status)
        hz=$(getconf CLK_TCK)
        printf "%s: window shown after %.2f s; processor %.1f %% of one core; resident %d MiB\n" "$3" \
            "$(echo "$shown - $start" | bc)" "$(echo "($t1 - $t0) * 100 / $hz / 10" | bc -l)" "$((rss / 1024))"
        kill "$client"; wait "$client" 2>/dev/null || true
    ' _ "$CLIENT" "$HERE" "$label"
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    rm -rf "$root"
}

measure 0 "signed in, not mining"
measure 1 "signed in, one coin mining on one thread"
