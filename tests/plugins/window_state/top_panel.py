"""A panel along the top of the screen, as a desktop's task bar is: a dock window WIDTH x HEIGHT at (0, 0).
The test then reserves its height with _NET_WM_STRUT_PARTIAL, so the window manager keeps other windows,
maximised ones too, below it. Prints "ready" once it is shown."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

width, height = int(sys.argv[1]), int(sys.argv[2])
panel = Gtk.Window(title="vildra-e2e-panel")
panel.set_type_hint(Gdk.WindowTypeHint.DOCK)
panel.set_decorated(False)
panel.set_default_size(width, height)
panel.move(0, 0)
panel.connect("map-event", lambda *_: print("ready", flush=True))
panel.connect("destroy", Gtk.main_quit)
panel.show_all()
Gtk.main()
