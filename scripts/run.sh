#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts the Orvanta client.
#
#   scripts/run.sh            the client against a local stand-in of the service on 127.0.0.1,
#                             with a throwaway data folder signed in to a demo account
#   scripts/run.sh --service  the client with your own data folder and settings
#
# Without a display ($DISPLAY unset) the client runs under xvfb-run for ORVANTA_DEMO_SECONDS
# (60 by default) on its Miner page and a screenshot is saved. Against the stand-in the client's
# console output goes to a file in the throwaway folder, and a short summary (signed in, coin
# mining, shares accepted, where the log is) follows. Only the client and the stand-in are built;
# scripts/test.sh builds the tests and benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

MODE=stand-in
if [[ "${1:-}" == "--service" ]]; then
    MODE=service
    shift
fi
DEMO_SECONDS="${ORVANTA_DEMO_SECONDS:-60}"

install_packages
BUILD_TARGETS="orvanta orvanta-local-service" configure_and_build

CLIENT="$(find "$BUILD_DIR/app" -type f -name orvanta -perm -u+x 2>/dev/null | head -n 1)"
if [[ -z "$CLIENT" ]]; then
    echo "The desktop client was not built."
    exit 1
fi

SHOT="$BUILD_DIR/orvanta-screenshot.png"
has_display() {
    [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]
}

# Runs the client in the foreground; without a display, for a bounded time under a virtual one,
# on its Miner page, and saves what the screen shows then in $SHOT.
run_client() {
    if has_display; then
        "$CLIENT" "$@"
        return
    fi
    rm -f "$SHOT"
    # Without a desktop there is rarely a session bus: an address that fails at once keeps the D-Bus
    # library from forking one out of the client's threads, which can hang the client.
    export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/orvanta-no-session-bus}"
    # shellcheck disable=SC2016 # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
        "$0" "${@:4}" &
        client=$!
        # The Miner page, where the coin table shows what mines (the window opens on Smart miner).
        "${3%/*}/click-window.py" "$client" 400 52 || echo "The Miner page could not be chosen."
        for ((i = 0; i < $2; i++)); do
            kill -0 "$client" 2>/dev/null || break
            sleep 1
        done
        import -window root "$1" || echo "No screenshot could be taken."
        # Closed as a user closes it, so the client quits in its own order; killed when it hangs.
        "$3" "$client" || true
        for ((i = 0; i < 15; i++)); do
            kill -0 "$client" 2>/dev/null || break
            sleep 1
        done
        kill "$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
    ' "$CLIENT" "$SHOT" "$DEMO_SECONDS" "$ROOT/scripts/close-window.py" "$@"
}

if [[ "$MODE" == service ]]; then
    echo "Starting the client with your own data folder and settings."
    has_display || echo "No display: running the client under xvfb-run for ${DEMO_SECONDS} s."
    run_client "$@"
    [[ -f "$SHOT" ]] && echo "Screenshot of the client: $SHOT"
    exit
fi

# A throwaway home: the client's settings, logs and caches, and its single-instance socket, stay
# apart from those of a client you may run yourself.
DEMO_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-run-XXXXXX")"
export HOME="$DEMO_ROOT/home" XDG_CONFIG_HOME="$DEMO_ROOT/config" XDG_DATA_HOME="$DEMO_ROOT/data"
export XDG_CACHE_HOME="$DEMO_ROOT/cache" TMPDIR="$DEMO_ROOT/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
# The client's data folder is named after its program.
DATA_FOLDER="$XDG_DATA_HOME/$(basename "$CLIENT")"
SERVICE_LOG="$DEMO_ROOT/local-service.log"
CLIENT_LOG="$DEMO_ROOT/client.log"

"$BUILD_DIR/tools/local-service/orvanta-local-service" --data-folder "$DATA_FOLDER" >"$SERVICE_LOG" 2>&1 &
SERVICE_PID=$!
stop_service() {
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
}
trap stop_service EXIT

for ((i = 0; i < 300; i++)); do
    grep -q '^ready$' "$SERVICE_LOG" 2>/dev/null && break
    kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$SERVICE_LOG"; echo "The local stand-in did not start."; exit 1; }
    sleep 0.2
done
grep -q '^ready$' "$SERVICE_LOG" || { cat "$SERVICE_LOG"; echo "The local stand-in did not start."; exit 1; }

grep -v '^ready$' "$SERVICE_LOG"
echo
echo "================================================================================"
echo " Running against a LOCAL STAND-IN of the service on 127.0.0.1, not the real one."
echo " Signed in as $(grep 'demo account' "$SERVICE_LOG" | sed 's/.*demo account *//')."
echo " Throwaway data folder: $DATA_FOLDER"
echo " Stand-in log: $SERVICE_LOG"
echo " Client output: $CLIENT_LOG"
echo " For your own settings and the real service: scripts/run.sh --service"
echo "================================================================================"
if has_display; then
    echo "The client runs until you close its window."
else
    echo "No display: running the client under xvfb-run for ${DEMO_SECONDS} s."
fi
run_client "$@" >"$CLIENT_LOG" 2>&1 || true
stop_service
trap - EXIT

# What happened, from the stand-in's log (sign-ins, the share counts of its last line) and the
# client's output.
# The ticker the window shows for a coin of the stand-in's configuration (its id when unknown).
ticker_of() {
    python3 - "$DATA_FOLDER/pools.config" "$1" 2>/dev/null <<'PY' || echo "${1^^}"
import json, sys
print(json.load(open(sys.argv[1]))[sys.argv[2]]["ticker"].upper())
PY
}

summary() {
    local counts signed mining=() accepted=0 rejected=0 entry id shares still=""
    counts="$(grep 'shares accepted/rejected:' "$SERVICE_LOG" | tail -n 1 | sed 's/.*rejected: //')"
    if grep -q '^signed in: ' "$SERVICE_LOG" || grep -q 'Logged in successfully' "$CLIENT_LOG"; then
        signed="yes, as $(grep 'demo account' "$SERVICE_LOG" | sed 's/.*demo account *//; s/ \/.*//')"
    else
        signed="no"
    fi
    IFS=',' read -ra entries <<<"$counts"
    for entry in "${entries[@]}"; do
        read -r id shares <<<"$entry"
        [[ -n "${shares:-}" ]] || continue
        accepted=$((accepted + ${shares%/*}))
        rejected=$((rejected + ${shares#*/}))
        ((${shares%/*} > 0)) && mining+=("$(ticker_of "$id")")
    done
    # Counts are final once the client has ended; one that still runs goes on mining.
    pgrep -f "^$CLIENT( |\$)" >/dev/null 2>&1 && still=" so far (the client still runs)"
    echo
    echo "================================================================================"
    echo " Summary"
    echo "  signed in:        $signed"
    echo "  coin mining:      ${mining[*]:-none}"
    echo "  shares accepted:  $accepted (rejected $rejected)$still"
    echo "  client output:    $CLIENT_LOG ($(wc -l <"$CLIENT_LOG") lines)"
    [[ -f "$SHOT" ]] && echo "  screenshot:       $SHOT"
    echo "================================================================================"
}
summary
