#!/usr/bin/python3
# Another program's drag of files, as a desktop's file manager starts one: a GTK 3 window at the
# top-left of the screen whose button offers the given files as a "text/uri-list" when dragged.
# A standard XDND source: it finds the top-level under the pointer and speaks to it, or to its
# XdndProxy. Prints "ready" once shown, then "drag-end <action>" or "drag-failed <reason>".
#   dragsource.py <file>...
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [GLib.filename_to_uri(p, None) for p in sys.argv[1:]]
window = Gtk.Window(title="dragsource")
window.move(0, 0)
window.set_default_size(160, 80)
button = Gtk.Button(label="files")
window.add(button)
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                       Gdk.DragAction.COPY)
button.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
button.connect("drag-end", lambda w, ctx: print("drag-end", ctx.get_selected_action(), flush=True))
button.connect("drag-failed", lambda w, ctx, result: print("drag-failed", result.value_nick, flush=True) or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, lambda: print("ready", flush=True) and False)
Gtk.main()
