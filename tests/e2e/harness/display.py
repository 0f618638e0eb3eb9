"""Xvfb on a free display, openbox when a test needs a window manager, and the X helpers that drive windows."""

import os
import re
import select
import subprocess
import time
from dataclasses import dataclass

from . import xclient
from .screenshot import Screenshot
from .waiting import HarnessError, HarnessTimeout, wait_until

_DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")

_OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard></keyboard>
  <mouse>
    <!-- No Frame or Client bindings: they grab button 1 on every window and break pointer-driven drags. -->
    <dragThreshold>1</dragThreshold><doubleClickTime>500</doubleClickTime>
    <context name="Titlebar"><mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      </context>
    <context name="BottomRight"><mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
      </context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind>
      </context>
    <context name="Maximize"><mousebind button="Left" action="Click"><action name="ToggleMaximize"/>
      </mousebind></context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind>
      </context>
  </mouse>
  <applications></applications>
</openbox_config>
"""


@dataclass(frozen=True)
class Geometry:
    """A window's client area in root-window pixels."""

    x: int
    y: int
    width: int
    height: int


@dataclass(frozen=True)
class NormalHints:
    """The parts of WM_NORMAL_HINTS a test checks; None where the program set none."""

    min_size: tuple = None
    max_size: tuple = None
    base_size: tuple = None
    position: tuple = None  # user- or program-specified location
    gravity: str = None
    raw: str = ""


def _ere_escape(text):
    """Escapes a title for xdotool's POSIX extended regular expressions."""
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


class Display:
    """One Xvfb (its display number chosen by Xvfb itself through -displayfd, so parallel tests never
    collide), optionally managed by openbox. Xvfb runs outside the namespace; its path socket
    /tmp/.X11-unix/XN is reachable inside."""

    def __init__(self, processes, folder, env, screen="1920x1080x24", window_manager=False):
        if not re.fullmatch(r"\d+x\d+x\d+", screen):
            raise HarnessError(f"screen must be WIDTHxHEIGHTxDEPTH, got {screen!r}")
        self._processes = processes
        self._folder = folder
        self._env = dict(env)
        self.screen = screen
        self.window_manager = window_manager
        self.number = None
        self.xvfb = None
        self.openbox = None

    @property
    def name(self):
        return f":{self.number}"

    @property
    def width(self):
        return int(self.screen.split("x")[0])

    @property
    def height(self):
        return int(self.screen.split("x")[1])

    def start(self, timeout=15):
        read_end, write_end = os.pipe()
        try:
            self.xvfb = self._processes.start(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp",
                 "-noreset", "-nocursor", "-dpi", "96"],
                "Xvfb", self._env, stdout=os.path.join(self._folder, "xvfb.log"),
                stderr=os.path.join(self._folder, "xvfb.log"), pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            text = b""
            deadline = time.monotonic() + timeout
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessTimeout(f"Xvfb named no display within {timeout:g} s: {self._xvfb_log()}")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError(f"Xvfb ended before naming a display: {self._xvfb_log()}")
                text += chunk
            self.number = int(text)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self._env["DISPLAY"] = self.name
        if self.window_manager:
            self._start_openbox(timeout)

    def _xvfb_log(self):
        try:
            with open(os.path.join(self._folder, "xvfb.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def _start_openbox(self, timeout):
        rc = os.path.join(self._folder, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(_OPENBOX_RC)
        self.openbox = self._processes.start(["openbox", "--sm-disable", "--config-file", rc], "openbox",
                                             self._env, stdout=os.path.join(self._folder, "openbox.log"),
                                             stderr=os.path.join(self._folder, "openbox.log"))

        def managed():
            if not self.openbox.running:
                raise HarnessError(f"openbox ended with status {self.openbox.popen.returncode}")
            return "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK")
        wait_until(managed, timeout, "openbox to manage the screen")

    def stop(self):
        for process in (self.openbox, self.xvfb):
            if process is not None:
                self._processes.stop(process)

    @property
    def lock_file(self):
        return f"/tmp/.X{self.number}-lock"

    # --- running X tools

    def tool(self, *argv, timeout=10, check=True):
        """Runs an X command-line tool on this display and returns its output."""
        try:
            result = subprocess.run(argv, env=self._env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessTimeout(f"{' '.join(argv)} did not finish within {timeout:g} s") from None
        if check and result.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args, timeout=10, check=True):
        return self.tool("xdotool", *args, timeout=timeout, check=check)

    def xprop(self, window, name):
        """xprop's text for one property of the window ('NAME:  not found.' when unset)."""
        return self.tool("xprop", "-id", str(window), name)

    def xprop_root(self, name):
        return self.tool("xprop", "-root", name, check=False)

    # --- finding windows

    def find_windows(self, title, visible=True):
        """Ids of the windows whose name is exactly `title`."""
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{_ere_escape(title)}$"]
        out = self.xdotool(*args, check=False)
        return [int(line) for line in out.split()]

    def wait_for_window(self, title, timeout, visible=True):
        """Waits for a (mapped, by default) window named exactly `title` and returns its id."""
        found = wait_until(lambda: self.find_windows(title, visible) or None, timeout,
                           lambda: f"a window named {title!r}; windows now: {self.window_names()}",
                           interval=0.05)
        return found[0]

    def window_names(self):
        """Names of the visible named windows, for messages."""
        out = self.xdotool("search", "--onlyvisible", "--name", ".", check=False)
        names = []
        for wid in out.split():
            names.append(self.xdotool("getwindowname", wid, check=False).strip())
        return names

    # --- reading window properties

    def geometry(self, window):
        """The client area of the window in root coordinates (inside any window-manager frame)."""
        out = self.tool("xwininfo", "-id", str(window))

        def field(label):
            match = re.search(rf"{label}:\s+(-?\d+)", out)
            if not match:
                raise HarnessError(f"xwininfo gave no {label!r} for window {window}: {out}")
            return int(match.group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                        field("Height"))

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame, or None without one."""
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", self.xprop(window, "_NET_FRAME_EXTENTS"))
        return tuple(int(g) for g in match.groups()) if match else None

    def normal_hints(self, window):
        """The window's WM_NORMAL_HINTS as xprop reads them."""
        raw = self.xprop(window, "WM_NORMAL_HINTS")

        def pair(label, separator=r"\s+by\s+"):
            match = re.search(rf"{label}:\s*(-?\d+){separator}(-?\d+)", raw)
            return (int(match.group(1)), int(match.group(2))) if match else None
        gravity = re.search(r"window gravity:\s*(\w+)", raw)
        return NormalHints(min_size=pair("minimum size"), max_size=pair("maximum size"),
                           base_size=pair("base size"), position=pair("specified location", r",\s*"),
                           gravity=gravity.group(1) if gravity else None, raw=raw)

    def wm_state(self, window):
        """The atoms of the window's _NET_WM_STATE, e.g. {'_NET_WM_STATE_FULLSCREEN'}."""
        out = self.xprop(window, "_NET_WM_STATE")
        if "=" not in out:
            return set()
        return {atom.strip() for atom in out.split("=", 1)[1].split(",") if atom.strip()}

    def wait_for_wm_state(self, window, present=(), absent=(), timeout=20):
        """Waits until the window's _NET_WM_STATE holds every atom of `present` and none of `absent`
        (the window manager answers state requests asynchronously); returns the state."""
        present, absent = set(present), set(absent)

        def reached():
            state = self.wm_state(window)
            return state if present <= state and not absent & state else None
        return wait_until(reached, timeout, lambda: f"_NET_WM_STATE with {sorted(present)} and without "
                                                    f"{sorted(absent)}; it is {sorted(self.wm_state(window))}")

    def window_name(self, window):
        return self.xdotool("getwindowname", str(window)).rstrip("\n")

    # --- acting on windows

    def focus(self, window):
        """Gives the window the keyboard focus (through the window manager when there is one)."""
        if self.window_manager:
            self.xdotool("windowactivate", "--sync", str(window))
        else:
            self.xdotool("windowfocus", "--sync", str(window))

    def key(self, *keys, window=None):
        """Presses keys such as 'ctrl+q' or 'F11' through XTEST, into `window` (focused first) or into
        whichever window has the focus."""
        if window is not None:
            self.focus(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text, window=None):
        if window is not None:
            self.focus(window)
        self.xdotool("type", "--delay", "20", text)

    def move_mouse(self, x, y):
        self.xdotool("mousemove", str(x), str(y))
        wait_until(lambda: self.mouse_location() == (x, y), 5, f"the pointer to reach ({x}, {y})")

    def mouse_location(self):
        out = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def click(self, x, y, button=1):
        """Moves the pointer to root coordinates (x, y) and clicks."""
        self.move_mouse(x, y)
        self.xdotool("click", str(button))

    def click_in(self, window, x, y, button=1):
        """Clicks at (x, y) of the window's client area."""
        g = self.geometry(window)
        self.click(g.x + x, g.y + y, button)

    def move(self, window, x, y):
        self.xdotool("windowmove", "--sync", str(window), str(x), str(y), timeout=5)

    def resize(self, window, width, height):
        """Asks for a new client size; the window manager may refuse part of it (a minimum size)."""
        self.xdotool("windowsize", str(window), str(width), str(height))

    def close(self, window):
        """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        xclient.request_close(self.name, window)

    def change_wm_state(self, window, add=(), remove=(), toggle=()):
        """Asks the window manager to change _NET_WM_STATE atoms (e.g. add
        _NET_WM_STATE_MAXIMIZED_VERT and _NET_WM_STATE_MAXIMIZED_HORZ); needs window_manager=True."""
        for action, atoms in ((xclient.NET_WM_STATE_ADD, add), (xclient.NET_WM_STATE_REMOVE, remove),
                              (xclient.NET_WM_STATE_TOGGLE, toggle)):
            atoms = list(atoms)
            for i in range(0, len(atoms), 2):
                xclient.change_wm_state(self.name, window, action, *atoms[i:i + 2])

    def drag_file(self, path, x, y, source=(0, 0), timeout=15):
        """Drags the file at `path` with the pointer from a small drag-source window (placed at `source`)
        and drops it at root coordinates (x, y), as a person dragging from a file manager would. Returns
        True when a target took the drop, False when the drag failed (nobody accepted it).

        Whether a page saw the drop is best told by a drop listener on the page that reports: WebKit
        delivers the drop event every time, while its default action (opening the dropped file) was
        measured to happen only now and then."""
        process = self._processes.start(
            ["/usr/bin/python3", "-B", _DRAG_SOURCE, str(path), str(source[0]), str(source[1])],
            "drag source", self._env, stdout=subprocess.PIPE,
            stderr=os.path.join(self._folder, "drag-source.log"))
        try:
            if process.read_line(timeout) != "ready":
                raise HarnessError("the drag source did not start")
            # The window manager may place the window elsewhere than asked: start where it really is.
            where = self.geometry(self.wait_for_window("vildra-e2e-drag-source", timeout))
            start = (where.x + where.width // 2, where.y + where.height // 2)
            self.move_mouse(*start)
            self.xdotool("mousedown", "1")
            # GTK starts a drag after the pointer moves past its threshold with the button held, and
            # the target follows the pointer through motion events: move in steps.
            steps = 12
            for i in range(1, steps + 1):
                self.xdotool("mousemove", str(start[0] + (x - start[0]) * i // steps),
                             str(start[1] + (y - start[1]) * i // steps))
                time.sleep(0.03)
            time.sleep(0.2)  # a web view answers each motion asynchronously: let the last answer arrive
            self.xdotool("mouseup", "1")
            lines = []
            while not lines or lines[-1] != "drag ended":
                lines.append(process.read_line(timeout))
            return not any(line.startswith("drag failed") for line in lines)
        finally:
            self._processes.stop(process)

    # --- pictures

    def screenshot(self, path=None):
        """Captures the whole screen; also saves it as PNG when `path` is given."""
        try:
            result = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self._env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        except subprocess.TimeoutExpired:
            raise HarnessTimeout("import did not capture the screen within 30 s") from None
        if result.returncode != 0:
            raise HarnessError(f"import failed: {result.stderr.decode(errors='replace').strip()}")
        shot = Screenshot.from_ppm(result.stdout)
        if path is not None:
            shot.save_png(path)
        return shot
