"""Navigation from the site's pages: the site stays in the window, every other address goes to the default handler."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.site import Site  # noqa: E402

TITLE = "Vildra AI"
REPORT = Site.report_script()
SITE_HOSTS = {"vildra.test", "a.vildra.test", "a.b.vildra.test"}
# Marks one load of a page, so a report tells whether the page that sent it is still the first one.
INSTANCE = "const instance = Math.random().toString(36).slice(2);"


def page(body):
    """A site page that can report back to the test with vildraReport(name, value)."""
    return f"<!doctype html><meta charset=utf-8><script>{REPORT}{INSTANCE}</script>{body}"


def launch(s):
    """Starts the test binary and returns it with its main window."""
    app = s.launch(harness.binary())
    return app, s.wait_for_window(TITLE, 30)


def quit_app(test, s, app, window):
    s.display.key("ctrl+q", window=window)
    test.assertEqual(app.wait_exit(15), 0)


def foreign_requests(s):
    """Requests the site received for any host other than the site's own."""
    return [r.url for r in s.site.requests() if r.host not in SITE_HOSTS]


class StaysInTheWindowTest(unittest.TestCase):
    def test_site_hosts_ports_and_schemes_load_in_the_window(self):
        # Each page reports where it is, then follows its link (clicked by script) to the next one.
        hops = ["https://vildra.test/", "https://a.vildra.test/", "http://vildra.test:8080/",
                "https://a.b.vildra.test:8443/"]

        def hop(request):
            here = request.url
            following = hops[hops.index(here) + 1] if here in hops[:-1] else None
            link = f"<a id=next href='{following}'>next</a>" if following else ""
            return harness.Response(page(
                f"{link}<script>vildraReport('arrived', location.href).then(() => {{"
                " const next = document.getElementById('next'); if (next) next.click(); });</script>"))

        with harness.Session() as s:
            s.site.route("/", hop)
            app, window = launch(s)
            for address in hops:
                self.assertEqual(s.wait_for_report("arrived", 30), address)
                self.assertEqual(len([r for r in s.site.requests("/") if r.url == address]), 1, address)
            self.assertEqual(s.recorded_uris(), [])
            self.assertEqual(s.display.find_windows(TITLE), [window])
            quit_app(self, s, app, window)


class GoesToTheDefaultHandlerTest(unittest.TestCase):
    # (address, how the page leaves for it)
    CASES = [
        ("https://foreign.example/x", "link"),
        ("https://vildra.test./", "link"),
        ("https://xvildra.test/", "link"),
        ("https://127.0.0.1/", "location"),
        ("https://foreign.example/report.pdf", "download"),
    ]

    def test_foreign_addresses_reach_the_recorder_and_the_page_stays(self):
        # The page leaves for one address after another; it learns the next one only after the test saw
        # the previous one recorded, and reports from a timer that it is still the same page.
        with harness.Session() as s:
            step = {"index": 0}
            s.site.route("/step", lambda request: harness.Response(
                str(step["index"]), "text/plain; charset=utf-8"))
            links = "".join(f"<a id=case{i} href='{address}'{' download' if how == 'download' else ''}>"
                            f"case {i}</a>" for i, (address, how) in enumerate(self.CASES))
            hows = [how for _, how in self.CASES]
            addresses = [address for address, _ in self.CASES]
            s.site.page("/", page(links + (
                "<script>"
                f"const hows = {hows!r}; const addresses = {addresses!r}; let done = -1;"
                "async function poll() {"
                " const index = Number(await (await fetch('/step')).text());"
                " if (index > done && index < addresses.length) {"
                "  done = index;"
                "  if (hows[index] === 'location') location.href = addresses[index];"
                "  else document.getElementById('case' + index).click();"
                "  setTimeout(() => vildraReport('stayed', {index, instance, href: location.href}), 300);"
                " }"
                " setTimeout(poll, 50); }"
                "vildraReport('ready', instance).then(poll);"
                "</script>")))
            app, window = launch(s)
            instance = s.wait_for_report("ready", 30)
            # A page that left ends the steps: the first failing case ends the test.
            for index, (address, how) in enumerate(self.CASES):
                step["index"] = index
                s.wait_for_recorded(address, 20)
                stayed = s.wait_for_report("stayed", 20)
                self.assertEqual(stayed, {"index": index, "instance": instance, "href": "https://vildra.test/"},
                                 f"after {how} to {address}")
            self.assertEqual(s.recorded_uris(), addresses)
            self.assertEqual(foreign_requests(s), [])
            self.assertEqual(len(s.site.requests("/", host="vildra.test")), 1)
            quit_app(self, s, app, window)

    def test_foreign_iframe_does_not_load_and_its_address_reaches_the_recorder(self):
        with harness.Session() as s:
            s.site.page("/frame", "<!doctype html>foreign frame", host="foreign.example")
            s.site.page("/frame", page("<script>vildraReport('frame', location.href)</script>"),
                        host="a.vildra.test")
            s.site.page("/", page(
                "<iframe src='https://foreign.example/frame'></iframe>"
                "<script>window.addEventListener('load', () => {"
                " const own = document.createElement('iframe'); own.src = 'https://a.vildra.test/frame';"
                " document.body.appendChild(own); });</script>"))
            app, window = launch(s)
            s.wait_for_recorded("https://foreign.example/frame", 30)
            # A frame of the site loads after the foreign one was turned away, and by then the foreign
            # one has asked nothing of its server.
            self.assertEqual(s.wait_for_report("frame", 30), "https://a.vildra.test/frame")
            self.assertEqual(foreign_requests(s), [])
            self.assertEqual(s.recorded_uris(), ["https://foreign.example/frame"])
            quit_app(self, s, app, window)

    def test_window_open_opens_nothing(self):
        # Once from a script alone and once from a real click, which WebKit lets through to the
        # application's new-window handling.
        with harness.Session() as s:
            s.site.page("/other", page("<script>vildraReport('other', location.href)</script>"))
            s.site.page("/", page(
                "<button id=open style='position:fixed;left:0;top:0;width:100%;height:100%'>open</button>"
                "<script>"
                "vildraReport('scripted', window.open('https://vildra.test/other') === null);"
                "document.getElementById('open').addEventListener('click', () => {"
                " const opened = window.open('https://vildra.test/other');"
                " setTimeout(() => vildraReport('clicked', {opened: opened !== null, instance,"
                "  href: location.href}), 300); });"
                "vildraReport('ready', instance);"
                "</script>"))
            app, window = launch(s)
            instance = s.wait_for_report("ready", 30)
            self.assertIs(s.wait_for_report("scripted", 10), True)
            geometry = s.display.geometry(window)
            s.display.click_in(window, geometry.width // 2, geometry.height // 2)
            clicked = s.wait_for_report("clicked", 20)
            self.assertEqual(clicked, {"opened": False, "instance": instance, "href": "https://vildra.test/"})
            self.assertEqual(s.site.requests("/other"), [])
            self.assertEqual(s.site.reports("other"), [])
            self.assertEqual(s.display.window_names(), [TITLE])
            self.assertEqual(s.recorded_uris(), [])
            quit_app(self, s, app, window)


class BeforeUnloadTest(unittest.TestCase):
    def test_page_with_a_beforeunload_handler_can_be_left(self):
        # WebKit asks about leaving only a page the user has interacted with: a real click gives it
        # that, and the click then leaves the page.
        with harness.Session() as s:
            s.site.page("/next", page("<script>vildraReport('next', location.href)</script>"))
            s.site.page("/", page(
                "<button id=leave style='position:fixed;left:0;top:0;width:100%;height:100%'>leave</button>"
                "<script>"
                "window.addEventListener('beforeunload', event => {"
                " event.preventDefault(); event.returnValue = 'Stay?'; return 'Stay?'; });"
                "document.getElementById('leave').addEventListener('click', () => {"
                " location.href = '/next'; });"
                "vildraReport('ready', instance);"
                "</script>"))
            app, window = launch(s)
            s.wait_for_report("ready", 30)
            geometry = s.display.geometry(window)
            s.display.click_in(window, geometry.width // 2, geometry.height // 2)
            self.assertEqual(s.wait_for_report("next", 20), "https://vildra.test/next")
            self.assertEqual(s.recorded_uris(), [])
            quit_app(self, s, app, window)


if __name__ == "__main__":
    harness.main()
