#!/usr/bin/python3
"""Waits (at most 60 s) until a process shows a viewable top-level window. usage: wait_window.py PID"""
import sys
import time

from Xlib import X, display


def shown(disp, pid):
    pid_atom = disp.intern_atom("_NET_WM_PID")
    stack = [disp.screen().root]
    while stack:
        window = stack.pop()
        for child in window.query_tree().children:
            stack.append(child)
            prop = child.get_full_property(pid_atom, X.AnyPropertyType)
            if prop is not None and prop.value and prop.value[0] == pid:
                if child.get_attributes().map_state == X.IsViewable:
                    return True
    return False


def main():
    pid = int(sys.argv[1])
    disp = display.Display()
    deadline = time.time() + 60
    while time.time() < deadline:
        if shown(disp, pid):
            return 0
        time.sleep(0.02)
    return 1


sys.exit(main())
