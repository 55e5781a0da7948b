# A window that offers the files named on its command line as a drag of
# text/uri-list, like a file manager does.
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib

uris = [GLib.filename_to_uri(p, None) for p in sys.argv[1:]]
win = Gtk.Window(title="drag-source")
win.move(0, 0)
win.set_default_size(150, 150)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
def get(widget, ctx, data, info, time):
    data.set_uris(uris)
box.connect("drag-data-get", get)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
