"""A recorder registered in the test's XDG folders as the default handler of http, https, mailto and tel addresses."""

import os
import time

from .waiting import HarnessTimeout

DESKTOP_ID = "vildra-e2e-recorder.desktop"
DEFAULT_SCHEMES = ("http", "https", "mailto", "tel")


class DefaultHandlerRecorder:
    """Installs $XDG_DATA_HOME/applications/vildra-e2e-recorder.desktop (Exec= a shell script that
    appends each address it is given to a log, NUL-terminated so any character survives) and
    $XDG_CONFIG_HOME/mimeapps.list naming it the default for each scheme, so GIO's default-handler
    launch of such an address runs the recorder instead of a real program."""

    def __init__(self, folder, xdg_data_home, xdg_config_home, schemes=DEFAULT_SCHEMES):
        self.log_path = os.path.join(folder, "default-handler.log")
        self.script_path = os.path.join(folder, "default-handler-recorder.sh")
        self.desktop_path = os.path.join(xdg_data_home, "applications", DESKTOP_ID)
        self.mimeapps_path = os.path.join(xdg_config_home, "mimeapps.list")
        self.schemes = tuple(schemes)

    def install(self):
        with open(self.script_path, "w") as f:
            f.write("#!/bin/sh\n"
                    "# Records every address it is asked to open.\n"
                    f"for uri in \"$@\"; do printf '%s\\0' \"$uri\" >> '{self.log_path}'; done\n")
        os.chmod(self.script_path, 0o755)
        open(self.log_path, "wb").close()
        os.makedirs(os.path.dirname(self.desktop_path), exist_ok=True)
        mime_types = [f"x-scheme-handler/{s}" for s in self.schemes]
        with open(self.desktop_path, "w") as f:
            f.write("[Desktop Entry]\n"
                    "Type=Application\n"
                    "Name=Vildra e2e default-handler recorder\n"
                    f"Exec={self.script_path} %u\n"
                    "NoDisplay=true\n"
                    "Terminal=false\n"
                    f"MimeType={';'.join(mime_types)};\n")
        os.makedirs(os.path.dirname(self.mimeapps_path), exist_ok=True)
        with open(self.mimeapps_path, "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"{m}={DESKTOP_ID}\n" for m in mime_types)
            f.write("\n[Added Associations]\n")
            f.writelines(f"{m}={DESKTOP_ID};\n" for m in mime_types)

    def recorded_uris(self):
        """Every address handed to the default handler so far, in the order recorded."""
        try:
            with open(self.log_path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        # A record still being written has no terminator yet: leave it for the next read.
        return [part.decode(errors="replace") for part in data.split(b"\0")[:-1]]

    def wait_for_recorded(self, uri, timeout):
        """Waits until `uri` has been recorded."""
        deadline = time.monotonic() + timeout
        while uri not in self.recorded_uris():
            if time.monotonic() >= deadline:
                raise HarnessTimeout(f"timed out after {timeout:g} s waiting for the default handler to get "
                                     f"{uri!r}; it got {self.recorded_uris()!r}")
            time.sleep(0.02)
