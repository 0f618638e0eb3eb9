"""What the page lives through in the window: script dialogs that show nothing and answer at once, a killed
web process that reloads the page, and full screen kept from one run to the next."""

import json
import os
import signal
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import processes  # noqa: E402
from harness.main_window import launch_main_window, quit_main_window  # noqa: E402

IDENTIFIER = "test.vildra.desktop"
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
# The name the kernel keeps for WebKit's web-content process (15 characters at most).
WEB_PROCESS = "WebKitWebProces"

# Asks all three dialogs in a row and reports what they answered. A dialog that showed would hold the
# script until someone answered it, and the report would never come. Then it leaves the page although
# a before-unload handler objects: the answer to that question lets the page go.
DIALOG_PAGE = textwrap.dedent("""\
    <!doctype html><meta charset=utf-8><script>REPORT</script><script>
    window.addEventListener('load', async () => {
        const alerted = alert('An alert');
        const confirmed = confirm('A question');
        const prompted = prompt('A prompt', 'the default answer');
        await vildraReport('answers', [typeof alerted, confirmed, prompted]);
        window.addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });
        location.href = '/left';
    });
    </script>""")


def web_processes(app):
    """Ids of the application's web-content processes."""
    found = []
    for pid in processes.descendants(app.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == WEB_PROCESS:
                    found.append(pid)
        except OSError:
            continue
    return found


class ScriptDialogTest(unittest.TestCase):
    def test_alert_confirm_and_prompt_show_nothing_and_answer_at_once(self):
        with harness.Session() as s:
            s.site.page("/", DIALOG_PAGE.replace("REPORT", s.site.report_script()))
            s.site.page("/left", "<!doctype html><script>" + s.site.report_script()
                        + "vildraReport('left', location.pathname)</script>")
            app, window = launch_main_window(s)
            # confirm answers false and prompt null, as when nobody is there to answer.
            self.assertEqual(s.wait_for_report("answers", 30), ["undefined", False, None])
            self.assertEqual(s.wait_for_report("left", 30), "/left")
            self.assertEqual(s.display.find_windows("Vildra AI"), [window])
            self.assertEqual(quit_main_window(s, app, window), 0)


class WebProcessCrashTest(unittest.TestCase):
    def test_a_killed_web_process_reloads_the_page(self):
        with harness.Session() as s:
            s.site.page("/", "<!doctype html><script>" + s.site.report_script()
                        + "vildraReport('loaded', location.href)</script>")
            app, window = launch_main_window(s)
            self.assertEqual(s.wait_for_report("loaded", 30), "https://vildra.test/")
            killed = web_processes(app)
            self.assertTrue(killed, f"no {WEB_PROCESS} below the application")
            for pid in killed:
                os.kill(pid, signal.SIGKILL)
            # The web view starts a new web process and loads the same page again.
            self.assertEqual(s.wait_for_report("loaded", 30), "https://vildra.test/")
            self.assertEqual(len(s.site.requests("/")), 2)
            self.assertTrue(set(web_processes(app)).isdisjoint(killed))
            self.assertEqual(s.display.find_windows("Vildra AI"), [window])
            self.assertEqual(quit_main_window(s, app, window), 0)


class FullScreenTest(unittest.TestCase):
    def saved_fullscreen(self, s):
        path = os.path.join(s.env["XDG_CONFIG_HOME"], IDENTIFIER, ".window-state.json")
        with open(path) as f:
            return json.load(f)["main"]["fullscreen"]

    def test_full_screen_is_remembered_from_one_run_to_the_next(self):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", "<!doctype html><script>" + s.site.report_script() + "vildraReport('up', true)</script>")
            app, window = launch_main_window(s)
            s.wait_for_report("up", 30)
            self.assertNotIn(FULLSCREEN, s.display.wm_state(window))
            s.display.key("F11", window=window)
            s.display.wait_for_wm_state(window, present={FULLSCREEN})
            self.assertEqual(quit_main_window(s, app, window), 0)
            self.assertIs(self.saved_fullscreen(s), True)

            # The second run opens in full screen; leaving it there is remembered as well.
            app, window = launch_main_window(s)
            s.wait_for_report("up", 30)
            s.display.wait_for_wm_state(window, present={FULLSCREEN})
            screen = s.display.geometry(window)
            self.assertEqual((screen.width, screen.height), (s.display.width, s.display.height))
            s.display.key("F11", window=window)
            s.display.wait_for_wm_state(window, absent={FULLSCREEN})
            self.assertEqual(quit_main_window(s, app, window), 0)
            self.assertIs(self.saved_fullscreen(s), False)


if __name__ == "__main__":
    harness.main()
