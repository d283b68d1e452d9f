#!/usr/bin/python3
"""Waits (at most 60 s) until a process shows a viewable top-level window. usage: wait_window.py PID"""
import os
import sys
import time

from Xlib import display

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from xwindows import windows_of  # noqa: E402


def main():
    pid = int(sys.argv[1])
    disp = display.Display()
    deadline = time.time() + 60
    while time.time() < deadline:
        if windows_of(disp, pid):
            return 0
        time.sleep(0.02)
    return 1


sys.exit(main())
