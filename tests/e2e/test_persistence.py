"""The application keeps website data from one run to the next, and a file dropped on its window changes nothing."""

import os
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "probe_window.py")
# The test settings' identifier: the site domain vildra.test reversed, as the build derives it.
IDENTIFIER = "test.vildra.desktop"
SITE = "https://vildra.test/"
ORANGE = (0xF0, 0x91, 0x35)

# Reports what this run finds before touching anything, then stores this run's values, then reports
# that it did; the second run's first report is what the first run left behind.
STORAGE_PAGE = textwrap.dedent("""\
    <!doctype html><html><head><title>Storage</title></head><body><script>
    REPORT
    const found = {cookie: document.cookie, stored: localStorage.getItem('kept')};
    vildraReport('found', found).then(() => {
        document.cookie = 'script=from-script; Max-Age=86400; Path=/; Secure; SameSite=Lax';
        localStorage.setItem('kept', 'stored-value');
        return vildraReport('stored', {cookie: document.cookie, stored: localStorage.getItem('kept')});
    });
    </script></body></html>""")

# An orange page that reports each load with its address, every drag event that reaches it, and its
# address again on a click, so a test can tell whether a drop reached it or navigated it away.
DROP_PAGE = textwrap.dedent("""\
    <!doctype html><html><head><title>Drop target</title>
    <style>html, body { margin: 0; height: 100%; background: #F09135; }</style></head><body><script>
    REPORT
    for (const type of ['dragenter', 'dragover', 'drop']) {
        document.addEventListener(type, e => {
            e.preventDefault();
            vildraReport(NAME + '-' + type, Array.from(e.dataTransfer ? e.dataTransfer.types : []));
        });
    }
    document.addEventListener('click', () => vildraReport(NAME + '-clicked', location.href));
    vildraReport(NAME + '-loaded', location.href);
    </script></body></html>""")


def cookies_of(header):
    """The name=value pairs of a Cookie header or of document.cookie, as a set."""
    return {part.strip() for part in (header or "").split(";") if part.strip()}


class WebsiteDataTest(unittest.TestCase):
    def test_cookies_and_local_storage_survive_a_restart(self):
        with harness.Session() as s:
            served = []

            def front_page(request):
                served.append(request)
                headers = {}
                if len(served) == 1:  # only the first run is given the cookie: the second must bring it back
                    headers["Set-Cookie"] = "server=from-header; Max-Age=86400; Path=/; Secure; HttpOnly"
                return harness.Response(STORAGE_PAGE.replace("REPORT", s.site.report_script()), headers=headers)

            s.site.route("/", front_page)

            first = s.launch(harness.binary())
            window = s.wait_for_window("Vildra AI", 30)
            self.assertEqual(s.wait_for_report("found", 30), {"cookie": "", "stored": None})
            stored = s.wait_for_report("stored", 15)
            # HttpOnly keeps the server's cookie out of document.cookie: the page sees its own only.
            self.assertEqual(cookies_of(stored["cookie"]), {"script=from-script"})
            self.assertEqual(stored["stored"], "stored-value")
            self.assertIsNone(served[0].header("Cookie"))
            s.display.key("ctrl+q", window=window)
            self.assertEqual(first.wait_exit(15), 0)

            # The cookies went to the application's own data folder, named by its identifier.
            data = os.path.join(s.env["XDG_DATA_HOME"], IDENTIFIER)
            self.assertTrue(os.path.isfile(os.path.join(data, "cookies.sqlite")),
                            f"{data} is missing cookies.sqlite; {s.env['XDG_DATA_HOME']} holds "
                            f"{os.listdir(s.env['XDG_DATA_HOME'])}")

            second = s.launch(harness.binary())
            window = s.wait_for_window("Vildra AI", 30)
            found = s.wait_for_report("found", 30)
            self.assertEqual(cookies_of(found["cookie"]), {"script=from-script"})
            self.assertEqual(found["stored"], "stored-value")
            self.assertEqual(len(served), 2, [r.url for r in served])
            self.assertEqual(cookies_of(served[1].header("Cookie")), {"server=from-header", "script=from-script"})
            s.display.key("ctrl+q", window=window)
            self.assertEqual(second.wait_exit(15), 0)


class DropTest(unittest.TestCase):
    def test_a_dropped_file_neither_reaches_the_page_nor_opens(self):
        with harness.Session() as s:
            script = s.site.report_script()
            s.site.page("/", DROP_PAGE.replace("REPORT", script).replace("NAME", "'app'"))
            s.site.page("/control", DROP_PAGE.replace("REPORT", script).replace("NAME", "'control'"))
            dropped = os.path.join(s.folder, "dropped file.html")
            with open(dropped, "w") as f:
                f.write("<body style='background:#fff'>the dropped file</body>")

            app = s.launch(harness.binary())
            window = s.wait_for_window("Vildra AI", 30)
            self.assertEqual(s.wait_for_report("app-loaded", 30), SITE)
            where = s.display.geometry(window)
            middle = (where.x + where.width // 2, where.y + where.height // 2)

            self.assertFalse(s.display.drag_file(dropped, *middle), "nothing in the window may take the drop")
            s.display.click(*middle)
            self.assertEqual(s.wait_for_report("app-clicked", 10), SITE)
            for event in ("dragenter", "dragover", "drop"):
                self.assertEqual(s.site.reports(f"app-{event}"), [], f"the page saw {event}")
            self.assertEqual(len(s.site.reports("app-loaded")), 1, "the page was loaded again or left")
            self.assertEqual(s.display.screenshot().pixel(*middle), ORANGE, "the window no longer shows the site")

            # The same drag onto an ordinary web view beside the window is taken and seen by its page, so
            # the checks above could fail.
            s.launch("/usr/bin/python3", ["-B", PROBE, SITE + "control", "--title", "Control", "--size",
                                          "280x300", "--position", f"{where.x + where.width + 10},0"])
            control = s.wait_for_window("Control", 30)
            self.assertEqual(s.wait_for_report("control-loaded", 30), SITE + "control")
            box = s.display.geometry(control)
            self.assertTrue(s.display.drag_file(dropped, box.x + box.width // 2, box.y + box.height // 2))
            self.assertIn("text/uri-list", s.wait_for_report("control-drop", 10))

            self.assertEqual(s.site.reports("app-drop"), [])
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)


if __name__ == "__main__":
    harness.main()
