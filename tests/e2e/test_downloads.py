"""Downloads in the real web view: the page's own blob: and data: downloads taken by the capture script and
saved by save_download, the web view's own downloads, the reveal in the file manager, and the retry screen."""

import base64
import json
import os
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.main_window import launch_main_window, quit_main_window  # noqa: E402
from harness.site import Site  # noqa: E402

REPORT = Site.report_script()
# Marks one load of a page, so a report tells whether the page that sent it is still the first one.
INSTANCE = "const instance = Math.random().toString(36).slice(2);"
# Every console.error line of the page reaches the test as the texts of its arguments.
CONSOLE = ("const pageError = console.error;"
           "console.error = function (...args) { vildraReport('console', args.map(String));"
           " return pageError.apply(console, args); };")
# Counts the click events the page's own listeners see, by where they listen.
LISTENERS = ("const seen = {window: 0, document: 0, element: 0};"
             "window.addEventListener('click', () => { seen.window++; });"
             "document.addEventListener('click', () => { seen.document++; });")

# Bytes that cross several of the capture script's 32,768-byte chunks and hold every byte value.
BLOB_BYTES = bytes((i * 7 + 3) % 256 for i in range(70001))
BLOB_SCRIPT = "new Uint8Array(70001).map((_, i) => (i * 7 + 3) % 256)"

CREAM, ORANGE, DARK_ORANGE = (0xF6, 0xF1, 0xE3), (0xF0, 0x91, 0x35), (0xD9, 0x80, 0x2A)


def page(body, head=""):
    """A site page that can report back to the test with vildraReport(name, value)."""
    return (f"<!doctype html><meta charset=utf-8><script>{REPORT}{INSTANCE}{CONSOLE}{head}</script>"
            f"{body}")


def data_address(content, media_type="text/plain"):
    return f"data:{media_type};base64,{base64.b64encode(content).decode()}"


def launch(s, downloads=True):
    """Starts the test binary (with a Downloads folder in the session's home unless told otherwise) and
    returns it with its main window."""
    if downloads:
        os.makedirs(downloads_folder(s), exist_ok=True)
    return launch_main_window(s)


def quit_app(test, s, app, window):
    test.assertEqual(quit_main_window(s, app, window), 0)


def downloads_folder(s):
    return os.path.join(s.home, "Downloads")


def shown_paths(s):
    """The files the file manager was asked to show, as paths, oldest first."""
    paths = []
    for call in s.bus.file_manager_calls():
        if call.method != "ShowItems":
            continue
        for uri in call.uris:
            parsed = urllib.parse.urlsplit(uri)
            paths.append(urllib.parse.unquote(parsed.path) if parsed.scheme == "file" else uri)
    return paths


def wait_until_shown(s, name, timeout=20):
    """Waits until the file `name` of the Downloads folder was shown (it is written completely by then)
    and returns its bytes."""
    path = os.path.realpath(os.path.join(downloads_folder(s), name))
    harness.wait_until(lambda: path in shown_paths(s), timeout,
                       lambda: f"{path} to be shown; shown: {shown_paths(s)}, "
                               f"folder: {sorted(os.listdir(downloads_folder(s)))}")
    with open(path, "rb") as f:
        return f.read()


def viewport_point(s, window, inner_height, rect):
    """The point of the window's client area at the centre of a page rectangle: the page sits below the
    menu bar, at the bottom of the client area."""
    geometry = s.display.geometry(window)
    top = geometry.height - inner_height
    return int(rect["x"] + rect["width"] / 2), int(top + rect["y"] + rect["height"] / 2)


class CapturedDownloadTest(unittest.TestCase):
    def test_unattached_blob_anchor_is_saved_with_its_bytes_and_then_numbered(self):
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                "<script>"
                f"const blob = new Blob([{BLOB_SCRIPT}], {{type: 'application/pdf'}});"
                "function saveOnce() {"
                " const a = document.createElement('a');"
                " a.href = URL.createObjectURL(blob); a.download = 'report.pdf';"
                " return a.click(); }"
                "vildraReport('first', {returned: String(saveOnce()), attached: document.querySelectorAll('a').length});"
                "async function poll() {"
                " if (await (await fetch('/again')).text() === 'yes') {"
                "  saveOnce(); setTimeout(() => vildraReport('stayed', {instance, href: location.href}), 500);"
                " } else setTimeout(poll, 50); }"
                "vildraReport('ready', instance).then(poll);"
                "</script>"))
            again = {"value": "no"}
            s.site.route("/again", lambda request: harness.Response(again["value"], "text/plain"))
            app, window = launch(s)
            instance = s.wait_for_report("ready", 30)
            self.assertEqual(s.wait_for_report("first", 10), {"returned": "undefined", "attached": 0})
            self.assertEqual(wait_until_shown(s, "report.pdf"), BLOB_BYTES)
            again["value"] = "yes"
            self.assertEqual(wait_until_shown(s, "report (2).pdf"), BLOB_BYTES)
            self.assertEqual(s.wait_for_report("stayed", 20), {"instance": instance, "href": "https://vildra.test/"})
            self.assertEqual(sorted(os.listdir(downloads_folder(s))), ["report (2).pdf", "report.pdf"])
            self.assertEqual(s.site.reports("console"), [])
            calls = s.bus.file_manager_calls()
            self.assertEqual([c.method for c in calls], ["ShowItems", "ShowItems"])
            self.assertTrue(all(c.uris and c.uris[0].startswith("file:///") for c in calls), calls)
            quit_app(self, s, app, window)

    def test_empty_download_attribute_saves_as_vildra_download(self):
        content = b"plain text\n\x00\xff"
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                "<script>"
                "const a = document.createElement('a');"
                f"a.href = {json.dumps(data_address(content))}; a.setAttribute('download', '');"
                "a.click();"
                "</script>"))
            app, window = launch(s)
            self.assertEqual(wait_until_shown(s, "vildra-download", 30), content)
            self.assertEqual(os.listdir(downloads_folder(s)), ["vildra-download"])
            quit_app(self, s, app, window)

    def test_synthetic_click_event_reaches_no_listener_and_dispatch_returns_true(self):
        content = b"synthetic"
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                f"<a id=link href={json.dumps(data_address(content))} download=synthetic.txt>link</a>"
                "<script>"
                "const a = document.getElementById('link');"
                "a.addEventListener('click', () => { seen.element++; });"
                "const event = new MouseEvent('click', {bubbles: true, cancelable: true});"
                "const returned = a.dispatchEvent(event);"
                "setTimeout(() => vildraReport('dispatched', {returned, prevented: event.defaultPrevented,"
                " seen, instance, href: location.href}), 1000);"
                "</script>", head=LISTENERS))
            app, window = launch(s)
            dispatched = s.wait_for_report("dispatched", 30)
            self.assertEqual(dispatched["returned"], True)
            self.assertEqual(dispatched["seen"], {"window": 0, "document": 0, "element": 0})
            self.assertEqual(dispatched["href"], "https://vildra.test/")
            self.assertEqual(wait_until_shown(s, "synthetic.txt"), content)
            self.assertEqual(os.listdir(downloads_folder(s)), ["synthetic.txt"])
            quit_app(self, s, app, window)

    def test_real_clicks_on_an_attached_anchor_and_inside_it_are_captured_once(self):
        plain, inner = b"clicked directly", b"clicked inside"
        block = "style='display:block;width:300px;height:120px;margin:10px;background:#ccc'"
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                f"<a id=plain {block} href={json.dumps(data_address(plain))} download=plain.txt>plain</a>"
                f"<a id=outer {block} href={json.dumps(data_address(inner))} download=inner.txt>"
                "<span id=inner style='display:block;width:100%;height:100%'>inside</span></a>"
                "<script>"
                "for (const id of ['plain', 'outer', 'inner'])"
                " document.getElementById(id).addEventListener('click', () => { seen.element++; });"
                "const rect = (id) => { const r = document.getElementById(id).getBoundingClientRect();"
                " return {x: r.x, y: r.y, width: r.width, height: r.height}; };"
                "window.addEventListener('load', () => requestAnimationFrame(() =>"
                " vildraReport('layout', {plain: rect('plain'), inner: rect('inner'), innerHeight, instance})));"
                "async function poll() {"
                " if (await (await fetch('/tell')).text() === 'yes')"
                "  vildraReport('seen', {seen, instance, href: location.href});"
                " else setTimeout(poll, 50); }"
                "poll();"
                "</script>", head=LISTENERS))
            tell = {"value": "no"}
            s.site.route("/tell", lambda request: harness.Response(tell["value"], "text/plain"))
            app, window = launch(s)
            layout = s.wait_for_report("layout", 30)
            s.display.click_in(window, *viewport_point(s, window, layout["innerHeight"], layout["plain"]))
            self.assertEqual(wait_until_shown(s, "plain.txt"), plain)
            s.display.click_in(window, *viewport_point(s, window, layout["innerHeight"], layout["inner"]))
            self.assertEqual(wait_until_shown(s, "inner.txt"), inner)
            tell["value"] = "yes"
            report = s.wait_for_report("seen", 20)
            self.assertEqual(report["seen"], {"window": 0, "document": 0, "element": 0})
            self.assertEqual((report["instance"], report["href"]), (layout["instance"], "https://vildra.test/"))
            # Once each: no second save, and no download of the web view's own.
            time.sleep(1)
            self.assertEqual(sorted(os.listdir(downloads_folder(s))), ["inner.txt", "plain.txt"])
            self.assertEqual(len(s.bus.file_manager_calls()), 2)
            quit_app(self, s, app, window)

    def test_other_buttons_and_prevented_clicks_are_left_to_the_page(self):
        # Both events target the element inside the anchor, so they travel the ordinary way; the page's
        # own listener on the anchor sees them and keeps the browser from following the link.
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                f"<a id=outer href={json.dumps(data_address(b'ignored'))} download=ignored.txt>"
                "<span id=inner>inside</span></a>"
                "<script>"
                "const outer = document.getElementById('outer'), inner = document.getElementById('inner');"
                "const reached = [];"
                "outer.addEventListener('click', (e) => { reached.push({button: e.button,"
                " prevented: e.defaultPrevented}); e.preventDefault(); });"
                "inner.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, button: 1}));"
                "const prevented = new MouseEvent('click', {bubbles: true, cancelable: true});"
                "prevented.preventDefault();"
                "inner.dispatchEvent(prevented);"
                # The capturable anchor itself, to show the capture works on this page.
                "const a = document.createElement('a');"
                f"a.href = {json.dumps(data_address(b'captured'))}; a.download = 'captured.txt'; a.click();"
                "setTimeout(() => vildraReport('reached', reached), 1500);"
                "</script>"))
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("reached", 30),
                             [{"button": 1, "prevented": False}, {"button": 0, "prevented": True}])
            self.assertEqual(wait_until_shown(s, "captured.txt"), b"captured")
            time.sleep(1)
            self.assertEqual(os.listdir(downloads_folder(s)), ["captured.txt"])
            quit_app(self, s, app, window)

    def test_failing_save_logs_the_error_and_creates_no_folder(self):
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                "<script>"
                "const a = document.createElement('a');"
                f"a.href = URL.createObjectURL(new Blob([{BLOB_SCRIPT}])); a.download = 'lost.bin'; a.click();"
                "</script>"))
            app, window = launch(s, downloads=False)
            self.assertEqual(s.wait_for_report("console", 30),
                             ["[vildra] save failed", "No such file or directory (os error 2)"])
            self.assertFalse(os.path.exists(downloads_folder(s)))
            self.assertEqual(s.bus.file_manager_calls(), [])
            quit_app(self, s, app, window)


class CommandAnswerTest(unittest.TestCase):
    def test_save_download_answers_the_path_or_the_error_text(self):
        calls = [
            {"name": "../notes: final.txt", "data": base64.b64encode(b"notes").decode()},
            {"name": "notes: final.txt", "data": ""},
            {"name": "x.bin", "data": "Zm9v\nYmFy"},
            {"name": "x.bin", "data": "Zm9vYg"},
            {"name": 5, "data": ""},
        ]
        with harness.Session(session_bus=True) as s:
            s.site.page("/", page(
                "<script>"
                f"const calls = {json.dumps(calls)}; const answers = [];"
                "(async () => { for (const args of calls) {"
                " try { answers.push({ok: true, value: await window.__VILDRA_IPC__.invoke('save_download', args)}); }"
                " catch (error) { answers.push({ok: false, value: String(error)}); } }"
                " vildraReport('answers', answers); })();"
                "</script>"))
            app, window = launch(s)
            folder = downloads_folder(s)
            self.assertEqual(s.wait_for_report("answers", 30), [
                {"ok": True, "value": os.path.join(folder, "notes: final.txt")},
                {"ok": True, "value": os.path.join(folder, "notes: final (2).txt")},
                {"ok": False, "value": "Invalid symbol 10, offset 4."},
                {"ok": False, "value": "Invalid padding"},
                {"ok": False, "value": "invalid args `name` for command `save_download`: invalid type: integer `5`, "
                                       "expected a string"},
            ])
            with open(os.path.join(folder, "notes: final.txt"), "rb") as f:
                self.assertEqual(f.read(), b"notes")
            self.assertEqual(os.path.getsize(os.path.join(folder, "notes: final (2).txt")), 0)
            self.assertEqual(sorted(os.listdir(folder)), ["notes: final (2).txt", "notes: final.txt"])
            quit_app(self, s, app, window)


class WebViewDownloadTest(unittest.TestCase):
    def test_site_download_link_is_left_to_the_web_view_and_named_after_its_address(self):
        content = bytes(range(256)) * 40
        with harness.Session(session_bus=True) as s:
            s.site.page("/get/my%20file.zip", content, content_type="application/zip")
            s.site.page("/dir/", b"from a folder address", content_type="application/octet-stream")
            s.site.page("/", page(
                "<a id=file href='/get/my%20file.zip?token=1#top' download>file</a>"
                "<a id=folder href='/dir/' download>folder</a>"
                "<script>"
                "document.getElementById('file').click();"
                "setTimeout(() => document.getElementById('folder').click(), 500);"
                "</script>"))
            app, window = launch(s)
            self.assertEqual(wait_until_shown(s, "my%20file.zip", 30), content)
            self.assertEqual(wait_until_shown(s, "vildra-download", 30), b"from a folder address")
            self.assertEqual(s.site.requests("/get/my%20file.zip")[0].query, "token=1")
            self.assertEqual(sorted(os.listdir(downloads_folder(s))), ["my%20file.zip", "vildra-download"])
            self.assertEqual(s.site.reports("console"), [])
            quit_app(self, s, app, window)


    def test_two_downloads_of_one_name_started_together_keep_both_files(self):
        # Each link sits in a frame of its own: a second navigation in one frame would replace the first
        # before it becomes a download. The site answers both requests only once it has both, so both
        # destinations are decided before the web view creates anything at either.
        one, two = b"first,report\n" * 500, b"second,report\n" * 700
        both_asked = threading.Barrier(2, timeout=20)

        def answer(content):
            def handler(request):
                both_asked.wait()
                return harness.Response(content, "text/csv")
            return handler

        with harness.Session(session_bus=True) as s:
            s.site.route("/one/report.csv", answer(one))
            s.site.route("/two/report.csv", answer(two))
            for name in ("one", "two"):
                s.site.page(f"/frame/{name}", f"<a href='/{name}/report.csv' download>{name}</a>")
            s.site.page("/", page(
                "<iframe src='/frame/one'></iframe><iframe src='/frame/two'></iframe>"
                "<script>"
                "window.addEventListener('load', () => {"
                " for (let i = 0; i < window.frames.length; i++) window.frames[i].document.querySelector('a').click();"
                "});"
                "</script>"))
            app, window = launch(s)
            folder = downloads_folder(s)
            harness.wait_until(lambda: len(shown_paths(s)) >= 2, 30,
                               lambda: f"two files to be shown; shown: {shown_paths(s)}, "
                                       f"folder: {sorted(os.listdir(folder))}")
            self.assertEqual(sorted(os.listdir(folder)), ["report (2).csv", "report.csv"])
            contents = []
            for name in ("report.csv", "report (2).csv"):
                with open(os.path.join(folder, name), "rb") as f:
                    contents.append(f.read())
            # Which of the two gets the plain name depends on which answer is read first.
            self.assertEqual(sorted(contents), sorted([one, two]))
            self.assertEqual(sorted(shown_paths(s)),
                             sorted(os.path.realpath(os.path.join(folder, n)) for n in ("report.csv", "report (2).csv")))
            self.assertEqual(len(s.site.requests("/one/report.csv")), 1)
            self.assertEqual(len(s.site.requests("/two/report.csv")), 1)
            quit_app(self, s, app, window)


class RetryScreenTest(unittest.TestCase):
    # What the blank page reads of the document once the retry screen should be there.
    INSPECT = (
        "setTimeout(() => {"
        " const button = document.querySelector('button'), r = button ? button.getBoundingClientRect() : null;"
        " vildraReport('screen', {"
        "  href: location.href,"
        "  head: Array.from(document.head.children, (e) => e.tagName),"
        "  charset: document.querySelector('meta') && document.querySelector('meta').getAttribute('charset'),"
        "  style: document.querySelector('style') && document.querySelector('style').textContent,"
        "  body: Array.from(document.body.children, (e) => e.tagName + '.' + e.className),"
        "  parts: Array.from(document.querySelectorAll('.c > *'), (e) => e.tagName),"
        "  h1: document.querySelector('h1') && document.querySelector('h1').textContent,"
        "  p: document.querySelector('p') && document.querySelector('p').innerHTML,"
        "  button: button && button.textContent,"
        "  onclick: button && button.getAttribute('onclick'),"
        "  rect: r && {x: r.x, y: r.y, width: r.width, height: r.height}, innerHeight});"
        "}, 7000);")
    STYLE = ('body{margin:0;display:flex;align-items:center;justify-content:center;height:100vh;'
             'background:#F6F1E3;font:15px/1.6 -apple-system,"PingFang SC","Microsoft YaHei",sans-serif;'
             'color:#57534E}'
             '.c{text-align:center;max-width:26em;padding:0 24px}'
             'h1{font-size:17px;color:#1C1917;margin:0 0 8px}'
             'button{margin-top:18px;border:0;border-radius:10px;background:#F09135;color:#fff;font-size:14px;'
             'font-weight:600;padding:10px 22px;cursor:pointer}'
             'button:hover{background:#D9802A}')

    def test_blank_page_gets_the_retry_screen_a_drawn_one_does_not_and_retry_loads_the_root(self):
        loads = {"/": 0}

        def root(request):
            loads["/"] += 1
            if loads["/"] == 1:  # a page that draws: left alone, then on to the blank page
                return harness.Response(page(
                    "<div id=content>drawn</div><script>setTimeout(() => vildraReport('drawn', {"
                    " body: Array.from(document.body.children, (e) => e.tagName + '#' + e.id),"
                    " h1: document.querySelectorAll('h1').length}).then(() => { location.href = '/blank'; }),"
                    " 7000);</script>"))
            # After Retry: the root again, which then leaves for about:blank.
            return harness.Response(page(
                "<div>back</div><script>vildraReport('back', location.href)"
                ".then(() => setTimeout(() => { location.href = 'about:blank'; }, 300));</script>"))

        with harness.Session() as s:
            s.site.route("/", root)
            s.site.page("/blank", page("", head=self.INSPECT))
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("drawn", 40), {"body": ["DIV#content", "SCRIPT#"], "h1": 0})

            screen = s.wait_for_report("screen", 40)
            self.assertEqual(screen["href"], "https://vildra.test/blank")
            self.assertEqual(screen["head"], ["META", "STYLE"])
            self.assertEqual(screen["charset"], "utf-8")
            self.assertEqual(screen["style"], self.STYLE)
            self.assertEqual(screen["body"], ["DIV.c"])
            self.assertEqual(screen["parts"], ["H1", "P", "BUTTON"])
            self.assertEqual(screen["h1"], "Can\u2019t reach Vildra / 无法连接到 Vildra")
            self.assertEqual(screen["p"], "Check your connection, then try again.<br>请检查网络连接后重试。")
            self.assertEqual(screen["button"], "Retry \u00b7 重试")
            self.assertEqual(screen["onclick"], "location.href='https://vildra.test/'")

            # The colours on the screen: cream all around, the orange button, darker under the pointer.
            geometry = s.display.geometry(window)
            s.display.move_mouse(0, 0)
            time.sleep(0.5)
            button_x, button_y = viewport_point(s, window, screen["innerHeight"], screen["rect"])
            top = geometry.height - screen["innerHeight"]
            shot = s.display.screenshot()
            self.assertEqual(shot.pixel(geometry.x + 20, geometry.y + top + 20), CREAM)
            self.assertEqual(shot.pixel(geometry.x + geometry.width - 20, geometry.y + geometry.height - 20), CREAM)
            left = geometry.x + int(screen["rect"]["x"]) + 4
            self.assertEqual(shot.pixel(left, geometry.y + button_y), ORANGE)
            s.display.move_mouse(geometry.x + button_x, geometry.y + button_y)
            harness.wait_until(lambda: s.display.screenshot().pixel(left, geometry.y + button_y) == DARK_ORANGE, 10,
                               "the button to darken under the pointer")

            requests_before = len(s.site.requests("/"))
            s.display.click_in(window, button_x, button_y)
            self.assertEqual(s.wait_for_report("back", 20), "https://vildra.test/")
            self.assertEqual(len(s.site.requests("/")), requests_before + 1)

            # about:blank gets no timer: it stays white well past 6000 ms.
            s.display.move_mouse(0, 0)
            time.sleep(8)
            shot = s.display.screenshot()
            middle = shot.pixel(geometry.x + geometry.width // 2, geometry.y + top + 40)
            self.assertEqual(middle, (0xFF, 0xFF, 0xFF))
            colours = shot.colors(geometry.x, geometry.y + top, geometry.width, screen["innerHeight"])
            self.assertNotIn(CREAM, colours)
            self.assertNotIn(ORANGE, colours)
            quit_app(self, s, app, window)


if __name__ == "__main__":
    harness.main()
