"""The main window as the site and the screen see it: user agent, title, size, position, minimum and closing."""

import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.site import Site  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "config", "app.json"),
          encoding="utf-8") as _app_json:
    VERSION = json.load(_app_json)["version"]
USER_AGENT = "Mozilla/5.0 (Macintosh) AppleWebKit/537.36 VildraDesktop/" + VERSION
TITLE = "Vildra AI"
REPORT = Site.report_script()
# The smallest valid GIF, so the image really loads instead of failing after its request.
PIXEL_GIF = bytes.fromhex("47494638396101000100800000000000ffffff21f90401000000002c000000000100010000020144003b")


def page(body):
    """A site page that can report back to the test with vildraReport(name, value)."""
    return f"<!doctype html><meta charset=utf-8><script>{REPORT}</script>{body}"


def launch(s):
    """Starts the test binary and returns it with its main window."""
    app = s.launch(harness.binary())
    return app, s.wait_for_window(TITLE, 30)


class UserAgentTest(unittest.TestCase):
    def test_page_subresources_fetch_and_script_see_the_user_agent(self):
        with harness.Session() as s:
            s.site.page("/pixel.gif", PIXEL_GIF, content_type="image/gif")
            s.site.page("/app.js", "window.appScriptRan = true;", content_type="text/javascript")
            s.site.page("/data", '{"ok": true}', content_type="application/json")
            # Reports only once the image, the script and the fetch are all done, so every request is logged.
            s.site.page("/", page(
                "<img id=pixel src='/pixel.gif'><script src='/app.js'></script>"
                "<script>window.addEventListener('load', async () => {"
                " const data = await (await fetch('/data')).json();"
                " vildraReport('loaded', {ua: navigator.userAgent, script: !!window.appScriptRan,"
                "  image: document.getElementById('pixel').naturalWidth, data: data}); });</script>"))
            app, window = launch(s)
            loaded = s.wait_for_report("loaded", 30)
            self.assertEqual(loaded, {"ua": USER_AGENT, "script": True, "image": 1, "data": {"ok": True}})
            for path in ("/", "/pixel.gif", "/app.js", "/data", "/report/loaded"):
                with self.subTest(path=path):
                    requests = s.site.requests(path, host="vildra.test")
                    self.assertTrue(requests, f"no request to {path}")
                    self.assertEqual({r.user_agent for r in requests}, {USER_AGENT})
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)


class TitleTest(unittest.TestCase):
    def test_title_stays_when_the_page_sets_its_own(self):
        with harness.Session() as s:
            # The page renames itself, then navigates: the web view tells the window of the new title
            # before it asks the navigation policy, so once the second page reports, any reaction of the
            # window to the page's title has happened already.
            s.site.page("/", page(
                "<title>Page Title</title><script>"
                "window.addEventListener('load', () => { document.title = 'Renamed by the page';"
                " setTimeout(() => { location.href = '/second'; }, 100); });</script>"))
            s.site.page("/second", page(
                "<title>Second Page</title>"
                "<script>vildraReport('second', document.title)</script>"))
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("second", 30), "Second Page")
            self.assertEqual(s.display.window_name(window), TITLE)
            self.assertIn(f'"{TITLE}"', s.display.xprop(window, "_NET_WM_NAME"))
            self.assertIn(f'"{TITLE}"', s.display.xprop(window, "WM_NAME"))
            for other in ("Page Title", "Renamed by the page", "Second Page"):
                self.assertEqual(s.display.find_windows(other, visible=False), [], other)
            s.display.close(window)
            self.assertEqual(app.wait_exit(15), 0)


class GeometryTest(unittest.TestCase):
    def check_placement(self, screen, position):
        with harness.Session(screen=screen) as s:
            s.site.page("/", page("<script>window.addEventListener('load', () => requestAnimationFrame(() =>"
                                  " vildraReport('size', [innerWidth, innerHeight])))</script>"))
            app, window = launch(s)
            viewport = s.wait_for_report("size", 30)
            geometry = s.display.geometry(window)
            self.assertEqual((geometry.width, geometry.height), (1280, 840))
            self.assertEqual((geometry.x, geometry.y), position)
            # The menu bar shares the client area with the page: same width, less height.
            self.assertEqual(viewport[0], 1280)
            self.assertLess(viewport[1], 840)
            self.assertGreater(viewport[1], 700)
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)

    def test_client_area_is_1280_by_840_centred_on_the_screen(self):
        self.check_placement("1920x1080x24", ((1920 - 1280) // 2, (1080 - 840) // 2))

    def test_window_larger_than_the_screen_gets_a_negative_offset(self):
        self.check_placement("1024x768x24", (-128, -36))

    def test_minimum_size_reaches_the_window_manager_and_holds(self):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", page("<script>vildraReport('up', true)</script>"))
            app, window = launch(s)
            s.wait_for_report("up", 30)
            hints = s.display.normal_hints(window)
            self.assertEqual(hints.min_size, (900, 600), hints.raw)
            start = s.display.geometry(window)
            self.assertEqual((start.width, start.height), (1280, 840))

            # A size above the minimum is granted, which shows the window manager acts on resize requests...
            s.display.resize(window, 1000, 700)
            granted = harness.wait_until(
                lambda: (lambda g: g if (g.width, g.height) == (1000, 700) else None)(s.display.geometry(window)),
                15, lambda: f"the window to become 1000 x 700; it is {s.display.geometry(window)}")
            # ...and one below it leaves the window no smaller than 900 x 600.
            s.display.resize(window, 600, 400)
            refused = harness.wait_until(
                lambda: (lambda g: g if g != granted else None)(s.display.geometry(window)),
                15, lambda: f"the window manager to answer the 600 x 400 request; {s.display.geometry(window)}")
            self.assertGreaterEqual(refused.width, 900, refused)
            self.assertGreaterEqual(refused.height, 600, refused)
            s.display.close(window)
            self.assertEqual(app.wait_exit(15), 0)


CREAM = (0xF6, 0xF1, 0xE3)  # the retry screen's background
ORANGE = (0xF0, 0x91, 0x35)  # its button


def orange_spot(shot, box):
    """The middle of the orange pixels (the retry button) inside `box`, or None."""
    spots = [(x, y) for y in range(box.y, box.y + box.height, 4) for x in range(box.x, box.x + box.width, 4)
             if shot.pixel(x, y) == ORANGE]
    if not spots:
        return None
    return (sum(x for x, _ in spots) // len(spots), sum(y for _, y in spots) // len(spots))


class RetryScreenTest(unittest.TestCase):
    def test_a_site_that_cannot_be_reached_gets_the_retry_screen_and_retry_loads_it(self):
        with harness.Session() as s:
            s.site.page("/", page("<p id=up>the site</p><script>vildraReport('up', location.href)</script>"))
            s.site.stop()  # nothing listens: the connection is refused
            app, window = launch(s)
            box = s.display.geometry(window)
            middle = (box.x + box.width // 2, box.y + box.height // 2)
            # The retry screen comes 6 s after the empty document; the web view's own error page is white.
            harness.wait_until(lambda: s.display.screenshot().pixel(*middle) == CREAM, 40,
                               lambda: f"the retry screen; the window's middle is {s.display.screenshot().pixel(*middle)}")
            button = harness.wait_until(lambda: orange_spot(s.display.screenshot(), box), 10, "the retry button")

            s.site.start()
            s.display.click(*button)
            self.assertEqual(s.wait_for_report("up", 30), "https://vildra.test/")
            # The report can come before the site's first paint: wait for the retry screen to give way.
            harness.wait_until(lambda: s.display.screenshot().pixel(*middle) != CREAM, 15,
                               "the site's page in place of the retry screen")
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)


class IconTest(unittest.TestCase):
    def test_the_window_publishes_its_icon_in_the_sizes_a_desktop_uses(self):
        with harness.Session() as s:
            s.site.page("/", page("<script>vildraReport('up', true)</script>"))
            app, window = launch(s)
            s.wait_for_report("up", 30)
            # As plain numbers: per icon its width, its height, then one ARGB value per pixel.
            text = s.display.tool("xprop", "-id", str(window), "-len", "1000000", "-f", "_NET_WM_ICON", "32c",
                                    "_NET_WM_ICON")
            values = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[-1])]
            icons = {}
            while len(values) >= 2:
                width, height = values[0], values[1]
                icons[(width, height)] = values[2:2 + width * height]
                values = values[2 + width * height:]
            self.assertEqual(sorted(icons, reverse=True), [(n, n) for n in (256, 128, 64, 48, 32, 24, 16)],
                             text[:200])
            # The art itself, scaled: transparent corners, an opaque middle.
            for side, pixels in ((256, icons[(256, 256)]), (16, icons[(16, 16)])):
                self.assertEqual(len(pixels), side * side)
                self.assertEqual(pixels[0] >> 24, 0, side)
                self.assertEqual(pixels[side * (side // 2) + side // 2] >> 24, 0xFF, side)
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)


class AboutTest(unittest.TestCase):
    def open_about(self, s, window):
        # F10 opens the application menu; its first item is About.
        s.display.key("F10", window=window)
        time.sleep(0.5)
        s.display.key("Down", "Return")
        return s.wait_for_window(f"About {TITLE}", 15)

    def test_the_about_dialog_has_a_128_pixel_logo_and_fits_a_small_screen(self):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", page("<script>vildraReport('up', true)</script>"))
            app, window = launch(s)
            s.wait_for_report("up", 30)
            about = self.open_about(s, window)
            box = harness.wait_until(lambda: (lambda g: g if g.height > 1 else None)(s.display.geometry(about)), 10,
                                     "the About dialog's size")
            # Measured under Xvfb: 536 x 713 with the 512-pixel art as its logo, 424 x 457 with the
            # 256-pixel one, 424 x 329 with the 128-pixel one.
            self.assertLess(box.height, 400, box)
            self.assertLess(box.width, 536, box)
            s.display.close(about)
            harness.wait_until(lambda: not s.display.find_windows(f"About {TITLE}"), 10, "the About dialog to close")
            s.display.close(window)
            self.assertEqual(app.wait_exit(15), 0)

    def check_closing_the_window_with_about_open_ends_the_process(self, end):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", page("<script>vildraReport('up', true)</script>"))
            app, window = launch(s)
            s.wait_for_report("up", 30)
            self.open_about(s, window)
            end(s, window)
            self.assertEqual(app.wait_exit(15), 0, app.stderr())
            self.assertEqual(s.display.find_windows(TITLE, visible=False), [])
            self.assertEqual(s.display.find_windows(f"About {TITLE}", visible=False), [])

    def test_the_window_managers_close_with_about_open_ends_the_process(self):
        self.check_closing_the_window_with_about_open_ends_the_process(lambda s, window: s.display.close(window))

    def test_control_w_with_about_open_ends_the_process(self):
        self.check_closing_the_window_with_about_open_ends_the_process(
            lambda s, window: s.display.key("ctrl+w", window=window))


class ClosingTest(unittest.TestCase):
    def check_ends_with_status_0(self, end):
        with harness.Session() as s:
            s.site.page("/", page("<script>vildraReport('up', true)</script>"))
            app, window = launch(s)
            s.wait_for_report("up", 30)
            end(s, window)
            self.assertEqual(app.wait_exit(15), 0, app.stderr())
            self.assertEqual(s.display.find_windows(TITLE, visible=False), [])

    def test_close_request_ends_the_process_with_status_0(self):
        self.check_ends_with_status_0(lambda s, window: s.display.close(window))

    def test_control_q_ends_the_process_with_status_0(self):
        self.check_ends_with_status_0(lambda s, window: s.display.key("ctrl+q", window=window))


if __name__ == "__main__":
    harness.main()
