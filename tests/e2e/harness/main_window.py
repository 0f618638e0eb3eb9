"""Starting the application under test until its main window shows, and quitting it from the keyboard."""

from . import binary

TITLE = "Vildra AI"


def launch_main_window(session, timeout=30):
    """Starts the test binary in `session` and returns (process, window) once the main window shows."""
    process = session.launch(binary())
    return process, session.display.wait_for_window(TITLE, timeout)


def quit_main_window(session, process, window, timeout=15):
    """Presses Control-Q in the window and returns the process's exit status."""
    session.display.key("ctrl+q", window=window)
    return process.wait_exit(timeout)
