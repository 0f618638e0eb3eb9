"""The camera and microphone question: a page's request waits for the user's answer in a dialog over the
window, and the page gets the devices only when the user allows it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.main_window import TITLE, quit_main_window  # noqa: E402

# The test-settings binary gives its web view the stand-in camera and microphone with this variable, since
# the test machines have no devices (without devices the page is refused before anyone is asked).
MOCK_DEVICES = {"VILDRA_TEST_MOCK_CAPTURE_DEVICES": "1"}
WINDOW_CLASS = "vildra-desktop-test"

# Asks for the devices at load and reports the kinds of the tracks it got, or the error's name.
PAGE = ("<!doctype html><script>REPORT</script><script>"
        "navigator.mediaDevices.getUserMedia(CONSTRAINTS).then("
        " stream => vildraReport('media', ['allowed', stream.getTracks().map(t => t.kind).sort()]),"
        " error => vildraReport('media', ['refused', error.name]));"
        "</script>")


def visible_windows(s):
    """The application's shown windows, named or not."""
    found = s.display.xdotool("search", "--onlyvisible", "--class", WINDOW_CLASS, check=False).split()
    return [int(w) for w in found]


class CameraPromptTest(unittest.TestCase):
    def ask(self, s, constraints):
        """Starts the application on a page that asks for `constraints`; returns (process, window, dialog)
        once the question shows, unanswered."""
        s.site.page("/", PAGE.replace("REPORT", s.site.report_script()).replace("CONSTRAINTS", constraints))
        app = s.launch(harness.binary(), env_extra=MOCK_DEVICES)
        window = s.wait_for_window(TITLE, 30)

        def dialog():
            others = [w for w in visible_windows(s) if w != window]
            return others[0] if others else None
        question = harness.wait_until(dialog, 30, lambda: f"the camera question; windows: {s.display.window_names()}")
        self.assertIn(f"window id # {hex(window)}", s.display.xprop(question, "WM_TRANSIENT_FOR"))
        # The question is titled with the product's name, like the window it belongs to.
        self.assertEqual(s.display.xdotool("getwindowname", str(question)).strip(), TITLE)
        self.assertEqual(s.site.reports("media"), [], "the page got an answer before the user gave one")
        return app, window, question

    def wait_for_answer(self, s, window):
        """The page's report once the user answered; by then the question has gone."""
        report = s.wait_for_report("media", 30)
        harness.wait_until(lambda: visible_windows(s) == [window], 20,
                           lambda: f"only the main window shown; shown: {visible_windows(s)}")
        return report

    def test_allow_gives_the_page_the_camera_and_the_microphone(self):
        with harness.Session(window_manager=True) as s:
            app, window, question = self.ask(s, "{video: true, audio: true}")
            where = s.display.geometry(question)
            # The buttons fill the dialog's foot: "Don't Allow" on the left, "Allow" on the right.
            s.display.click_in(question, where.width * 3 // 4, where.height - 12)
            self.assertEqual(self.wait_for_answer(s, window), ["allowed", ["audio", "video"]])
            self.assertEqual(quit_main_window(s, app, window), 0)

    def test_the_default_answer_refuses(self):
        with harness.Session(window_manager=True) as s:
            app, window, question = self.ask(s, "{video: true}")
            # The question has the keyboard focus; Return takes its default button, "Don't Allow".
            s.display.key("Return")
            self.assertEqual(self.wait_for_answer(s, window), ["refused", "NotAllowedError"])
            self.assertEqual(quit_main_window(s, app, window), 0)


if __name__ == "__main__":
    harness.main()
