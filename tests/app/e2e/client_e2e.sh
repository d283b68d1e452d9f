#!/usr/bin/env bash
# The built client against the local stand-in service under a virtual display: it starts signed
# in, mines on the processor until the stand-in accepted shares, and quits in order when its
# window is closed or it gets SIGTERM (exit 0, no crash marker). A screenshot is kept in the
# build tree.
# usage: client_e2e.sh CLIENT STAND_IN CLOSE_WINDOW_SCRIPT OUTPUT_DIR
set -euo pipefail
CLIENT="$1" STAND_IN="$2" CLOSE="$3" OUT="$4"

ROOT="$(mktemp -d "${TMPDIR:-/tmp}/orvanta-e2e-XXXXXX")"
export HOME="$ROOT/home" XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data"
export XDG_CACHE_HOME="$ROOT/cache" TMPDIR="$ROOT/tmp" XDG_RUNTIME_DIR="$ROOT/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No session bus, and one that fails at once: without an address the D-Bus library would start one
# itself, forking from the client's many threads, and that once hung the client before its window.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/no-session-bus"
unset QT_QPA_PLATFORM
DATA="$XDG_DATA_HOME/$(basename "$CLIENT")"
LOG="$ROOT/stand-in.log"
# The limits of the waits below grow with the slowdown of a sanitizer build.
SCALE="${ORVANTA_TEST_WAIT_SCALE:-1}"
export SCALE

"$STAND_IN" --data-folder "$DATA" --threads 1 --event-interval 500 --report-interval 500 >"$LOG" 2>&1 &
SERVICE=$!
XVFB=""
cleanup() {
    kill "$SERVICE" $XVFB 2>/dev/null || true
    wait "$SERVICE" $XVFB 2>/dev/null || true
    [[ -n "${KEEP_E2E:-}" ]] && echo "kept: $ROOT" || rm -rf "$ROOT"
}
trap cleanup EXIT
for ((i = 0; i < 150 * SCALE; i++)); do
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
# Rounds in one virtual display: the window closed as soon as it shows (twice), closed after a
# new accepted share (a screenshot first), and SIGTERM after a new share. Each must end with status
# 0 within a few seconds and leave no crash marker; a crash marker would also stop the next
# round from mining, as the start after a crash clears the stored choices.
cat > "$ROOT/rounds.sh" <<'SCRIPT'
#!/usr/bin/env bash
CLIENT="$1" ROOT="$2" SHOT="$3" CLOSE="$4" ACCEPTED="$5" DATA="$6"
failed=0
round() {
    local name="$1" how="$2" i client shares
    shares=$("$ACCEPTED")
    local from
    from=$(($( (wc -l < "$ROOT/client.out") 2>/dev/null || echo 0) + 1))
    echo "=== round $name" >> "$ROOT/client.out"
    # A session of its own, as a program started from a desktop gets a scheduling group of its
    # own: the client lowers its priority to the lowest, which otherwise ranks it below every
    # test running beside it in this group, and a loaded run then starves its mining.
    setsid "$CLIENT" >> "$ROOT/client.out" 2>&1 &
    client=$!
    if [[ $how == share || $how == sigterm ]]; then
        for ((i = 0; i < 900 * SCALE; i++)); do
            (($("$ACCEPTED") > shares)) && break
            kill -0 "$client" 2>/dev/null || break
            sleep 0.1
        done
        (($("$ACCEPTED") > shares)) || { echo "FAIL $name: no new share was accepted"; failed=1; }
        [[ $how == share ]] && { import -window root "$SHOT" 2>/dev/null || true; }
    fi
    if [[ $how == sigterm ]]; then
        kill -TERM "$client"
    else
        # Closed as soon as a window of the client is there to close.
        for ((i = 0; i < 600 * SCALE; i++)); do
            "$CLOSE" "$client" 2>/dev/null && break
            kill -0 "$client" 2>/dev/null || break
            sleep 0.05
        done
    fi
    # The end is waited for, up to a minute: a client that hangs never ends, and a loaded machine
    # takes seconds more than an idle one.
    for ((i = 0; i < 600 * SCALE; i++)); do
        kill -0 "$client" 2>/dev/null || break
        sleep 0.1
    done
    local status
    if kill -0 "$client" 2>/dev/null; then
        # Where it hangs, for whoever reads the failure.
        command -v gdb >/dev/null && gdb -p "$client" -batch -ex "thread apply all bt" 2>/dev/null \
            | grep -E '^(Thread|#)' | head -n 150
        # Whether the first close was lost on the way or ignored: a second one is still a failure.
        if [[ $how == window ]] && "$CLOSE" "$client" 2>/dev/null; then
            for ((i = 0; i < 50 * SCALE; i++)); do
                kill -0 "$client" 2>/dev/null || break
                sleep 0.1
            done
            kill -0 "$client" 2>/dev/null && echo "$name: a second close was ignored too" \
                || echo "$name: a second close ended it, the first was lost"
        fi
        kill -9 "$client" 2>/dev/null
        wait "$client" 2>/dev/null
        status=hung
    else
        wait "$client"
        status=$?
    fi
    echo "round $name: status $status"
    if [[ $status != 0 ]]; then
        echo "FAIL $name: the client ended with '$status'"
        failed=1
        # A sanitizer's report of this round, for whoever reads the failure.
        tail -n "+$from" "$ROOT/client.out" | sed -n '/^==[0-9]*==ERROR\|^WARNING: [A-Za-z]*Sanitizer\|runtime error/,/^SUMMARY/p' | head -n 150
    fi
    [[ ! -e "$DATA/.miners_lock" ]] || { echo "FAIL $name: the crash marker was left behind"; rm -f "$DATA/.miners_lock"; failed=1; }
}
round "closed at once" window
# ORVANTA_E2E_CLOSE_ROUNDS repeats this round, to reproduce a close that is lost now and then.
for ((r = 1; r < ${ORVANTA_E2E_CLOSE_ROUNDS:-2}; r++)); do
    round "closed at once again ($r)" window
done
round "closed after a share" share
round "SIGTERM while mining" sigterm
exit $failed
SCRIPT
chmod +x "$ROOT/rounds.sh"

set +e
# A virtual display of its own: the server picks a free number itself (-displayfd), so other
# virtual displays started at the same moment cannot take the same one; -noreset keeps it
# accepting connections between rounds, when its last client has gone. Only this run's programs
# may connect: a stray client of another run's ended server could otherwise join it.
export XAUTHORITY="$ROOT/xauthority"
: >"$XAUTHORITY"
COOKIE=$(mcookie)
xauth -q add :0 . "$COOKIE"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$ROOT/display" 2>"$ROOT/xvfb.log" &
XVFB=$!
for ((i = 0; i < 100 * SCALE; i++)); do
    [[ -s "$ROOT/display" ]] && break
    sleep 0.1
done
[[ -s "$ROOT/display" ]] || { cat "$ROOT/xvfb.log"; echo "FAIL: no virtual display"; exit 1; }
xauth -q add ":$(head -n 1 "$ROOT/display")" . "$COOKIE"
DISPLAY=":$(head -n 1 "$ROOT/display")" "$ROOT/rounds.sh" "$CLIENT" "$ROOT" "$SHOT" "$CLOSE" "$ROOT/accepted.sh" "$DATA"
result=$?
set -e

echo "stand-in: $(tail -n 1 "$LOG")"
echo "screenshot: $SHOT"
[[ $(accepted) -gt 0 ]] || { echo "FAIL: no share was accepted"; result=1; }
[[ $result == 0 ]] || tail -n 40 "$ROOT/client.out"
[[ $result == 0 ]] && echo "client end to end: passed"
exit $result
