#!/usr/bin/env bash
# Runs a program on an X server of its own: on-own-display.sh <width>x<height> <program> [args...]
# The server picks a free display number itself (-displayfd), so any number of these can start at
# once; xvfb-run -a probes for a free number and two started together can take the same one.
set -euo pipefail
screen=$1
shift
work=$(mktemp -d)
server=""
finish() {
    [[ -z "$server" ]] || kill "$server" 2>/dev/null || true
    [[ -z "$server" ]] || wait "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
# Only this run's programs may connect: the server takes the cookie from its file at the start.
export XAUTHORITY="$work/auth"
: >"$XAUTHORITY"
cookie=$(mcookie)
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$work/display"
# Opened for reading and writing, so the read below ends at its bound if the server never starts.
exec 4<>"$work/display"
Xvfb -displayfd 4 -auth "$XAUTHORITY" -nolisten tcp -screen 0 "${screen}x24" 2>"$work/server.log" &
server=$!
if ! read -r -t 30 display <&4; then
    echo "on-own-display: the X server did not start" >&2
    cat "$work/server.log" >&2
    exit 1
fi
exec 4<&-
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
