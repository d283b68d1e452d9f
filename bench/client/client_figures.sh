#!/usr/bin/env bash
# Measures the desktop client against the local stand-in under a virtual display: time from start
# to the main window shown, then processor use and resident memory over ten seconds, once with
# the demo coin idle and once with it mining on one thread. The client runs at the lowest
# priority, so the figures mean something only on an otherwise idle machine. Prints the figures;
# asserts nothing.
# usage: bench/client/client_figures.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/sandbox.sh"
client_paths "${1:-}"

measure() {
    local threads="$1" label="$2"
    local root
    root="$(mktemp -d /tmp/orvanta-figures-XXXXXX)"
    local service
    client_sandbox "$root" "$(( threads > 0 ? threads : 1 ))"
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
