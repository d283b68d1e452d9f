#!/usr/bin/python3
"""Waits for a process's window, then pings it as a window manager does (_NET_WM_PING) for a while
and reports how long the window took to show and the longest a ping waited for its answer.
usage: ping_window.py PID SECONDS"""
import os
import sys
import time

from Xlib import X, display
from Xlib.protocol import event

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from xwindows import windows_of  # noqa: E402

INTERVAL = 0.1


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    start = time.time()
    disp = display.Display()
    root = disp.screen().root
    # The answer goes to the root window with the structure masks.
    root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
    windows = []
    while not windows and time.time() - start < 120:
        windows = windows_of(disp, pid)
        if not windows:
            time.sleep(0.02)
    if not windows:
        print("no window within 120 s")
        return 1
    shown = time.time() - start
    window = windows[0]
    protocols = disp.intern_atom("WM_PROTOCOLS")
    ping = disp.intern_atom("_NET_WM_PING")
    sent = {}
    longest = 0.0
    serial = 0
    next_ping = time.time()
    end = time.time() + seconds
    while time.time() < end:
        now = time.time()
        if now >= next_ping:
            serial += 1
            message = event.ClientMessage(window=window, client_type=protocols,
                                          data=(32, [ping, serial, window.id, 0, 0]))
            window.send_event(message, event_mask=0)
            disp.flush()
            sent[serial] = now
            next_ping = now + INTERVAL
        while disp.pending_events():
            received = disp.next_event()
            if received.type == X.ClientMessage and received.client_type == protocols:
                number = received.data[1][1]
                if number in sent:
                    longest = max(longest, time.time() - sent.pop(number))
        for number, when in sent.items():
            longest = max(longest, time.time() - when)
        time.sleep(0.01)
    print("window shown after %.2f s; longest ping wait %.2f s over %d pings; %d unanswered"
          % (shown, longest, serial, len(sent)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
