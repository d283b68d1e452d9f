#!/usr/bin/env bash
# The built client against the local stand-in service under a virtual display: it starts signed
# in, mines on the processor until the stand-in accepted shares, and quits in order when its
# window is closed (exit 0, no crash marker). A screenshot is kept in the build tree.
# usage: client_e2e.sh CLIENT STAND_IN CLOSE_WINDOW_SCRIPT OUTPUT_DIR
set -euo pipefail
CLIENT="$1" STAND_IN="$2" CLOSE="$3" OUT="$4"

ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-e2e-XXXXXX")"
export HOME="$ROOT/home" XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
export XDG_CACHE_HOME="$ROOT/cache" TMPDIR="$ROOT/tmp" XDG_RUNTIME_DIR="$ROOT/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
DATA="$XDG_DATA_HOME/$(basename "$CLIENT")"
LOG="$ROOT/stand-in.log"

"$STAND_IN" --data-folder "$DATA" --threads 1 --event-interval 500 --report-interval 500 >"$LOG" 2>&1 &
SERVICE=$!
cleanup() {
    kill "$SERVICE" 2>/dev/null || true
    wait "$SERVICE" 2>/dev/null || true
    rm -rf "$ROOT"
}
trap cleanup EXIT
for ((i = 0; i < 150; i++)); do
    grep -q '^ready$' "$LOG" && break
    sleep 0.2
done
grep -q '^ready$' "$LOG" || { cat "$LOG"; echo "FAIL: the stand-in did not start"; exit 1; }

# Accepted shares of any coin, from the stand-in's count lines ("xmr 3/0, ...").
accepted() {
    grep -oE '[a-z]+ [0-9]+/[0-9]+' "$LOG" | awk '{ split($2, n, "/"); if (n[1] > max) max = n[1] } END { print max + 0 }'
}

cat > "$ROOT/accepted.sh" <<SCRIPT
#!/usr/bin/env bash
grep -oE '[a-z]+ [0-9]+/[0-9]+' "$LOG" | awk '{ split(\$2, n, "/"); if (n[1] > max) max = n[1] } END { print max + 0 }'
SCRIPT
chmod +x "$ROOT/accepted.sh"

SHOT="$OUT/client-e2e.png"
STATUS="$ROOT/client.status"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$1" > "$2/client.out" 2>&1 &
    client=$!
    for ((i = 0; i < 90; i++)); do
        [[ $("$5") -gt 0 ]] && break
        kill -0 "$client" 2>/dev/null || break
        sleep 1
    done
    sleep 2
    import -window root "$3" 2>/dev/null || true
    "$4" "$client" || echo "no window to close"
    for ((i = 0; i < 45; i++)); do
        kill -0 "$client" 2>/dev/null || break
        sleep 1
    done
    if kill -0 "$client" 2>/dev/null; then
        kill -9 "$client"
        echo hung > "$2/client.status"
    else
        wait "$client"
        echo $? > "$2/client.status"
    fi
' _ "$CLIENT" "$ROOT" "$SHOT" "$CLOSE" "$ROOT/accepted.sh" &
wait $!

echo "stand-in: $(tail -n 1 "$LOG")"
echo "client status: $(cat "$STATUS" 2>/dev/null)"; tail -n 3 "$ROOT/client.out"
echo "screenshot: $SHOT"
result=0
[[ $(accepted) -gt 0 ]] || { echo "FAIL: no share was accepted"; result=1; }
[[ "$(cat "$STATUS" 2>/dev/null)" == 0 ]] || { echo "FAIL: the client ended with '$(cat "$STATUS" 2>/dev/null)'"; tail -n 30 "$ROOT/client.out"; result=1; }
[[ ! -e "$DATA/.miners_lock" ]] || { echo "FAIL: the crash marker was left behind"; tail -n 20 "$ROOT/client.out"; ls -la "$DATA"; result=1; }
[[ $result == 0 ]] && echo "client end to end: passed"
exit $result
