"""A stand-in file manager on a private session bus: owns org.freedesktop.FileManager1 and records each call it gets.

Run as: python3 file_manager_service.py BUS_ADDRESS LOG_PATH. Prints "ready" once the name is owned;
each call is appended to LOG_PATH as one JSON line before it is answered.
"""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
METHODS = ("ShowFolders", "ShowItems", "ShowItemProperties")
_ARGUMENTS = '<arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>'
INTERFACE = (f'<node><interface name="{NAME}">'
             + "".join(f'<method name="{method}">{_ARGUMENTS}</method>' for method in METHODS)
             + "</interface></node>")


def main():
    address, log_path = sys.argv[1], sys.argv[2]
    loop = GLib.MainLoop()
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    connection.connect("closed", lambda *args: loop.quit())

    def on_call(conn, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        with open(log_path, "a") as f:
            f.write(json.dumps({"method": method, "uris": uris, "startup_id": startup_id,
                                "sender": sender}) + "\n")
        invocation.return_value(None)

    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object(PATH, info.interfaces[0], on_call, None, None)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:  # DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        print(f"could not own {NAME}: reply {reply.unpack()[0]}", file=sys.stderr, flush=True)
        return 1
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
