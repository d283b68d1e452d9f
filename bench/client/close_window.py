#!/usr/bin/python3
"""Closes a process's window as a window manager's close button does (_NET_CLOSE_WINDOW to the
root window) and reports how long the window stayed on screen after it and how long the process
took to end. usage: close_window.py PID"""
import os
import sys
import time

from Xlib import X, display
from Xlib.protocol import event

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from xwindows import GONE, windows_of  # noqa: E402


def ended(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(")")[-1].split()[0] == "Z"
    except OSError:
        return True


def main():
    pid = int(sys.argv[1])
    disp = display.Display()
    root = disp.screen().root
    windows = windows_of(disp, pid)
    if not windows:
        print("no window")
        return 1
    window = windows[0]
    close = disp.intern_atom("_NET_CLOSE_WINDOW")
    message = event.ClientMessage(window=window, client_type=close, data=(32, [X.CurrentTime, 2, 0, 0, 0]))
    start = time.time()
    root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    disp.flush()
    unmapped = None
    while time.time() - start < 120:
        if unmapped is None:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    unmapped = time.time() - start
            except GONE:
                unmapped = time.time() - start
        if ended(pid):
            break
        time.sleep(0.005)
    end = time.time() - start
    print("window off screen after %.2f s; process ended after %.2f s" % (unmapped if unmapped is not None else -1,
                                                                           end if ended(pid) else -1))
    return 0


sys.exit(main())
