"""The viewable top-level windows a process shows on the X server, found by their _NET_WM_PID."""

from Xlib import X


def windows_of(disp, pid):
    pid_atom = disp.intern_atom("_NET_WM_PID")
    found = []
    stack = [disp.screen().root]
    while stack:
        window = stack.pop()
        for child in window.query_tree().children:
            stack.append(child)
            prop = child.get_full_property(pid_atom, X.AnyPropertyType)
            if prop is None or not prop.value or prop.value[0] != pid:
                continue
            if child.get_attributes().map_state == X.IsViewable:
                found.append(child)
    return found
