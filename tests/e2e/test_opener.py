"""The URL opener in the real window: links meant for a new window go to the default handler, and the
open_url command's scope admits mail, telephone and web addresses only."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.main_window import launch_main_window, quit_main_window  # noqa: E402
from harness.site import Site  # noqa: E402

REPORT = Site.report_script()
# Registered after the opener's own listener on window, so it sees whether the opener took the click.
CLICKS = ("window.addEventListener('click', (event) => {"
          " const link = event.target.closest('a');"
          " vildraReport('click', {link: link ? link.id : null, taken: event.defaultPrevented,"
          "  ctrl: event.ctrlKey, shift: event.shiftKey});"
          "});")
# Where a link or frame lies in the page: left, top, width, height.
LEFT_HALF_TOP = ("0", "0", "50vw", "50vh")
RIGHT_HALF_TOP = ("50vw", "0", "50vw", "50vh")
BOTTOM = ("0", "50vh", "100vw", "50vh")
WHOLE = ("0", "0", "100vw", "100vh")


def placed(box):
    left, top, width, height = box
    return f"display:block;position:fixed;margin:0;border:0;left:{left};top:{top};width:{width};height:{height}"


def link(id, href, box, blank=True):
    """An anchor filling `box`, with target=_blank unless `blank` is false."""
    target = " target=_blank" if blank else ""
    return f"<a id={id}{target} href='{href}' style='{placed(box)}'>{id}</a>"


def page(body, script=""):
    return (f"<!doctype html><meta charset=utf-8><style>body{{margin:0}}</style>"
            f"<script>{REPORT}{CLICKS}{script}</script>{body}")


def click_with(s, window, x, y, modifier=None):
    s.display.focus(window)
    if modifier:
        s.display.xdotool("keydown", modifier)
    try:
        s.display.click_in(window, x, y)
    finally:
        if modifier:
            s.display.xdotool("keyup", modifier)


class LinksTest(unittest.TestCase):
    def test_new_window_links_and_modified_clicks_reach_the_default_handler_plain_clicks_navigate(self):
        with harness.Session() as s:
            s.site.page("/", page(
                link("blank", "https://vildra.test/blank", LEFT_HALF_TOP)
                + link("plain", "https://vildra.test/plain?q=1#f", RIGHT_HALF_TOP, blank=False)
                + f"<iframe src='https://a.vildra.test/frame' style='{placed(BOTTOM)}'></iframe>",
                "window.addEventListener('load', () => vildraReport('ready', location.href));"))
            s.site.page("/frame", page(link("framed", "https://vildra.test/from-frame", WHOLE)), host="a.vildra.test")
            s.site.page("/plain", page("<script>vildraReport('arrived', location.href)</script>"))
            app, window = launch_main_window(s)
            self.assertEqual(s.wait_for_report("ready", 30), "https://vildra.test/")
            g = s.display.geometry(window)
            left, right, top, bottom = g.width // 4, 3 * g.width // 4, g.height // 4, 3 * g.height // 4

            # target=_blank to the site itself: taken and handed on, whatever the host.
            click_with(s, window, left, top)
            self.assertEqual(s.wait_for_report("click", 20),
                             {"link": "blank", "taken": True, "ctrl": False, "shift": False})
            s.wait_for_recorded("https://vildra.test/blank", 20)

            # A link without a target, clicked with Control, then with Shift.
            click_with(s, window, right, top, "ctrl")
            self.assertEqual(s.wait_for_report("click", 20),
                             {"link": "plain", "taken": True, "ctrl": True, "shift": False})
            s.wait_for_recorded("https://vildra.test/plain?q=1#f", 20)
            click_with(s, window, right, top, "shift")
            self.assertEqual(s.wait_for_report("click", 20),
                             {"link": "plain", "taken": True, "ctrl": False, "shift": True})
            self.assertEqual(self.wait_for_count(s, 3)[2], "https://vildra.test/plain?q=1#f")

            # The script runs in the site's frames too.
            click_with(s, window, left, bottom)
            self.assertEqual(s.wait_for_report("click", 20),
                             {"link": "framed", "taken": True, "ctrl": False, "shift": False})
            s.wait_for_recorded("https://vildra.test/from-frame", 20)

            # A plain click on the same link is the page's own: it navigates in the window.
            click_with(s, window, right, top)
            self.assertEqual(s.wait_for_report("arrived", 20), "https://vildra.test/plain?q=1#f")
            self.assertEqual(s.recorded_uris(), ["https://vildra.test/blank", "https://vildra.test/plain?q=1#f",
                                                 "https://vildra.test/plain?q=1#f", "https://vildra.test/from-frame"])
            self.assertEqual(s.site.requests("/blank"), [])
            self.assertEqual(s.site.requests("/from-frame"), [])
            self.assertEqual(quit_main_window(s, app, window), 0)

    def test_links_the_opener_leaves_alone(self):
        # A click the page prevented, a link to a scheme the opener does not hand on, and Alt held.
        with harness.Session() as s:
            s.site.page("/", page(
                link("prevented", "https://vildra.test/prevented", LEFT_HALF_TOP)
                + link("ftp", "ftp://files.vildra.test/x", RIGHT_HALF_TOP)
                + link("alt", "https://vildra.test/alt", BOTTOM),
                "window.addEventListener('load', () => {"
                " document.getElementById('prevented').addEventListener('click', (e) => e.preventDefault());"
                " vildraReport('ready', location.href); });"))
            app, window = launch_main_window(s)
            s.wait_for_report("ready", 30)
            g = s.display.geometry(window)
            click_with(s, window, g.width // 4, g.height // 4)
            self.assertEqual(s.wait_for_report("click", 20)["link"], "prevented")
            click_with(s, window, 3 * g.width // 4, g.height // 4)
            self.assertEqual(s.wait_for_report("click", 20), {"link": "ftp", "taken": False, "ctrl": False,
                                                              "shift": False})
            click_with(s, window, g.width // 2, 3 * g.height // 4, "alt")
            self.assertEqual(s.wait_for_report("click", 20), {"link": "alt", "taken": False, "ctrl": False,
                                                              "shift": False})
            # Whatever the web view itself made of them, the opener handed none of them on: the next
            # address it hands on is the first one recorded.
            click_with(s, window, g.width // 2, 3 * g.height // 4, "ctrl")
            s.wait_for_recorded("https://vildra.test/alt", 20)
            self.assertEqual(s.recorded_uris(), ["https://vildra.test/alt"])
            self.assertEqual(quit_main_window(s, app, window), 0)

    @staticmethod
    def wait_for_count(s, count):
        harness.wait_until(lambda: len(s.recorded_uris()) >= count, 20, f"{count} recorded addresses")
        return s.recorded_uris()


class OpenUrlCommandTest(unittest.TestCase):
    def test_the_scope_refuses_file_addresses_and_opens_mail_addresses(self):
        calls = [
            {"url": "file:///etc/passwd"},
            {"url": "mailto:ana@vildra.test?subject=Hello%20there"},
            {"url": "tel:+41440000000"},
            {"url": "https://vildra.test/x", "with": "firefox"},
            {"url": 7},
        ]
        with harness.Session() as s:
            s.site.page("/", page("", (
                f"(async () => {{ const results = []; for (const args of {calls!r}) {{"
                " try { results.push({ok: true, value: await window.__VILDRA_IPC__.invoke("
                "'plugin:opener|open_url', args)}); }"
                " catch (error) { results.push({ok: false, value: String(error)}); } }"
                " vildraReport('results', results); })();")))
            app, window = launch_main_window(s)
            self.assertEqual(s.wait_for_report("results", 30), [
                {"ok": False, "value": "Not allowed to open url file:///etc/passwd"},
                {"ok": True, "value": None},
                {"ok": True, "value": None},
                {"ok": False, "value": "Not allowed to open url https://vildra.test/x with firefox"},
                {"ok": False, "value": "invalid args `url` for command `open_url`: invalid type: integer `7`, "
                                       "expected a string"},
            ])
            s.wait_for_recorded("mailto:ana@vildra.test?subject=Hello%20there", 20)
            s.wait_for_recorded("tel:+41440000000", 20)
            self.assertEqual(sorted(s.recorded_uris()),
                             ["mailto:ana@vildra.test?subject=Hello%20there", "tel:+41440000000"])
            self.assertEqual(quit_main_window(s, app, window), 0)


if __name__ == "__main__":
    harness.main()
