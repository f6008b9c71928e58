#!/usr/bin/env python3
"""A stand-in for a desktop's clipboard manager, for the close tests: it owns CLIPBOARD_MANAGER,
and when a program asks it to keep the clipboard (SAVE_TARGETS, as GTK does when it ends), it
takes the clipboard's text, becomes the clipboard's owner and serves that text from then on.

Prints "ready" once it owns the selection; runs until it is terminated."""

import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    d = display.Display()
    atom = lambda name: d.intern_atom(name)
    manager, save_targets, clipboard = atom("CLIPBOARD_MANAGER"), atom("SAVE_TARGETS"), atom("CLIPBOARD")
    targets, utf8, text = atom("TARGETS"), atom("UTF8_STRING"), atom("TEXT")
    kept_property = atom("ORVEL_TEST_KEPT")
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    window.set_selection_owner(manager, X.CurrentTime)
    d.flush()
    if d.get_selection_owner(manager) != window:
        print("could not own CLIPBOARD_MANAGER", flush=True)
        return 1
    print("ready", flush=True)
    kept = None

    def notify(request, prop):
        reply = event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=prop,
        )
        request.requestor.send_event(reply)
        d.flush()

    def fetch_clipboard_text(time):
        window.convert_selection(clipboard, utf8, kept_property, time)
        d.flush()
        while True:
            e = d.next_event()
            if e.type == X.SelectionNotify and e.selection == clipboard:
                if e.property == X.NONE:
                    return None
                got = window.get_full_property(kept_property, X.AnyPropertyType)
                return got.value if got else None
            if e.type == X.SelectionRequest:
                notify(e, X.NONE)  # busy: refuse anything asked meanwhile

    while True:
        e = d.next_event()
        if e.type == X.SelectionRequest and e.selection == manager:
            if e.target != save_targets:
                notify(e, X.NONE)
                continue
            value = fetch_clipboard_text(e.time)
            if value is not None:
                kept = value if isinstance(value, bytes) else bytes(value)
                window.set_selection_owner(clipboard, X.CurrentTime)
            notify(e, e.property if e.property != X.NONE else e.target)
        elif e.type == X.SelectionRequest and e.selection == clipboard:
            if kept is None:
                notify(e, X.NONE)
            elif e.target == targets:
                e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING, text])
                notify(e, e.property)
            elif e.target in (utf8, Xatom.STRING, text):
                e.requestor.change_property(e.property, utf8, 8, kept)
                notify(e, e.property)
            else:
                notify(e, X.NONE)
        elif e.type == X.SelectionClear and e.atom == clipboard:
            kept = None


if __name__ == "__main__":
    sys.exit(main())
