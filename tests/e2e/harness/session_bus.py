"""A private session bus on a path socket (reachable inside the namespace) and the recording file manager on it."""

import json
import os
import subprocess
import time
from dataclasses import dataclass

from .waiting import HarnessError, HarnessTimeout

_SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_manager_service.py")


@dataclass(frozen=True)
class FileManagerCall:
    method: str  # ShowItems, ShowFolders or ShowItemProperties
    uris: list
    startup_id: str
    sender: str


class SessionBus:
    """dbus-daemon with a configuration of our own: one path socket, anyone may own any name, and no
    service folders, so nothing on the machine (a real file manager, the accessibility bus, a portal) can
    be activated by a call; a name that nobody owns answers ServiceUnknown at once."""

    def __init__(self, processes, folder, env):
        self._processes = processes
        self._folder = folder
        self._env = dict(env)
        self.socket_path = os.path.join(folder, "bus")
        self.address = None
        self.daemon = None
        self.file_manager = None
        self.calls_path = os.path.join(folder, "file-manager-calls.jsonl")

    def start(self, timeout=10):
        config = os.path.join(self._folder, "bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    f"  <listen>unix:path={self.socket_path}</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    '  <policy context="default">\n'
                    '    <allow send_destination="*" eavesdrop="true"/>\n'
                    '    <allow eavesdrop="true"/>\n'
                    '    <allow own="*"/>\n'
                    "  </policy>\n"
                    "</busconfig>\n")
        self.daemon = self._processes.start(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"], "dbus-daemon",
            self._env, stdout=subprocess.PIPE, stderr=os.path.join(self._folder, "dbus-daemon.log"))
        self.address = self.daemon.read_line(timeout)
        if not self.address.startswith("unix:path="):
            raise HarnessError(f"dbus-daemon printed an unexpected address {self.address!r}")

    def start_file_manager(self, timeout=10):
        open(self.calls_path, "w").close()
        self.file_manager = self._processes.start(
            ["/usr/bin/python3", "-B", _SERVICE, self.address,
             self.calls_path], "file-manager service", self._env, stdout=subprocess.PIPE,
            stderr=os.path.join(self._folder, "file-manager.log"))
        line = self.file_manager.read_line(timeout)
        if line != "ready":
            raise HarnessError(f"file-manager service said {line!r} instead of ready")

    def stop(self):
        for process in (self.file_manager, self.daemon):
            if process is not None:
                self._processes.stop(process)

    def file_manager_calls(self):
        """Every call the file-manager service has answered, oldest first."""
        try:
            with open(self.calls_path) as f:
                text = f.read()
        except FileNotFoundError:
            return []
        # A line still being written has no newline yet: leave it for the next read.
        return [FileManagerCall(**json.loads(line)) for line in text.split("\n")[:-1] if line.strip()]

    def wait_for_file_manager_call(self, timeout, count=1):
        """Waits until the service has answered `count` calls and returns the count-th one."""
        deadline = time.monotonic() + timeout
        while len(calls := self.file_manager_calls()) < count:
            if time.monotonic() >= deadline:
                raise HarnessTimeout(f"timed out after {timeout:g} s waiting for file-manager call {count}; "
                                     f"got {calls!r}")
            time.sleep(0.02)
        return calls[count - 1]
