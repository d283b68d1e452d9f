#!/usr/bin/python3
"""The X window tools of scripts/ against a fake server whose windows vanish while they are walked,
as a window manager's frames and a starting client's first windows do."""
import importlib.util
import os
import struct
import sys
import unittest
from types import SimpleNamespace

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)

from Xlib import X  # noqa: E402
from Xlib.error import BadDrawable, BadWindow  # noqa: E402

import xwindows  # noqa: E402

PID = 4242
ERROR_CODES = {BadWindow: 3, BadDrawable: 9}


def server_error(kind, window_id):
    """The error the server sends about a window that is gone, as the library reads it."""
    packet = struct.pack("=BBHLHB21x", 0, ERROR_CODES[kind], 1, window_id, 0, 0)
    return kind(SimpleNamespace(get_resource_class=lambda name, default=None: default), packet)


def load_script(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(SCRIPTS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class FakeWindow:
    """A window that is gone after answering `lives` requests (never gone by default)."""

    def __init__(self, name, pid=None, children=(), lives=None):
        self.name, self.pid, self.children, self.lives = name, pid, list(children), lives

    def __repr__(self):
        return self.name

    def _ask(self, error=BadWindow):
        if self.lives is None:
            return
        if self.lives == 0:
            raise server_error(error, id(self) & 0xFFFFFFFF)
        self.lives -= 1

    def query_tree(self):
        self._ask()
        return SimpleNamespace(children=self.children)

    def get_full_property(self, atom, kind):
        self._ask()
        return SimpleNamespace(value=[self.pid]) if self.pid is not None else None

    def get_attributes(self):
        self._ask()
        return SimpleNamespace(map_state=X.IsViewable)

    def get_geometry(self):
        self._ask(BadDrawable)
        return SimpleNamespace(width=800, height=600)


class FakeDisplay:
    def __init__(self, *windows):
        self.root = FakeWindow("root", children=windows)

    def intern_atom(self, name):
        return 1

    def screen(self):
        return SimpleNamespace(root=self.root)


class TestXWindows(unittest.TestCase):
    def test_vanished_windows_are_skipped(self):
        # Requests about a window, in the walk's order: its pid, its state, its children.
        cases = [
            ("gone before its pid is read", FakeWindow("gone", pid=PID, lives=0), []),
            ("gone before its state is read", FakeWindow("gone", pid=PID, lives=1), []),
            ("frame gone before its children are listed",
             FakeWindow("frame", lives=1, children=[FakeWindow("lost", pid=PID)]), []),
            ("shown, then gone before its children are listed", FakeWindow("shown", pid=PID, lives=2), ["shown"]),
        ]
        for label, vanishing, also in cases:
            with self.subTest(label):
                kept = FakeWindow("kept", pid=PID, children=[FakeWindow("other", pid=PID + 1)])
                found = xwindows.windows_of(FakeDisplay(vanishing, kept), PID)
                self.assertEqual(sorted(map(repr, found)), sorted(["kept"] + also))

    def test_click_target_skips_a_window_gone_before_its_size_is_read(self):
        # Its pid, state and children read, it closes before its size is asked.
        closing = FakeWindow("closing", pid=PID, lives=3)
        kept = FakeWindow("kept", pid=PID)
        window, geometry = load_script("click-window").largest_window(FakeDisplay(closing, kept), PID)
        self.assertIs(window, kept)
        self.assertEqual(geometry.width, 800)


if __name__ == "__main__":
    unittest.main()
