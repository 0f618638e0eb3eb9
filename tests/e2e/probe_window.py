"""A minimal GTK 3 + WebKitGTK window that the harness self-test launches where the application will run.

It proves the harness for the same kind of program: a real web view inside the namespace trusting the
test CA, reporting to the site, found, clicked, keyed and closed through X. Control-Q quits; closing the
window quits; both exit with status 0.

    probe_window.py URL [--title T] [--user-agent UA] [--size WxH] [--position X,Y] [--min-size WxH]
"""

import argparse
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, Gtk, WebKit2  # noqa: E402


def pair(text, separator):
    first, second = text.split(separator)
    return int(first), int(second)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--title", default="Vildra AI")
    parser.add_argument("--user-agent")
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--position")
    parser.add_argument("--min-size")
    options = parser.parse_args()

    window = Gtk.Window(title=options.title)
    window.set_default_size(*pair(options.size, "x"))
    if options.min_size:
        width, height = pair(options.min_size, "x")
        hints = Gdk.Geometry()
        hints.min_width, hints.min_height = width, height
        window.set_geometry_hints(None, hints, Gdk.WindowHints.MIN_SIZE)
    if options.position:
        window.move(*pair(options.position, ","))

    view = WebKit2.WebView()
    if options.user_agent:
        view.get_settings().set_user_agent(options.user_agent)
    view.connect("load-failed-with-tls-errors",
                 lambda v, uri, cert, errors: print(f"probe: TLS errors {errors} for {uri}", flush=True) or False)
    view.connect("load-changed", lambda v, event: print(f"probe: {event.value_nick} {v.get_uri()}", flush=True))
    window.add(view)

    accelerators = Gtk.AccelGroup()
    accelerators.connect(Gdk.keyval_from_name("q"), Gdk.ModifierType.CONTROL_MASK, 0,
                         lambda *args: Gtk.main_quit() or True)
    window.add_accel_group(accelerators)
    window.connect("destroy", lambda w: Gtk.main_quit())

    view.load_uri(options.url)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
