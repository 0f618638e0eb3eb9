"""Page-to-native calls through the page-side bridge: who is admitted, the refusal texts, the invoke
key, both carriers and raw-bytes arguments."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.main_window import launch_main_window, quit_main_window  # noqa: E402
from harness.site import Site  # noqa: E402

REPORT = Site.report_script()

# Runs each [command, args] of `calls` through the bridge, one after another, and reports every outcome
# under `name` as {ok, value}. Args given as the text "bytes" become a Uint8Array.
ATTEMPTS = """
async function attempts(name, calls) {
  const bridge = window.__VILDRA_IPC__;
  const results = [];
  for (const [cmd, args] of calls) {
    try {
      results.push({ok: true, value: await bridge.invoke(cmd, args === 'bytes' ? new Uint8Array([1, 2, 3]) : args)});
    } catch (error) {
      results.push({ok: false, value: String(error)});
    }
  }
  return vildraReport(name, {href: location.href, results});
}
"""

ADMITTED_CALLS = [
    ["plugin:window|title", {}],                       # in the table; no such plugin
    ["plugin:app|bundle_type", {}],                    # in the table; the app plugin lacks it
    ["plugin:window|set_title", {"title": "x"}],       # not in the table
    ["plugin:app|name|extra", {}],                     # a second "|" makes another key
    ["save_download", "bytes"],                        # raw bytes reach the argument reader
    ["save_download", {"data": ""}],                   # the first missing key is reported
]
ADMITTED_RESULTS = [
    {"ok": False, "value": "plugin window not found"},
    {"ok": False, "value": "Command plugin:app|bundle_type not found"},
    {"ok": False, "value": "Command plugin:window|set_title not allowed by ACL"},
    {"ok": False, "value": "Command plugin:app|name|extra not allowed by ACL"},
    {"ok": False, "value": "invalid args `name` for command `save_download`: command save_download expected a "
                           "value for key name but the IPC call used a bytes payload"},
    {"ok": False, "value": "invalid args `name` for command `save_download`: command save_download missing "
                           "required key name"},
]
REFUSED_CALLS = [["plugin:window|title", {}], ["plugin:app|version", {}], ["save_download", {"name": "a", "data": ""}]]
REFUSED_RESULTS = [{"ok": False, "value": f"Command {cmd} not allowed by ACL"} for cmd, _ in REFUSED_CALLS]


def page(body):
    return f"<!doctype html><meta charset=utf-8><script>{REPORT}{ATTEMPTS}</script>{body}"


def run_calls(name, calls):
    return page(f"<script>attempts({name!r}, {calls!r});</script>")


def launch(s):
    return launch_main_window(s)


def quit_app(test, s, app, window):
    test.assertEqual(quit_main_window(s, app, window), 0)


class AdmissionTest(unittest.TestCase):
    def test_the_site_and_its_subdomains_are_admitted_other_pages_refused(self):
        # Each page runs its calls, then goes on to the next address.
        hops = [
            ("https://vildra.test/", ADMITTED_RESULTS),
            ("https://a.b.vildra.test/", ADMITTED_RESULTS),
            ("http://vildra.test/", REFUSED_RESULTS),
            ("https://vildra.test:8443/", REFUSED_RESULTS),
        ]
        addresses = [address for address, _ in hops]

        def hop(request):
            here = request.url
            index = addresses.index(here)
            calls = ADMITTED_CALLS if hops[index][1] is ADMITTED_RESULTS else REFUSED_CALLS
            following = addresses[index + 1] if index + 1 < len(addresses) else None
            go = f"location.href = {following!r};" if following else ""
            return harness.Response(page(f"<script>attempts('calls', {calls!r}).then(() => {{ {go} }});</script>"))

        with harness.Session() as s:
            s.site.route("/", hop)
            app, window = launch(s)
            for address, expected in hops:
                report = s.wait_for_report("calls", 30)
                self.assertEqual(report, {"href": address, "results": expected}, address)
            quit_app(self, s, app, window)

    def test_a_subdomain_frame_inside_the_site_is_admitted_as_itself(self):
        with harness.Session() as s:
            s.site.page("/frame", run_calls("frame", [["plugin:window|title", {}]]), host="a.b.vildra.test")
            s.site.page("/frame", run_calls("frame", [["plugin:window|title", {}]]), host="evil.example")
            s.site.page("/", page("<iframe src='https://a.b.vildra.test/frame'></iframe>"))
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("frame", 30),
                             {"href": "https://a.b.vildra.test/frame",
                              "results": [{"ok": False, "value": "plugin window not found"}]})
            quit_app(self, s, app, window)


class FallbackCarrierTest(unittest.TestCase):
    def test_a_page_that_forbids_the_post_reaches_the_relay_with_the_same_answers(self):
        # The page's content security policy blocks the request on the IPC scheme, so every call goes
        # through the main frame's isolated relay instead.
        with harness.Session() as s:
            direct = ("<script>fetch('vildra-ipc://localhost/x', {method: 'POST'})"
                      ".then(() => vildraReport('direct', 'answered'), () => vildraReport('direct', 'blocked'));"
                      "</script>")
            s.site.page("/", run_calls("calls", ADMITTED_CALLS) + direct,
                        headers={"Content-Security-Policy": "connect-src https://vildra.test"})
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("direct", 30), "blocked")
            self.assertEqual(s.wait_for_report("calls", 30),
                             {"href": "https://vildra.test/", "results": ADMITTED_RESULTS})
            quit_app(self, s, app, window)

    def test_the_relay_refuses_the_site_over_http(self):
        def serve(request):
            if request.url.startswith("https:"):
                return harness.Response("<!doctype html><script>location.href = 'http://vildra.test/'</script>")
            return harness.Response(run_calls("calls", REFUSED_CALLS),
                                    headers={"Content-Security-Policy": "connect-src https://vildra.test"})

        with harness.Session() as s:
            s.site.route("/", serve)
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("calls", 30),
                             {"href": "http://vildra.test/", "results": REFUSED_RESULTS})
            quit_app(self, s, app, window)


class InvokeKeyTest(unittest.TestCase):
    def test_a_call_with_another_key_is_never_answered_and_logged_once(self):
        with harness.Session() as s:
            s.site.page("/", page(
                "<script>"
                "let settled = false;"
                "fetch('vildra-ipc://localhost/plugin%3Awindow%7Ctitle', {method: 'POST', body: '{}',"
                " headers: {'Content-Type': 'application/json', 'Vildra-Invoke-Key': 'not-the-key'}})"
                " .then(() => { settled = true; }, () => { settled = true; });"
                "setTimeout(() => vildraReport('settled', settled), 3000);"
                "</script>"))
            app, window = launch(s)
            self.assertIs(s.wait_for_report("settled", 30), False)
            quit_app(self, s, app, window)
            lines = [line for line in app.stderr().splitlines() if "wrong invoke key" in line]
            self.assertEqual(lines, ['vildra: a command call with a wrong invoke key was dropped; '
                                     'key received: "not-the-key"'])
            # No other key-sized hexadecimal text (the real key) reached standard error.
            self.assertIsNone(re.search(r"\b[0-9a-f]{32}\b", app.stderr()))


# Three ways a page script could try to learn the invoke key, all armed at once: getters on
# Object.prototype for the members fetch reads from its init (the "signal" one also makes the POST
# fail, so the call falls back on the relay), a listener for the relay's request event, and a
# replaced CustomEvent constructor. The call then runs; whatever the hooks saw is searched for a
# key-sized hexadecimal text. `listened` counts the relay events the listener saw.
ATTACK = """
async function attack(name) {
  const seen = [];
  let listened = 0;
  const look = (value) => { try { seen.push(typeof value === 'string' ? value : JSON.stringify(value)); }
                            catch (_) { seen.push(String(value)); } };
  const members = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode',
                   'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'duplex'];
  const armed = members.filter((m) => !Object.prototype.hasOwnProperty.call(Object.prototype, m));
  for (const member of armed) {
    Object.defineProperty(Object.prototype, member, {configurable: true, get() {
      look(Object.getOwnPropertyDescriptor(this, 'headers') && this.headers);
      look(this);
      return member === 'signal' ? AbortSignal.abort() : undefined;
    }});
  }
  Object.defineProperty(Object.prototype, Symbol.iterator, {configurable: true, get() { look(this); return undefined; }});
  const listener = (event) => { listened++; look(event.detail); };
  document.addEventListener('vildra-ipc-request', listener, true);
  const OriginalEvent = window.CustomEvent;
  window.CustomEvent = function (type, init) { look(init); look(init && init.detail); return new OriginalEvent(type, init); };
  let result;
  try {
    const call = window.__VILDRA_IPC__.invoke('plugin:app|name', {});
    const late = new Promise((resolve) => setTimeout(() => resolve('unanswered'), 5000));
    result = await Promise.race([call.then((v) => 'resolved: ' + v, (e) => 'rejected: ' + e), late]);
  } finally {
    for (const member of armed) delete Object.prototype[member];
    delete Object.prototype[Symbol.iterator];
    document.removeEventListener('vildra-ipc-request', listener, true);
    window.CustomEvent = OriginalEvent;
  }
  return vildraReport(name, {leaks: seen.filter((t) => /[0-9a-f]{32}/.test(t)), listened: listened > 0, result});
}
"""


def attack_page(run, body=""):
    return f"<!doctype html><meta charset=utf-8><script>{REPORT}{ATTACK}</script>{body}<script>{run}</script>"


class KeySecrecyTest(unittest.TestCase):
    def test_no_page_script_learns_the_invoke_key_in_the_main_frame_or_a_cross_origin_frame(self):
        with harness.Session() as s:
            # The site's page, with a refused frame of the site on another port inside it.
            # Once both have reported, the main frame goes on to a page whose content security policy
            # forbids the POST, so that its call takes the relay.
            s.site.page("/", attack_page(
                "const framed = new Promise((resolve) => addEventListener('message', resolve));"
                "Promise.all([attack('main'), framed]).then(() => { location.href = '/relayed'; });",
                "<iframe src='https://vildra.test:8443/frame'></iframe>"))
            s.site.page("/frame", attack_page("attack('frame').then(() => parent.postMessage('done', '*'));"))
            s.site.page("/relayed", attack_page("attack('relayed');"),
                        headers={"Content-Security-Policy": "connect-src https://vildra.test"})
            app, window = launch(s)
            main = s.wait_for_report("main", 30)
            frame = s.wait_for_report("frame", 30)
            self.assertEqual(main, {"leaks": [], "listened": False, "result": "resolved: Vildra AI"})
            self.assertEqual(frame, {"leaks": [], "listened": False,
                                     "result": "rejected: Command plugin:app|name not allowed by ACL"})
            # Through the relay, the page's listener sees the request but no key in it.
            relayed = s.wait_for_report("relayed", 30)
            self.assertEqual(relayed, {"leaks": [], "listened": True, "result": "resolved: Vildra AI"})
            quit_app(self, s, app, window)


# Deeply nested arguments through each carrier: the POST (the bridge's invoke, as deep as the page's
# JSON.stringify goes; the reader's own table tries 200,000 levels) and the relay (the page's own
# request event, which the relay forwards, 200,000 levels). Each is refused with an answer, and the
# application goes on answering.
DEEP = """
const DEPTH = 200000;
function deepText() { return '['.repeat(DEPTH) + ']'.repeat(DEPTH); }
function relayed(cmd, text) {
  return new Promise((resolve) => {
    document.addEventListener('vildra-ipc-answer', (event) => resolve(JSON.parse(event.detail)), {once: true});
    document.dispatchEvent(new CustomEvent('vildra-ipc-request',
      {detail: JSON.stringify({id: 900001, cmd}) + '\\n' + text}));
  });
}
async function deep() {
  let nested = [];
  for (let i = 1; i < 5000; i++) nested = [nested];
  const bridge = window.__VILDRA_IPC__;
  const posted = await bridge.invoke('plugin:opener|open_url', nested).then((v) => 'resolved', (e) => String(e));
  const relay = await relayed('plugin:app|name', deepText());
  const after = await bridge.invoke('plugin:app|name', {});
  return vildraReport('deep', {posted, relay: [relay.ok, relay.value], after});
}
deep();
"""


class DeepBodyTest(unittest.TestCase):
    def test_deeply_nested_arguments_are_refused_on_both_carriers(self):
        with harness.Session() as s:
            s.site.page("/", f"<!doctype html><meta charset=utf-8><script>{REPORT}{DEEP}</script>")
            app, window = launch(s)
            too_deep = "the command call's body is not JSON: nesting deeper than 128 levels at byte 128"
            self.assertEqual(s.wait_for_report("deep", 60),
                             {"posted": too_deep, "relay": [False, too_deep], "after": "Vildra AI"})
            self.assertTrue(app.running)
            quit_app(self, s, app, window)


class RefusedBeforeReadTest(unittest.TestCase):
    def test_a_refused_page_is_answered_from_the_head_before_its_body_is_read(self):
        # Through the relay (the page's own request event), arguments that are not JSON at all: the
        # refused page gets the table's refusal, decided before the body is looked at; the site's
        # page, which the table admits, gets the reader's error.
        probe = ("<script>" + DEEP.replace("deep();", "") +
                 "relayed('plugin:app|name', '{').then((a) => vildraReport('answer', [location.protocol, a.value]))"
                 ".then(() => { if (location.protocol === 'https:') location.href = 'http://vildra.test/'; });"
                 "</script>")
        with harness.Session() as s:
            s.site.route("/", lambda request: harness.Response(
                f"<!doctype html><meta charset=utf-8><script>{REPORT}</script>{probe}"))
            app, window = launch(s)
            self.assertEqual(s.wait_for_report("answer", 30),
                             ["https:", "the command call's body is not JSON: syntax error at byte 1: "
                                        "unexpected end of input; expected string literal"])
            self.assertEqual(s.wait_for_report("answer", 30),
                             ["http:", "Command plugin:app|name not allowed by ACL"])
            quit_app(self, s, app, window)


if __name__ == "__main__":
    harness.main()
