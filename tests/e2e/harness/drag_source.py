"""A small GTK window that offers one file for dragging, so a test can drop a real file on a window with the pointer.

Run as: python3 drag_source.py FILE X Y. It shows an undecorated 120x120 window at (X, Y) whose whole area
starts a drag of FILE (text/uri-list and text/plain), prints "ready" once mapped, then, when the drag
is over, "drag failed RESULT" if no target took it, and "drag ended".
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uri = Gio.File.new_for_path(path).get_uri()
    window = Gtk.Window(title="vildra-e2e-drag-source")
    window.set_decorated(False)
    window.set_default_size(120, 120)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag"))
    window.add(box)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    targets.add_text_targets(1)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.MOVE
                        | Gdk.DragAction.LINK)
    box.drag_source_set_target_list(targets)

    def on_get(widget, context, data, info, time):
        print(f"data requested as {data.get_target().name()}", flush=True)
        if info == 0:
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)

    def on_end(widget, context):
        print("drag ended", flush=True)

    box.connect("drag-begin", lambda w, c: print("drag began", flush=True))
    box.connect("drag-data-get", on_get)
    box.connect("drag-end", on_end)
    box.connect("drag-failed", lambda w, c, result: print(f"drag failed {result.value_nick}", flush=True)
                or False)
    window.connect("map-event", lambda *a: print("ready", flush=True) or False)
    window.connect("destroy", lambda w: Gtk.main_quit())
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
