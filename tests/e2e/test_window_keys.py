"""The menu shortcuts as a user presses them: the page sees each key first, and a menu item acts only on a
key the page leaves unhandled; F11, Control-W, Control-M and the Window menu's Zoom."""

import os
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.main_window import launch_main_window, quit_main_window  # noqa: E402

FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
HIDDEN = "_NET_WM_STATE_HIDDEN"

# Two inputs: while the focus is in #kept the page handles every key it reports (preventDefault), in
# #free it leaves them to the application. Every key press with Control, and F11, is reported with the
# state of both inputs at that moment (value, selection start and end), so each press also tells what
# the presses before it did; F2 only reports that state. Undo and redo that reach an input are reported
# through their input events, so a test sees how often each happened and where.
PAGE = textwrap.dedent("""\
    <!doctype html><meta charset=utf-8><script>REPORT</script>
    <input id=kept style="font-size: 20px"> <input id=free style="font-size: 20px">
    <script>
    const fields = ['kept', 'free'].map(id => document.getElementById(id));
    const state = () => Object.fromEntries(fields.map(f => [f.id, [f.value, f.selectionStart, f.selectionEnd]]));
    document.addEventListener('keydown', e => {
        if (e.key === 'F2') { vildraReport('state', state()); return; }
        if ((!e.ctrlKey && e.key !== 'F11') || ['Control', 'Shift'].includes(e.key)) return;
        const handled = document.activeElement === fields[0];
        if (handled) e.preventDefault();
        vildraReport('key', {key: e.key, handled: handled, state: state()});
    });
    document.addEventListener('input', e => {
        if (e.inputType.startsWith('history')) vildraReport('history', [e.target.id, e.inputType, e.target.value]);
    });
    window.addEventListener('load', () => { fields[0].focus(); vildraReport('ready', true); });
    </script>""")


def serve_keys_page(s):
    s.site.page("/", PAGE.replace("REPORT", s.site.report_script()))


class PageFirstTest(unittest.TestCase):
    def press(self, s, window, key, reported_key, handled):
        """Presses `key`, checks the page saw it first (and whether it kept it), returns the inputs' state
        the page saw before the key acted."""
        s.display.key(key, window=window)
        report = s.wait_for_report("key", 20)
        self.assertEqual((report["key"], report["handled"]), (reported_key, handled), report)
        return report["state"]

    def wait_for_state(self, s, window, field, expected):
        """Asks the page for its inputs' state with F2 until `field` shows `expected`."""
        def seen():
            s.display.key("F2", window=window)
            state = s.wait_for_report("state", 20)
            return state if state[field] == expected else None
        return harness.wait_until(seen, 20, lambda: f"{field} to be {expected}; reports {s.site.reports('state')}")

    def test_page_keeps_the_keys_it_handles_and_the_menu_acts_on_the_others(self):
        with harness.Session(window_manager=True) as s:
            serve_keys_page(s)
            app, window = launch_main_window(s)
            s.wait_for_report("ready", 30)
            s.display.type_text("kept", window=window)
            self.wait_for_state(s, window, "kept", ["kept", 4, 4])

            # In #kept the page handles every key: nothing of the menu happens.
            for key, reported in (("ctrl+a", "a"), ("ctrl+z", "z"), ("ctrl+shift+z", "Z"), ("ctrl+w", "w"),
                                  ("ctrl+m", "m"), ("F11", "F11")):
                self.assertEqual(self.press(s, window, key, reported, handled=True)["kept"], ["kept", 4, 4], key)

            # In #free the page leaves the same keys alone: each menu item acts once.
            s.display.key("Tab", window=window)
            s.display.type_text("free", window=window)
            state = self.wait_for_state(s, window, "free", ["free", 4, 4])
            self.assertEqual(state["kept"], ["kept", 4, 4], "a key the page handled was acted on later")
            self.press(s, window, "ctrl+a", "a", handled=False)
            self.wait_for_state(s, window, "free", ["free", 0, 4])
            self.press(s, window, "ctrl+z", "z", handled=False)
            self.assertEqual(s.wait_for_report("history", 20), ["free", "historyUndo", ""])
            self.press(s, window, "ctrl+shift+z", "Z", handled=False)
            self.assertEqual(s.wait_for_report("history", 20), ["free", "historyRedo", "free"])
            self.assertEqual(self.wait_for_state(s, window, "free", ["free", 4, 4])["kept"], ["kept", 4, 4])
            # Exactly one undo and one redo, and #kept was never touched.
            self.assertEqual(s.site.reports("history"), [["free", "historyUndo", ""], ["free", "historyRedo", "free"]])
            self.assertFalse({FULLSCREEN, HIDDEN} & s.display.wm_state(window), s.display.wm_state(window))
            self.assertTrue(app.running)

            self.press(s, window, "F11", "F11", handled=False)
            s.display.wait_for_wm_state(window, {FULLSCREEN})
            self.press(s, window, "F11", "F11", handled=False)
            s.display.wait_for_wm_state(window, absent={FULLSCREEN})
            self.press(s, window, "ctrl+m", "m", handled=False)
            s.display.wait_for_wm_state(window, {HIDDEN})

            # Back on the screen, Control-W closes the only window, which ends the application.
            s.display.focus(window)
            s.display.wait_for_wm_state(window, absent={HIDDEN})
            self.press(s, window, "ctrl+w", "w", handled=False)
            self.assertEqual(app.wait_exit(20), 0, app.stderr())
            self.assertEqual(s.display.find_windows("Vildra AI", visible=False), [])


class ZoomTest(unittest.TestCase):
    def test_zoom_in_the_window_menu_maximises_and_restores(self):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", "<!doctype html><script>" + s.site.report_script() + "vildraReport('ready', true)</script>")
            app, window = launch_main_window(s)
            s.wait_for_report("ready", 30)
            before = s.display.geometry(window)
            self.assertFalse(MAXIMIZED & s.display.wm_state(window))
            # F10 opens the menu bar's first menu; Left twice passes Help and reaches Window, whose second
            # item is Zoom.
            for maximised in (True, False):
                s.display.key("F10", window=window)
                s.display.key("Left", "Left", "Down", "Down", "Return")
                if maximised:
                    s.display.wait_for_wm_state(window, MAXIMIZED)
                    grown = s.display.geometry(window)
                    self.assertGreater((grown.width, grown.height), (before.width, before.height))
                else:
                    s.display.wait_for_wm_state(window, absent=MAXIMIZED)
                    harness.wait_until(lambda: s.display.geometry(window) == before, 20,
                                       lambda: f"the window back at {before}; it is {s.display.geometry(window)}")
            self.assertEqual(quit_main_window(s, app, window), 0)


if __name__ == "__main__":
    harness.main()
