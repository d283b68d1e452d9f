#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts the Orvanta client.
#
#   scripts/run.sh            the client against a local stand-in of the service on 127.0.0.1,
#                             with a throwaway data folder signed in to a demo account
#   scripts/run.sh --service  the client with your own data folder and settings
#
# Without a display ($DISPLAY unset) the client runs under xvfb-run for ORVANTA_DEMO_SECONDS
# (60 by default) and a screenshot is saved. Until the desktop client is built, the hashing
# benchmark runs instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

MODE=stand-in
if [[ "${1:-}" == "--service" ]]; then
    MODE=service
    shift
fi
DEMO_SECONDS="${ORVANTA_DEMO_SECONDS:-60}"

install_packages
configure_and_build

CLIENT="$(find "$BUILD_DIR/app" -type f -name orvanta -perm -u+x 2>/dev/null | head -n 1)"
if [[ -z "$CLIENT" ]]; then
    echo "The desktop client is not built yet; running the hashing benchmark instead."
    exec "$BUILD_DIR/bench/bench_hash" --benchmark_counters_tabular=true "$@"
fi

# Runs the client in the foreground; without a display, for a bounded time under a virtual one,
# and saves what the screen shows then.
run_client() {
    if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
        "$CLIENT" "$@"
        return
    fi
    local shot="$BUILD_DIR/orvanta-screenshot.png"
    echo "No display: running the client under xvfb-run for ${DEMO_SECONDS} s."
    # shellcheck disable=SC2016 # expanded by the inner shell
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
        "$0" "${@:4}" &
        client=$!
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
    ' "$CLIENT" "$shot" "$DEMO_SECONDS" "$ROOT/scripts/close-window.py" "$@"
    [[ -f "$shot" ]] && echo "Screenshot of the client: $shot"
}

if [[ "$MODE" == service ]]; then
    echo "Starting the client with your own data folder and settings."
    run_client "$@"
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

"$BUILD_DIR/tools/local-service/orvanta-local-service" --data-folder "$DATA_FOLDER" >"$SERVICE_LOG" 2>&1 &
SERVICE_PID=$!
stop_service() {
    kill "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
    tail -n 1 "$SERVICE_LOG" 2>/dev/null | sed 's/^/local stand-in: /'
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
echo " For your own settings and the real service: scripts/run.sh --service"
echo "================================================================================"
run_client "$@"
