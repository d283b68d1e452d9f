"""The viewable top-level windows a process shows on the X server, found by their _NET_WM_PID.

Windows come and go while the tree is walked (a window manager's frames, a splash or pop-up
closing, the client itself starting): one that is gone by the time it is asked about is skipped.
"""

from Xlib import X
from Xlib.error import BadDrawable, BadWindow

# What the server answers about a window that no longer exists.
GONE = (BadWindow, BadDrawable)


def windows_of(disp, pid):
    pid_atom = disp.intern_atom("_NET_WM_PID")
    found = []
    stack = [disp.screen().root]
    while stack:
        window = stack.pop()
        try:
            children = window.query_tree().children
        except GONE:
            continue
        for child in children:
            stack.append(child)
            try:
                prop = child.get_full_property(pid_atom, X.AnyPropertyType)
                if prop is None or not prop.value or prop.value[0] != pid:
                    continue
                if child.get_attributes().map_state == X.IsViewable:
                    found.append(child)
            except GONE:
                continue
    return found


def geometry_of(window):
    """The window's geometry, or None when it is gone."""
    try:
        return window.get_geometry()
    except GONE:
        return None
