"""Starts the child processes of a test and makes sure none of them, nor anything they started, outlives it."""

import ctypes
import os
import select
import signal
import subprocess
import time

from .waiting import HarnessError, HarnessTimeout

_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def become_subreaper():
    """Makes this process adopt its orphaned descendants (a web process whose parent died, a daemon that
    forked), so the clean-up can still find them as descendants instead of losing them to init."""
    if _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        err = ctypes.get_errno()
        raise HarnessError(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(err)}")


def parent_map():
    """Maps every live process id to its parent's id, read from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name (field 2) may hold spaces and parentheses: the fields after it start past the last ')'.
        fields = stat[stat.rfind(b")") + 2:].split()
        parents[int(entry)] = int(fields[1])
    return parents


def descendants(root):
    """Ids of every live process below `root` (children, grandchildren, ...), deepest last."""
    children = {}
    for pid, ppid in parent_map().items():
        children.setdefault(ppid, []).append(pid)
    found, queue = [], [root]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


def is_alive(pid):
    """True while `pid` names a process that is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(b")") + 2:].split()[0] != b"Z"


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


class Process:
    """One child process started by a test: its Popen, a name for messages, and the files holding its output."""

    def __init__(self, popen, name, stdout_path=None, stderr_path=None):
        self.popen = popen
        self.name = name
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self):
        return self.popen.pid

    @property
    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout):
        """Waits for the process to end and returns its exit status (negative: killed by that signal)."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessTimeout(f"{self.name} (pid {self.pid}) still running after {timeout:g} s"
                                 f"{self._output_tail()}") from None

    def stdout(self):
        return _read_text(self.stdout_path)

    def stderr(self):
        return _read_text(self.stderr_path)

    def _output_tail(self):
        tail = ""
        for label, text in (("stdout", self.stdout()), ("stderr", self.stderr())):
            if text:
                tail += f"\n--- {self.name} {label} (end) ---\n{text[-3000:]}"
        return tail

    def read_line(self, timeout):
        """Reads one line of the process's piped stdout, waiting at most `timeout` seconds."""
        stream = self.popen.stdout
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                raise HarnessTimeout(f"{self.name} printed no line within {timeout:g} s{self._output_tail()}")
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                raise HarnessError(f"{self.name} closed its output (status {self.popen.poll()})"
                                   f"{self._output_tail()}")
            line += chunk
        return line.decode().rstrip("\n")


def _read_text(path):
    if path is None:
        return ""
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except FileNotFoundError:
        return ""


class ProcessSet:
    """Every process a session started, stopped in reverse order at the end, orphans included.

    Children are started through `setpriv --pdeathsig KILL`, so that even a test killed outright (a
    CTest time-out sends SIGKILL) takes its Xvfb, bus and application down with it. The death signal is
    tied to the thread that started the child: start children from the test's main thread.
    """

    def __init__(self):
        become_subreaper()
        self._processes = []

    def start(self, argv, name, env, stdout=None, stderr=None, stdin=subprocess.DEVNULL, pass_fds=(),
              cwd=None):
        """Starts argv; stdout/stderr are a path (output goes to that file), subprocess.PIPE, or None
        (inherited)."""
        files = []
        try:
            out = self._open_output(stdout, files)
            err = self._open_output(stderr, files)
            popen = subprocess.Popen(
                ["setpriv", "--pdeathsig", "KILL", "--", *argv], env=env, stdin=stdin, stdout=out,
                stderr=err, pass_fds=pass_fds, cwd=cwd, start_new_session=True)
        except OSError as error:
            raise HarnessError(f"cannot start {name} ({argv[0]}): {error}") from None
        finally:
            for f in files:
                f.close()
        process = Process(popen, name, stdout if isinstance(stdout, (str, os.PathLike)) else None,
                          stderr if isinstance(stderr, (str, os.PathLike)) else None)
        self._processes.append(process)
        return process

    @staticmethod
    def _open_output(target, files):
        if isinstance(target, (str, os.PathLike)):
            f = open(target, "ab")
            files.append(f)
            return f
        return target

    def run(self, argv, name, env, timeout, input_bytes=None):
        """Runs argv to its end and returns (status, stdout, stderr) as text; raises HarnessTimeout after
        `timeout` seconds, having stopped it."""
        process = self.start(argv, name, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.PIPE if input_bytes is not None else subprocess.DEVNULL)
        try:
            out, err = process.popen.communicate(input_bytes, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop(process, grace=1)
            raise HarnessTimeout(f"{name} did not finish within {timeout:g} s: {argv}") from None
        finally:
            if process in self._processes and process.popen.returncode is not None:
                self._processes.remove(process)
        return process.popen.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def stop(self, process, grace=3.0):
        """Ends one process and everything below it: SIGTERM, then SIGKILL after `grace` seconds."""
        tree = [process.pid, *descendants(process.pid)] if process.running else descendants(process.pid)
        for pid in tree:
            _signal(pid, signal.SIGTERM)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and any(is_alive(p) for p in tree if p != process.pid):
            time.sleep(0.02)
        try:
            process.popen.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        for pid in [process.pid, *tree, *descendants(process.pid)]:
            if pid == process.pid and process.popen.returncode is not None:
                continue
            _signal(pid, signal.SIGKILL)
        process.popen.wait()
        for stream in (process.popen.stdout, process.popen.stderr, process.popen.stdin):
            if stream is not None:
                stream.close()
        if process in self._processes:
            self._processes.remove(process)

    def stop_all(self, grace=3.0):
        """Stops every process in reverse order of start, then kills and reaps any remaining descendant of
        this process (orphans adopted through the subreaper flag)."""
        errors = []
        for process in reversed(list(self._processes)):
            try:
                self.stop(process, grace)
            except Exception as error:  # keep stopping the others
                errors.append(f"{process.name}: {error}")
        self.kill_orphans()
        return errors

    @staticmethod
    def kill_orphans():
        """Kills every descendant of this process and reaps those that are no Popen's child."""
        me = os.getpid()
        for _ in range(50):
            left = descendants(me)
            if not left:
                return
            for pid in left:
                _signal(pid, signal.SIGKILL)
            for pid in left:
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
            time.sleep(0.02)
