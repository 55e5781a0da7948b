#!/usr/bin/python3
# The benchmark's window for the peer viewer: a GTK window of the program's
# default size holding one WebKitGTK 4.1 web view, with the web view settings
# the program uses (no hardware acceleration, no navigation gestures), showing
# the page at the URL given. Used by bench/window.mjs only.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

WIDTH, HEIGHT = 1200, 880


def main(url):
    window = Gtk.Window(title="peer")
    window.set_default_size(WIDTH, HEIGHT)
    view = WebKit2.WebView()
    settings = view.get_settings()
    settings.set_enable_back_forward_navigation_gestures(False)
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    settings.set_enable_write_console_messages_to_stdout(True)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    view.load_uri(url)
    window.show_all()
    view.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1])
