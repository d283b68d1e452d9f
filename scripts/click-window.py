#!/usr/bin/python3
"""Waits for the largest window of a process and clicks the left mouse button at a point of it,
as a user would (through the XTEST extension). Used by scripts/run.sh on a bare X server such as
xvfb, where no one else clicks.

usage: click-window.py PID X Y [TIMEOUT]   X and Y inside the window; TIMEOUT in seconds (20)
exit status 0 when the click was made
"""
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

from xwindows import GONE, geometry_of, windows_of


def largest_window(disp, pid):
    best, best_area = None, 0
    for window in windows_of(disp, pid):
        geometry = geometry_of(window)
        if geometry is None:
            continue
        if geometry.width * geometry.height > best_area:
            best, best_area = (window, geometry), geometry.width * geometry.height
    return best


def main():
    if len(sys.argv) not in (4, 5) or not all(a.isdigit() for a in sys.argv[1:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    pid, x, y = (int(a) for a in sys.argv[1:4])
    timeout = int(sys.argv[4]) if len(sys.argv) == 5 else 20
    disp = display.Display()
    root = disp.screen().root
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        largest = largest_window(disp, pid)
        # The main window, not a small pop-up that maps first.
        if largest is None or largest[1].width <= 400:
            time.sleep(0.5)
            continue
        time.sleep(1)  # the window lays itself out after mapping
        try:
            at = root.translate_coords(largest[0], x, y)
        except GONE:
            continue  # closed meanwhile: look again
        xtest.fake_input(disp, X.MotionNotify, x=at.x, y=at.y)
        disp.sync()
        time.sleep(0.2)
        xtest.fake_input(disp, X.ButtonPress, 1)
        xtest.fake_input(disp, X.ButtonRelease, 1)
        disp.sync()
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
