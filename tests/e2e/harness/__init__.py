"""End-to-end harness for the real application: each test gets its own namespace, site, display and folders.

A scenario script:

    import harness, unittest

    class Title(unittest.TestCase):
        def test_title_stays(self):
            with harness.Session() as s:
                s.site.page("/", "<title>Other</title>")
                app = s.launch(harness.binary())
                s.wait_for_window("Vildra AI", 20)

    if __name__ == "__main__":
        harness.main()
"""

import os
import signal
import sys
import unittest

from .display import Geometry, NormalHints
from .processes import Process
from .screenshot import Screenshot
from .session import DEFAULT_HOSTS, Session, missing_tools
from .session_bus import FileManagerCall
from .site import Request, Response
from .waiting import HarnessDeadline, HarnessError, HarnessTimeout, stop_run, wait_until

__all__ = ["DEFAULT_HOSTS", "FileManagerCall", "Geometry", "HarnessDeadline", "HarnessError",
           "HarnessTimeout", "NormalHints", "Process", "Request", "Response", "Screenshot", "Session",
           "binary", "install_deadline", "main", "missing_tools", "wait_until"]


def binary():
    """The application under test: $VILDRA_TEST_BINARY, set by CTest."""
    path = os.environ.get("VILDRA_TEST_BINARY")
    if not path:
        raise HarnessError("VILDRA_TEST_BINARY is not set (CTest sets it to the test-settings binary)")
    if not os.access(path, os.X_OK):
        raise HarnessError(f"VILDRA_TEST_BINARY={path} is not an executable file")
    return path


def install_deadline(seconds=None):
    """Makes the script stop itself cleanly: after `seconds` (default $VILDRA_E2E_DEADLINE, set by CTest
    a little below the test's TIMEOUT) or on SIGTERM, HarnessDeadline is raised in the main thread, so
    every open Session tears down before the process ends, instead of CTest killing it outright."""
    raised = []

    def stop(signum, frame):
        if raised:
            return  # already unwinding: let the clean-up finish
        raised.append(signum)
        reason = "deadline reached" if signum == signal.SIGALRM else f"signal {signum}"
        stop_run(f"e2e script stopped: {reason}")

    if seconds is None and os.environ.get("VILDRA_E2E_DEADLINE"):
        seconds = float(os.environ["VILDRA_E2E_DEADLINE"])
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGALRM, stop)
    if seconds:
        signal.setitimer(signal.ITIMER_REAL, seconds)


def main():
    """Runs the script's unittest cases under the deadline; exits non-zero when any fails."""
    install_deadline()
    try:
        program = unittest.main(exit=False, verbosity=2)
    except HarnessDeadline as stop:
        print(stop, file=sys.stderr)
        sys.exit(124)
    sys.exit(0 if program.result.wasSuccessful() else 1)
