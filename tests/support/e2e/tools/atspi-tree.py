#!/usr/bin/env python3
"""Prints what a screen reader sees of one program through AT-SPI, as JSON:
every accessible object of the application with process id argv[1], as
{"role", "name", "text"}, in tree order. Prints [] while the program has no
application on the accessibility bus yet."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

LIMIT = 5000


def text_of(node):
    iface = node.get_text_iface()
    if iface is None:
        return ""
    try:
        return Atspi.Text.get_text(iface, 0, Atspi.Text.get_character_count(iface))
    except Exception:
        return ""


def walk(node, out, depth=0):
    if node is None or len(out) >= LIMIT or depth > 60:
        return
    try:
        out.append({"role": node.get_role_name(), "name": node.get_name() or "", "text": text_of(node)})
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        walk(child, out, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        walk(app, out)
    json.dump(out, sys.stdout)


main()
