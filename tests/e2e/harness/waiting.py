"""Polling with a time limit, and the errors a scenario sees when something it waits for never happens."""

import contextlib
import time


class HarnessError(Exception):
    """The harness could not set up, drive or tear down something a scenario asked for."""


class HarnessTimeout(HarnessError):
    """Something a scenario waited for did not happen within its time limit."""


class HarnessDeadline(KeyboardInterrupt):
    """The script ran past its overall deadline or was asked to stop. Derived from KeyboardInterrupt, the
    one exception unittest lets through, so the whole run stops (after every session's clean-up) instead
    of going on to the next test."""


def wait_until(probe, timeout, what, interval=0.02):
    """Calls probe() until it returns something other than None or False, and returns that value.

    Raises HarnessTimeout naming `what` (a string, or a callable giving one, so the message can show the
    state at the time of failure) once `timeout` seconds have passed.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value is not None and value is not False:
            return value
        if time.monotonic() >= deadline:
            text = what() if callable(what) else what
            raise HarnessTimeout(f"timed out after {timeout:g} s waiting for {text}")
        time.sleep(interval)


class _Shield:
    depth = 0
    pending = None


def stop_run(message):
    """Raises HarnessDeadline now, or, while a clean-up is shielded, as soon as that clean-up ends."""
    if _Shield.depth:
        _Shield.pending = message
        return
    raise HarnessDeadline(message)


@contextlib.contextmanager
def shielded_from_stop():
    """Lets a clean-up run to its end even when the deadline or SIGTERM arrives in the middle of it."""
    _Shield.depth += 1
    try:
        yield
    finally:
        _Shield.depth -= 1
        if not _Shield.depth and _Shield.pending:
            message, _Shield.pending = _Shield.pending, None
            raise HarnessDeadline(message)
