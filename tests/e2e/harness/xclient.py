"""The two X client messages no tool here sends: the close request of a window manager and an _NET_WM_STATE change."""

import ctypes

from .waiting import HarnessError

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
_SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
_CURRENT_TIME = 0

NET_WM_STATE_REMOVE, NET_WM_STATE_ADD, NET_WM_STATE_TOGGLE = 0, 1, 2


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    try:
        lib = ctypes.CDLL("libX11.so.6")
    except OSError as error:
        raise HarnessError(f"libX11.so.6 not found (Debian package libx11-6): {error}") from None
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def _send(display_name, window, message_type, data, to_root):
    lib = _xlib()
    display = lib.XOpenDisplay(display_name.encode())
    if not display:
        raise HarnessError(f"cannot open X display {display_name}")
    try:
        event = _Event()
        message = event.xclient
        message.type = _CLIENT_MESSAGE
        message.send_event = 1
        message.display = display
        message.window = window
        message.message_type = lib.XInternAtom(display, message_type.encode(), 0)
        message.format = 32
        for i, value in enumerate(data):
            message.l[i] = lib.XInternAtom(display, value.encode(), 0) if isinstance(value, str) else value
        if to_root:
            target, mask = lib.XDefaultRootWindow(display), _SUBSTRUCTURE_REDIRECT_MASK | _SUBSTRUCTURE_NOTIFY_MASK
        else:
            target, mask = window, 0
        if lib.XSendEvent(display, target, 0, mask, ctypes.byref(event)) == 0:
            raise HarnessError(f"XSendEvent of {message_type} to window {window:#x} failed")
        lib.XSync(display, 0)
    finally:
        lib.XCloseDisplay(display)


def request_close(display_name, window):
    """Sends WM_DELETE_WINDOW to the window, as a window manager's close button does."""
    _send(display_name, window, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", _CURRENT_TIME], to_root=False)


def change_wm_state(display_name, window, action, first, second=0):
    """Asks the window manager to add, remove or toggle one or two _NET_WM_STATE atoms of the window."""
    _send(display_name, window, "_NET_WM_STATE", [action, first, second, 1], to_root=True)
