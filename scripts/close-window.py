#!/usr/bin/python3
"""Asks every top-level window of a process to close, as a window manager's close button does
(a WM_DELETE_WINDOW message), so the program quits in its own order. Works on a bare X server
such as xvfb, where no window manager runs.

usage: close-window.py PID     exit status 0 when at least one window was asked
"""
import sys

from Xlib import X, display, error, protocol

from xwindows import GONE, windows_of


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 2
    disp = display.Display()
    protocols = disp.intern_atom("WM_PROTOCOLS")
    delete = disp.intern_atom("WM_DELETE_WINDOW")
    answers = []
    for window in windows_of(disp, int(sys.argv[1])):
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        # A window closed meanwhile is one less to ask, not a failure.
        gone = error.CatchError(*GONE)
        window.send_event(event, event_mask=X.NoEventMask, onerror=gone)
        answers.append(gone)
    # A round trip, not a flush: the server must have taken the messages before this process
    # closes its connection, or they may never be delivered (a busy machine loses some).
    disp.sync()
    return 0 if any(not gone.get_error() for gone in answers) else 1


if __name__ == "__main__":
    sys.exit(main())
