"""Proves each part of the end-to-end harness for real: namespace, trust, site, recorder, display, bus, clean-up."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import netns, processes  # noqa: E402
from harness.authority import CertificateAuthority  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "probe_window.py")
ORANGE = (0xF0, 0x91, 0x35)
DROP_LISTENER = ("document.addEventListener('dragover', e => e.preventDefault());"
                 "document.addEventListener('drop', e => { e.preventDefault();"
                 " vildraReport('dropped', Array.from(e.dataTransfer.types)); });")
FILE_MANAGER = ["--dest", "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1"]


def webkit_available():
    check = "import gi; gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')"
    return subprocess.run(["/usr/bin/python3", "-c", check], capture_output=True).returncode == 0


NEEDS_WEBKIT = unittest.skipUnless(
    webkit_available(), "the web-view probe needs python3-gi, gir1.2-gtk-3.0 and gir1.2-webkit2-4.1")


def curl(session, *args):
    return session.run(["curl", "-sS", "--max-time", "10", *args])


class NamespaceTest(unittest.TestCase):
    def test_test_hosts_resolve_to_loopback_inside_the_namespace_only(self):
        with harness.Session(display=False, hosts=("extra.example",)) as s:
            for host in [*harness.DEFAULT_HOSTS, "extra.example"]:
                with self.subTest(host=host):
                    result = s.run(["getent", "ahostsv4", host])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual({line.split()[0] for line in result.stdout.splitlines()}, {"127.0.0.1"})
            outside = s.run(["getent", "hosts", "vildra.test"], inside_namespace=False)
            self.assertNotEqual(outside.returncode, 0, "the host itself must not know vildra.test")
            addresses = s.run(["ip", "-4", "-o", "addr", "show", "dev", "lo"]).stdout
            self.assertIn("127.0.0.1/8", addresses)
            self.assertIn("127.0.0.2/8", addresses)

    def test_https_verifies_against_the_test_ca_and_nothing_else(self):
        with harness.Session(display=False, hosts=("extra.example",)) as s:
            token = f"site-{os.getpid()}-{time.monotonic_ns()}"
            s.site.page("/", token)
            for url in ["https://vildra.test/", "https://a.vildra.test/", "https://a.b.vildra.test:8443/",
                        "https://xvildra.test/", "https://vildra.test.evil.test/",
                        "https://foreign.example/", "https://extra.example/", "https://127.0.0.1/",
                        "http://vildra.test/", "http://vildra.test:8080/"]:
                with self.subTest(url=url):
                    result = curl(s, url)  # curl's own default trust: /etc/ssl/certs inside the namespace
                    self.assertEqual((result.returncode, result.stdout), (0, token), result.stderr)

            wildcard = curl(s, "--resolve", "any.vildra.test:443:127.0.0.1", "https://any.vildra.test/")
            self.assertEqual((wildcard.returncode, wildcard.stdout), (0, token), wildcard.stderr)

            other = CertificateAuthority(os.path.join(s.folder, "other-ca"), ["vildra.test"],
                                         "Some other CA").create()
            host_bundle = os.path.join(s.folder, "host-bundle.crt")
            with open("/etc/ssl/certs/ca-certificates.crt", "rb") as src, open(host_bundle, "wb") as dst:
                host_pem = src.read()
                dst.write(host_pem)
            self.assertNotIn(s.authority.ca_pem().strip(), host_pem, "the test CA leaked into the host's trust")
            failures_before = len(s.site.tls_failures)
            for bundle in (other.ca_cert, host_bundle):
                with self.subTest(bundle=bundle):
                    result = curl(s, "--cacert", bundle, "https://vildra.test/")
                    self.assertEqual(result.returncode, 60, result.stderr)  # peer certificate not verified
            unlisted = curl(s, "--resolve", "unlisted.example:443:127.0.0.1", "https://unlisted.example/")
            self.assertEqual(unlisted.returncode, 60, unlisted.stderr)  # a name the certificate lacks
            harness.wait_until(lambda: len(s.site.tls_failures) >= failures_before + 2, 5,
                               "the site to see both handshakes rejected for an unknown CA")
            self.assertIn("UNKNOWN_CA", s.site.tls_failures[-1][2])

            served = len(s.site.requests())
            outside = s.run(["curl", "-sS", "--max-time", "5", "--resolve", "vildra.test:443:127.0.0.1",
                             "https://vildra.test/"], inside_namespace=False)
            self.assertNotEqual(outside.stdout, token)
            self.assertEqual(len(s.site.requests()), served, "the site must not be reachable from the host")

    def test_site_serves_registered_pages_and_logs_every_request(self):
        with harness.Session(display=False) as s:
            s.site.page("/made", '{"made": true}', content_type="application/json", status=201,
                        headers={"X-Served-By": "e2e"})
            s.site.page("/", "main site")
            s.site.page("/", "sub site", host="a.vildra.test")
            s.site.route("/echo", lambda r: harness.Response(f"{r.method} {r.host} {r.query} {r.body.decode()}",
                                                             "text/plain"))
            made = curl(s, "-i", "https://vildra.test/made")
            self.assertRegex(made.stdout, r"^HTTP/1.1 201 ")
            self.assertRegex(made.stdout, r"(?im)^Content-Type: application/json\r$")
            self.assertRegex(made.stdout, r"(?im)^X-Served-By: e2e\r$")
            self.assertTrue(made.stdout.endswith('{"made": true}'))
            self.assertEqual(curl(s, "https://vildra.test/").stdout, "main site")
            self.assertEqual(curl(s, "https://a.vildra.test/").stdout, "sub site")
            self.assertEqual(curl(s, "https://a.b.vildra.test:8443/").stdout, "main site")
            echoed = curl(s, "-X", "PUT", "--data-binary", "payload", "https://a.vildra.test/echo?x=1&y=2")
            self.assertEqual(echoed.stdout, "PUT a.vildra.test x=1&y=2 payload")
            missing = curl(s, "-o", "/dev/null", "-w", "%{http_code}", "https://vildra.test/nothing-here")
            self.assertEqual(missing.stdout, "404")

            curl(s, "-A", "Probe UA/1.0", "-H", "Origin: https://vildra.test", "-H", "X-Test: yes",
                 "--data-binary", "abc", "http://vildra.test:8080/logged?q=1")
            logged = s.site.wait_for_request("/logged", 5)
            self.assertEqual((logged.method, logged.scheme, logged.port, logged.host, logged.query, logged.body),
                             ("POST", "http", 8080, "vildra.test", "q=1", b"abc"))
            self.assertEqual(logged.user_agent, "Probe UA/1.0")
            self.assertEqual(logged.origin, "https://vildra.test")
            self.assertEqual(logged.header("x-test"), "yes")
            self.assertEqual(logged.url, "http://vildra.test:8080/logged?q=1")
            self.assertEqual([r.path for r in s.site.requests(host="a.vildra.test")], ["/", "/echo"])


class ReportTest(unittest.TestCase):
    def test_reports_round_trip_in_order_with_cors(self):
        with harness.Session(display=False) as s:
            posted = curl(s, "-i", "-H", "Origin: https://a.vildra.test", "-H", "Content-Type: text/plain",
                          "--data-binary", '{"ok": true, "n": 3}', "https://vildra.test/report/result")
            self.assertRegex(posted.stdout, r"^HTTP/1.1 204 ")
            self.assertRegex(posted.stdout, r"(?im)^Access-Control-Allow-Origin: https://a\.vildra\.test\r$")
            self.assertEqual(s.wait_for_report("result", 5), {"ok": True, "n": 3})

            preflight = curl(s, "-i", "-X", "OPTIONS", "-H", "Origin: https://foreign.example",
                             "-H", "Access-Control-Request-Method: POST",
                             "-H", "Access-Control-Request-Headers: content-type",
                             "https://a.b.vildra.test:8443/report/result")
            self.assertRegex(preflight.stdout, r"^HTTP/1.1 204 ")
            self.assertRegex(preflight.stdout, r"(?im)^Access-Control-Allow-Headers: content-type\r$")
            self.assertRegex(preflight.stdout, r"(?im)^Access-Control-Allow-Methods: POST, OPTIONS\r$")

            for value in ("1", "2"):
                curl(s, "--data-binary", f'{{"run": {value}}}', "https://vildra.test/report/step")
            curl(s, "--data-binary", "not json", "https://vildra.test/report/text")
            self.assertEqual(s.wait_for_report("step", 5), {"run": 1})
            self.assertEqual(s.wait_for_report("step", 5), {"run": 2})
            self.assertEqual(s.site.reports("step"), [{"run": 1}, {"run": 2}])
            self.assertEqual(s.wait_for_report("text", 5), "not json")
            started = time.monotonic()
            with self.assertRaises(harness.HarnessTimeout):
                s.wait_for_report("step", 0.3)
            self.assertLess(time.monotonic() - started, 3)


class DefaultHandlerTest(unittest.TestCase):
    def test_gio_default_handler_launch_reaches_the_recorder(self):
        with harness.Session(display=False) as s:
            uris = ["https://foreign.example/x?a=1&b=2", "mailto:someone@example.com?subject=Hello%20there",
                    "tel:+15551234", "http://xvildra.test/page"]
            for uri in uris:
                result = s.run(["gio", "open", uri])
                self.assertEqual(result.returncode, 0, result.stderr)
                s.wait_for_recorded(uri, 5)
            self.assertEqual(s.recorded_uris(), uris)
            with self.assertRaises(harness.HarnessTimeout):
                s.wait_for_recorded("https://never.example/", 0.2)


class DisplayTest(unittest.TestCase):
    def test_xvfb_and_openbox_manage_a_window_started_inside_the_namespace(self):
        with harness.Session(screen="800x600x24", window_manager=True, display=True) as s:
            self.assertIn("window id", s.display.xprop_root("_NET_SUPPORTING_WM_CHECK"))
            s.launch("xmessage", ["-title", "Vildra AI", "-geometry", "300x120+50+60", "hello"])
            window = s.wait_for_window("Vildra AI", 10)
            self.assertEqual(s.display.window_name(window), "Vildra AI")
            geometry = s.display.geometry(window)
            self.assertEqual((geometry.width, geometry.height), (300, 120))
            left, right, top, bottom = s.display.frame_extents(window)
            self.assertGreater(top, 0, "openbox should have framed the window with a title bar")

            shot = s.display.screenshot()
            self.assertEqual((shot.width, shot.height), (800, 600))
            root = shot.pixel(799, 599)
            inside = shot.pixel(geometry.x + 2, geometry.y + 2)
            self.assertEqual(root, (0, 0, 0))
            self.assertNotEqual(inside, root)
            png = os.path.join(s.folder, "shot.png")
            shot.save_png(png)
            decoded = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "ppm:-"], capture_output=True)
            self.assertEqual(harness.Screenshot.from_ppm(decoded.stdout).rgb, shot.rgb)

            s.display.change_wm_state(window, add=["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"])
            harness.wait_until(lambda: {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
                               <= s.display.wm_state(window), 5, "openbox to maximise the window")
            harness.wait_until(lambda: s.display.geometry(window).width > 700, 5, "the maximised size")
            s.display.change_wm_state(window, remove=["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"])
            harness.wait_until(lambda: not s.display.wm_state(window), 5, "openbox to restore the window")

    @NEEDS_WEBKIT
    def test_web_view_window_loads_the_site_and_is_driven_through_x(self):
        agent = "VildraProbe/1.0 (Macintosh; e2e)"
        page = textwrap.dedent(f"""\
            <!doctype html><html><head><title>Page title</title>
            <style>body {{ margin: 0; background: #F09135; }}
                   button {{ position: absolute; left: 20px; top: 20px; width: 100px; height: 40px; }}</style>
            </head><body>
            <button id="b">press</button><img src="/pixel.svg">
            <script>
            REPORT
            vildraReport('ua', navigator.userAgent);
            fetch('/data').then(r => r.text()).then(t => vildraReport('fetched', t));
            document.getElementById('b').addEventListener('click', () => vildraReport('clicked', true));
            DROP
            requestAnimationFrame(() => requestAnimationFrame(() => vildraReport('painted', true)));
            </script></body></html>""")
        with harness.Session() as s:
            s.site.page("/", page.replace("REPORT", s.site.report_script()).replace("DROP", DROP_LISTENER))
            s.site.page("/pixel.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>",
                        content_type="image/svg+xml")
            s.site.page("/data", "data!", content_type="text/plain")
            args = [PROBE, "https://vildra.test/", "--user-agent", agent, "--position", "100,50",
                    "--size", "640x480", "--min-size", "400x300"]
            first = s.launch("/usr/bin/python3", ["-B", *args])
            window = s.wait_for_window("Vildra AI", 30)
            self.assertEqual(s.wait_for_report("painted", 30), True)
            self.assertEqual(s.wait_for_report("ua", 5), agent)
            self.assertEqual(s.wait_for_report("fetched", 5), "data!")
            s.site.wait_for_request("/pixel.svg", 5)
            for path in ("/", "/pixel.svg", "/data", "/report/ua"):
                with self.subTest(path=path):
                    self.assertEqual({r.user_agent for r in s.site.requests(path)}, {agent})

            self.assertEqual(s.display.geometry(window), harness.Geometry(100, 50, 640, 480))
            self.assertEqual(s.display.normal_hints(window).min_size, (400, 300))
            shot = s.display.screenshot()
            self.assertEqual(shot.pixel(100 + 320, 50 + 400), ORANGE)
            self.assertNotEqual(shot.pixel(100 + 70, 50 + 40), ORANGE, "the button should be drawn there")

            s.display.click_in(window, 70, 40)
            self.assertEqual(s.wait_for_report("clicked", 10), True)

            # The page's own drop listener is the detector: WebKit delivers the drop event to it every
            # time, whereas its default action (opening the dropped file) was measured to happen only now
            # and then.
            dropped = os.path.join(s.folder, "dropped file.txt")
            with open(dropped, "w") as f:
                f.write("dropped")
            self.assertTrue(s.display.drag_file(dropped, 100 + 320, 50 + 300))
            self.assertIn("text/uri-list", s.wait_for_report("dropped", 10))
            self.assertFalse(s.display.drag_file(dropped, 1800, 1000), "no window there takes a drop")
            s.display.key("ctrl+q", window=window)
            self.assertEqual(first.wait_exit(10), 0)

            second = s.launch("/usr/bin/python3", ["-B", *args])
            window = s.wait_for_window("Vildra AI", 30)
            self.assertEqual(s.wait_for_report("painted", 30), True)  # the second run's own report
            s.display.close(window)
            self.assertEqual(second.wait_exit(10), 0)
            self.assertEqual(len(s.site.reports("painted")), 2)

    @NEEDS_WEBKIT
    def test_openbox_enforces_the_minimum_size_a_window_asks_for(self):
        with harness.Session(window_manager=True) as s:
            s.site.page("/", "<body style='background:#F09135'><script>" + s.site.report_script()
                        + DROP_LISTENER + "</script>")
            s.launch("/usr/bin/python3", ["-B", PROBE, "https://vildra.test/", "--size", "640x480",
                                          "--min-size", "400x300"])
            window = s.wait_for_window("Vildra AI", 30)
            self.assertEqual(s.display.normal_hints(window).min_size, (400, 300))
            s.display.resize(window, 500, 420)
            harness.wait_until(lambda: s.display.geometry(window).width == 500, 5, "the resize to 500x420")
            self.assertEqual(s.display.geometry(window).height, 420)
            s.display.resize(window, 200, 100)
            time.sleep(0.5)  # give the refused part of the resize time to show, if it were applied
            geometry = s.display.geometry(window)
            self.assertEqual((geometry.width, geometry.height), (400, 300))

            # openbox's default press bindings grab the button on client windows and would break a
            # pointer-driven drag: the harness's configuration leaves them out.
            dropped = os.path.join(s.folder, "dropped.txt")
            open(dropped, "w").close()
            self.assertTrue(s.display.drag_file(dropped, geometry.x + 200, geometry.y + 150))
            self.assertIn("text/uri-list", s.wait_for_report("dropped", 10))


class SessionBusTest(unittest.TestCase):
    def test_private_bus_reaches_the_file_manager_recorder_from_inside_the_namespace(self):
        with harness.Session(display=False, session_bus=True) as s:
            address = s.env["DBUS_SESSION_BUS_ADDRESS"]
            self.assertTrue(address.startswith(f"unix:path={s.folder}/bus"), address)
            names = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"])
            self.assertEqual(names.returncode, 0, names.stderr)
            self.assertIn("'org.freedesktop.FileManager1'", names.stdout)

            shown = s.run(["gdbus", "call", "--session", *FILE_MANAGER, "--method",
                           "org.freedesktop.FileManager1.ShowItems", "['file:///tmp/a%20b.txt']", "startup-1"])
            self.assertEqual((shown.returncode, shown.stdout.strip()), (0, "()"), shown.stderr)
            call = s.bus.wait_for_file_manager_call(5)
            self.assertEqual((call.method, call.uris, call.startup_id),
                             ("ShowItems", ["file:///tmp/a%20b.txt"], "startup-1"))
            s.run(["gdbus", "call", "--session", *FILE_MANAGER, "--method",
                   "org.freedesktop.FileManager1.ShowFolders", "['file:///tmp', 'file:///home']", ""])
            self.assertEqual(s.bus.wait_for_file_manager_call(5, count=2).uris, ["file:///tmp", "file:///home"])

            portal = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                            "--object-path", "/org/freedesktop/portal/desktop", "--method",
                            "org.freedesktop.DBus.Peer.Ping"])
            self.assertNotEqual(portal.returncode, 0)
            self.assertIn("ServiceUnknown", portal.stderr, "nothing on the machine may be activated")

    def test_without_a_file_manager_a_reveal_finds_nobody(self):
        with harness.Session(display=False, session_bus=True, file_manager=False) as s:
            shown = s.run(["gdbus", "call", "--session", *FILE_MANAGER, "--method",
                           "org.freedesktop.FileManager1.ShowItems", "['file:///tmp/x']", ""])
            self.assertNotEqual(shown.returncode, 0)
            self.assertIn("ServiceUnknown", shown.stderr)

    def test_no_bus_by_default(self):
        with harness.Session(display=False) as s:
            self.assertEqual(s.env["DBUS_SESSION_BUS_ADDRESS"], "disabled:")
            result = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"])
            self.assertNotEqual(result.returncode, 0)


class IsolationTest(unittest.TestCase):
    def test_environment_points_into_the_session_folder(self):
        with harness.Session(display=False) as s:
            shown = s.run(["sh", "-c", "echo $HOME $XDG_CONFIG_HOME $XDG_DATA_HOME $XDG_CACHE_HOME "
                                       "$XDG_RUNTIME_DIR $TMPDIR; stat -c %a $XDG_RUNTIME_DIR"])
            *folders, mode = shown.stdout.split()
            self.assertEqual(len(folders), 6)
            for folder in folders:
                self.assertTrue(folder.startswith(s.folder + "/"), folder)
                self.assertTrue(os.path.isdir(folder), folder)
            self.assertEqual(mode, "700")
            extra = s.run(["sh", "-c", "echo ${HOME-unset} ${EXTRA-unset}"],
                          env_extra={"HOME": None, "EXTRA": "given"})
            self.assertEqual(extra.stdout.split(), ["unset", "given"])
            for name, value in (("GDK_BACKEND", "x11"), ("NO_AT_BRIDGE", "1"),
                                ("WEBKIT_DISABLE_COMPOSITING_MODE", "1"), ("LIBGL_ALWAYS_SOFTWARE", "1")):
                self.assertEqual(s.env[name], value)


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def display_held_by(lock_file, pids):
    """Whether the X lock file still exists and names one of `pids` as its server."""
    try:
        with open(lock_file) as f:
            return int(f.read().strip() or 0) in pids
    except (OSError, ValueError):
        return False


def leftovers(state):
    """What of a finished session still exists."""
    found = []
    if state["namespace"] in netns.list_namespaces():
        found.append(f"namespace {state['namespace']}")
    for path in (state["etc"], state["folder"]):
        if os.path.exists(path):
            found.append(path)
    # Another test running beside this one may take the freed display number at once: its lock file then
    # names another server, and the socket path is that server's.
    if state.get("lock") and display_held_by(state["lock"], state["pids"]):
        found += [state["lock"], state["x_socket"]]
    found += [f"pid {pid}" for pid in state["pids"] if processes.is_alive(pid)]
    found += [f"descendant {pid}" for pid in processes.descendants(os.getpid())]
    return found


def capture(s):
    """Names, paths and process ids of a running session (with its descendants, web processes included)."""
    started = [p.pid for p in s.processes._processes]
    state = {"namespace": s.namespace.name, "etc": s.namespace.etc, "folder": s.folder,
             "pids": started + processes.descendants(os.getpid())}
    if s.display:
        state["lock"] = s.display.lock_file
        state["x_socket"] = f"/tmp/.X11-unix/X{s.display.number}"
    return state


class CleanupTest(unittest.TestCase):
    def _busy_session(self, s):
        """Starts programs that would outlive a careless clean-up: a daemon orphaned into its own session, a
        program inside the namespace that ignores SIGTERM, and the web-view probe when it can run."""
        pid_file = os.path.join(s.folder, "orphan.pid")
        s.launch("sh", ["-c", f"(setsid sh -c 'echo $$ > {pid_file}; exec sleep 300' &); exec sleep 300"])
        s.launch("sh", ["-c", "trap '' TERM; while :; do sleep 1; done"])
        if webkit_available():
            s.site.page("/", "<body>busy</body><script>" + s.site.report_script()
                        + "vildraReport('up', 1)</script>")
            s.launch("/usr/bin/python3", ["-B", PROBE, "https://vildra.test/"])
            s.wait_for_report("up", 30)
        orphan = int(harness.wait_until(lambda: read_text(pid_file).strip(), 5, "the orphan's pid"))
        self.assertNotIn(orphan, [p.pid for p in s.processes._processes])
        self.assertIn(orphan, processes.descendants(os.getpid()), "the subreaper should have adopted it")
        self.assertTrue(s.namespace.pids(), "the launched programs should run inside the namespace")

    def test_everything_is_removed_after_a_normal_exit(self):
        with harness.Session(window_manager=True, session_bus=True) as s:
            self._busy_session(s)
            state = capture(s)
        self.assertEqual(leftovers(state), [])

    def test_everything_is_removed_after_a_failure(self):
        with self.assertRaises(RuntimeError):
            with harness.Session(window_manager=True, session_bus=True) as s:
                self._busy_session(s)
                state = capture(s)
                raise RuntimeError("scenario failed")
        self.assertEqual(leftovers(state), [])

    def test_what_a_dead_test_process_left_is_removed(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        name = f"vildra-e2e-{dead.pid}-1"
        subprocess.run(["ip", "netns", "add", name], check=True)
        os.makedirs(os.path.join(netns.NETNS_ETC, name), exist_ok=True)
        folder = os.path.join(tempfile.gettempdir(), f"vildra-e2e-{dead.pid}-left")
        os.makedirs(os.path.join(folder, "home"), exist_ok=True)
        try:
            with harness.Session(display=False):
                self.assertNotIn(name, netns.list_namespaces())
                self.assertFalse(os.path.exists(os.path.join(netns.NETNS_ETC, name)))
                self.assertFalse(os.path.exists(folder))
        finally:
            subprocess.run(["ip", "netns", "delete", name], capture_output=True)
            shutil.rmtree(folder, ignore_errors=True)

    def test_deadline_and_sigterm_tear_the_session_down(self):
        # "during clean-up": SIGTERM arrives while the session waits out a program that ignores SIGTERM;
        # the clean-up must still run to its end, and the stop must still follow it.
        script = textwrap.dedent(f"""\
            import sys, time
            sys.path.insert(0, {HERE!r})
            import harness
            how = sys.argv[1]
            harness.install_deadline(None)
            try:
                with harness.Session() as s:
                    stubborn = s.launch("sh", ["-c", "trap '' TERM; while :; do sleep 0.1; done"]
                                        if how == "during clean-up" else ["-c", "exec sleep 120"])
                    print(s.namespace.name, s.namespace.etc, s.folder, s.display.number, s.display.xvfb.pid,
                          stubborn.pid, flush=True)
                    if how == "deadline":
                        harness.install_deadline(1.0)
                    time.sleep(0.3 if how == "during clean-up" else 120)
                time.sleep(120)
            except harness.HarnessDeadline:
                sys.exit(124)
            """)
        environment = {k: v for k, v in os.environ.items() if k != "VILDRA_E2E_DEADLINE"}
        for how in ("deadline", "sigterm", "during clean-up"):
            with self.subTest(how=how):
                child = subprocess.Popen(["/usr/bin/python3", "-B", "-c", script, how], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, env=environment)
                started = time.monotonic()
                name, etc, folder, number, xvfb, stubborn = child.stdout.readline().split()
                if how == "sigterm":
                    child.send_signal(signal.SIGTERM)
                elif how == "during clean-up":
                    time.sleep(1.3)  # the block has ended; the clean-up gives the stubborn program 3 s
                    child.send_signal(signal.SIGTERM)
                _, err = child.communicate(timeout=30)
                self.assertEqual(child.returncode, 124, err)
                self.assertLess(time.monotonic() - started, 20)
                state = {"namespace": name, "etc": etc, "folder": folder, "pids": [int(xvfb), int(stubborn)],
                         "lock": f"/tmp/.X{number}-lock"}
                self.assertEqual(leftovers(state), [])

if __name__ == "__main__":
    harness.main()
