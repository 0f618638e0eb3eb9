"""One end-to-end test's world (namespace, site, display, bus, recorders, launched programs), torn down on any exit."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from . import netns
from .authority import CertificateAuthority
from .default_handler import DefaultHandlerRecorder
from .display import Display
from .processes import ProcessSet, is_alive
from .session_bus import SessionBus
from .site import Site
from .waiting import HarnessError, shielded_from_stop

DEFAULT_HOSTS = ("vildra.test", "a.vildra.test", "a.b.vildra.test", "xvildra.test", "vildra.test.evil.test",
                 "foreign.example")
REQUIRED_TOOLS = {  # command -> Debian package
    "ip": "iproute2", "openssl": "openssl", "setpriv": "util-linux", "Xvfb": "xvfb", "openbox": "openbox",
    "xdotool": "xdotool", "xprop": "x11-utils", "xwininfo": "x11-utils", "import": "imagemagick",
    "dbus-daemon": "dbus", "gio": "libglib2.0-bin", "gdbus": "libglib2.0-bin",
}
_PASSED_THROUGH = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "G_MESSAGES_DEBUG", "G_DEBUG")


def missing_tools():
    """The required commands that are not installed, with the Debian package of each."""
    return {tool: package for tool, package in REQUIRED_TOOLS.items() if shutil.which(tool) is None}


def remove_stale_folders():
    """Removes session folders left by test processes that died before their clean-up."""
    parent = tempfile.gettempdir()
    for entry in os.listdir(parent):
        match = re.match(r"vildra-e2e-(\d+)-", entry)
        if match and int(match.group(1)) != os.getpid() and not is_alive(int(match.group(1))):
            shutil.rmtree(os.path.join(parent, entry), ignore_errors=True)


class Session:
    """Context manager giving a test its own network namespace (hosts file + test CA), HTTPS site,
    Xvfb (+ openbox), temporary HOME and XDG folders, default-handler recorder, and optionally a private
    session bus with the file-manager recorder. Everything it started is stopped and removed on exit,
    whether the block ended normally, by an exception, or by the script's deadline.

    Options:
      screen          Xvfb's screen, "WIDTHxHEIGHTxDEPTH"
      window_manager  run openbox (maximise, full screen and minimum sizes need one)
      display         start Xvfb at all
      session_bus     start a private bus; otherwise DBUS_SESSION_BUS_ADDRESS=disabled:
      file_manager    with session_bus: run the org.freedesktop.FileManager1 recorder on it
      hosts           more host names mapped to 127.0.0.1 and put in the site certificate
      https_ports, http_ports  the ports the site listens on inside the namespace
    """

    _active = False

    def __init__(self, screen="1920x1080x24", window_manager=False, display=True, session_bus=False,
                 file_manager=True, hosts=(), https_ports=(443, 8443), http_ports=(80, 8080)):
        self.options = dict(screen=screen, window_manager=window_manager, display=display,
                            session_bus=session_bus, file_manager=file_manager)
        self.hosts = list(dict.fromkeys([*DEFAULT_HOSTS, *hosts]))
        self._ports = (tuple(https_ports), tuple(http_ports))
        self.folder = None
        self.env = {}
        self.namespace = None
        self.authority = None
        self.site = None
        self.recorder = None
        self.display = None
        self.bus = None
        self.processes = None
        self.timings = {}
        self._launched = []

    # --- set-up

    def __enter__(self):
        if Session._active:
            raise HarnessError("one Session at a time per process: the clean-up stops every descendant")
        missing = missing_tools()
        if missing:
            raise HarnessError("missing commands (Debian packages): "
                               + ", ".join(f"{t} ({p})" for t, p in sorted(missing.items())))
        Session._active = True
        started = time.monotonic()
        try:
            self._set_up()
        except BaseException:
            self._tear_down()
            raise
        self.timings["set-up"] = time.monotonic() - started
        return self

    def _phase(self, name, action):
        started = time.monotonic()
        action()
        self.timings[name] = time.monotonic() - started

    def _set_up(self):
        self._phase("stale namespaces", netns.remove_stale_namespaces)
        remove_stale_folders()
        self.processes = ProcessSet()
        self.folder = tempfile.mkdtemp(prefix=f"vildra-e2e-{os.getpid()}-")
        self._make_folders()

        self.authority = CertificateAuthority(os.path.join(self.folder, "ca"), self.hosts)
        self._phase("test CA", self.authority.create)

        self.namespace = netns.NetworkNamespace(self.hosts, self.authority.ca_pem())
        self._phase("namespace", self.namespace.create)

        self.site = Site(self.namespace, self.authority, *self._ports,
                         log_path=os.path.join(self.folder, "site.log"))
        self._phase("site", self.site.start)

        self.recorder = DefaultHandlerRecorder(self.folder, self.env["XDG_DATA_HOME"],
                                               self.env["XDG_CONFIG_HOME"])
        self.recorder.install()

        if self.options["display"]:
            self.display = Display(self.processes, self.folder, self.env, self.options["screen"],
                                   self.options["window_manager"])
            self._phase("display", self.display.start)
            self.env["DISPLAY"] = self.display.name

        if self.options["session_bus"]:
            self.bus = SessionBus(self.processes, self.folder, self.env)
            self._phase("session bus", self.bus.start)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            if self.options["file_manager"]:
                self._phase("file manager", self.bus.start_file_manager)

    def _make_folders(self):
        home = os.path.join(self.folder, "home")
        paths = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "runtime"),
            "TMPDIR": os.path.join(self.folder, "tmp"),
        }
        for path in paths.values():
            os.makedirs(path, exist_ok=True)
        os.chmod(paths["XDG_RUNTIME_DIR"], 0o700)
        self.env = {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            **paths,
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "GSETTINGS_BACKEND": "memory",
        }
        self.env.update({k: os.environ[k] for k in _PASSED_THROUGH if k in os.environ})

    @property
    def home(self):
        return self.env["HOME"]

    # --- what a scenario calls

    def environment(self, env_extra=None):
        """The test environment with `env_extra` applied (a value of None removes that variable)."""
        env = dict(self.env)
        for key, value in (env_extra or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return env

    def launch(self, binary, args=(), env_extra=None, inside_namespace=True, name=None):
        """Starts `binary` (inside the namespace, under the display) with the test environment; its
        output goes to files in the session folder. Returns a Process: pid, running, wait_exit(timeout),
        stdout(), stderr()."""
        index = len(self._launched) + 1
        name = name or f"{os.path.basename(str(binary))}#{index}"
        command = [str(binary), *map(str, args)]
        argv = self.namespace.argv(command) if inside_namespace else command
        base = os.path.join(self.folder, f"launch-{index}")
        process = self.processes.start(argv, name, self.environment(env_extra), stdout=base + ".stdout",
                                       stderr=base + ".stderr")
        self._launched.append(process)
        return process

    def stop(self, process, grace=3.0):
        """Ends a launched process and everything it started (SIGTERM, then SIGKILL)."""
        self.processes.stop(process, grace)

    def run(self, argv, env_extra=None, inside_namespace=True, timeout=30, input_bytes=None):
        """Runs a command to its end (inside the namespace by default) with the test environment and
        returns a CompletedProcess holding text stdout and stderr."""
        argv = [str(a) for a in argv]
        full = self.namespace.argv(argv) if inside_namespace else argv
        status, out, err = self.processes.run(full, os.path.basename(argv[0]), self.environment(env_extra),
                                              timeout, input_bytes)
        return subprocess.CompletedProcess(argv, status, out, err)

    def wait_for_window(self, title, timeout):
        return self._need_display().wait_for_window(title, timeout)

    def wait_for_report(self, name, timeout):
        return self.site.wait_for_report(name, timeout)

    def recorded_uris(self):
        return self.recorder.recorded_uris()

    def wait_for_recorded(self, uri, timeout):
        self.recorder.wait_for_recorded(uri, timeout)

    def _need_display(self):
        if self.display is None:
            raise HarnessError("this session has no display (display=False)")
        return self.display

    # --- tear-down

    def __exit__(self, exc_type, exc, tb):
        with shielded_from_stop():
            if exc_type is not None:
                self._report_failure(exc)
            errors = self._tear_down()
        if errors and exc_type is None:
            raise HarnessError("clean-up failed: " + "; ".join(errors))
        return False

    def _tear_down(self):
        """Stops and removes everything in the order that lets each step succeed: the launched programs
        first, then the services they used, then whatever is left below this process, then the namespace
        (empty by then) and the folders."""
        started = time.monotonic()
        steps = []
        if self.processes is not None:
            steps += [(p.name, lambda p=p: self.processes.stop(p)) for p in reversed(self._launched)]
        if self.bus is not None:
            steps.append(("session bus", self.bus.stop))
        if self.display is not None:
            steps.append(("display", self.display.stop))
        if self.site is not None:
            steps.append(("site", self.site.stop))
        if self.processes is not None:
            steps.append(("remaining processes", self.processes.stop_all))
        if self.namespace is not None:
            steps.append(("namespace", self._delete_namespace))
        if self.folder is not None:
            steps.append(("temporary folder", self._remove_folder))
        errors = []
        try:
            with shielded_from_stop():
                self._run_steps(steps, errors)
        finally:
            Session._active = False
            self.timings["tear-down"] = time.monotonic() - started
            if errors:
                print("e2e harness clean-up problems:\n  " + "\n  ".join(errors), file=sys.stderr)
        return errors

    @staticmethod
    def _run_steps(steps, errors):
        for name, action in steps:
            try:
                result = action()
                if isinstance(result, list):
                    errors.extend(f"{name}: {e}" for e in result)
            except Exception as error:
                errors.append(f"{name}: {error}")

    def _delete_namespace(self):
        errors = []
        strays = self.namespace.pids()
        if strays:  # nothing of ours may outlive the test inside its namespace
            errors.append(f"processes {strays} were still inside {self.namespace.name}; killed")
            for pid in strays:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            self.processes.kill_orphans()
        return errors + self.namespace.delete()

    def _remove_folder(self):
        if os.environ.get("VILDRA_E2E_KEEP"):
            print(f"e2e harness: kept {self.folder}", file=sys.stderr)
            return []
        shutil.rmtree(self.folder, ignore_errors=True)
        return [f"cannot remove {self.folder}"] if os.path.exists(self.folder) else []

    def _report_failure(self, exc):
        """Prints what a person needs to see why the scenario failed, and keeps a screenshot."""
        lines = [f"=== e2e session {self.namespace.name if self.namespace else '?'} failed: {exc!r}"]
        try:
            for process in self._launched:
                status = process.popen.poll()
                lines.append(f"--- {process.name} (pid {process.pid}, status "
                             f"{'running' if status is None else status})")
                for label, text in (("stdout", process.stdout()), ("stderr", process.stderr())):
                    if text.strip():
                        lines.append(f"    {label} (end):\n{text[-4000:]}")
            if self.recorder:
                lines.append(f"--- default handler got: {self.recorder.recorded_uris()!r}")
            if self.site:
                lines.append(f"--- site requests: {self.site.describe_requests()}")
                if self.site.tls_failures:
                    lines.append(f"--- TLS failures: {self.site.tls_failures[-5:]!r}")
            if self.bus and self.bus.file_manager:
                lines.append(f"--- file manager got: {self.bus.file_manager_calls()!r}")
            if self.display and self.display.number is not None:
                shot = os.path.join(self.folder, "failure.png")
                self.display.screenshot(shot)
                lines.append(f"--- screenshot: {shot}")
            artifacts = os.environ.get("VILDRA_E2E_ARTIFACTS")
            if artifacts and self.folder:
                target = os.path.join(artifacts, os.path.basename(self.folder))
                shutil.copytree(self.folder, target, ignore=shutil.ignore_patterns("home", "runtime", "tmp"),
                                dirs_exist_ok=True)
                lines.append(f"--- logs and screenshot copied to {target}")
        except Exception as error:  # diagnostics must never hide the real failure
            lines.append(f"(diagnostics incomplete: {error!r})")
        print("\n".join(lines), file=sys.stderr)
