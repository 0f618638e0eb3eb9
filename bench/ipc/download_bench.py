"""Whole-path benchmark of a 32 MiB in-page download, in one harness session of the real application:
the page's blob download taken by the capture script (save_download through the bridge), then the
web view's own download of the same blob, with the UI process's peak resident size above its idle size
and the longest stretch its main loop did not run (the test binary's probe, VILDRA_TEST_MAIN_LOOP_PROBE).
The native share of the captured path, beside decoding and writing alone, is bench_captured_download.

    download_bench.py --app BINARY [--runs N]

Needs root (network namespaces) and the e2e harness's Debian packages.
"""

import argparse
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402
from harness.main_window import TITLE, binary, quit_main_window  # noqa: E402

SIZE = 32 * 1024 * 1024

# The page builds the blob once from the site's file, then does what /go says: a captured download
# (an anchor with a download attribute on the blob) or the web view's own (the same file from the
# site, served as an attachment).
PAGE = """<!doctype html><meta charset=utf-8><script>REPORT
let done = 0, blob = null;
async function poll() {
  if (!blob) blob = await (await fetch('/file.bin?inline')).blob();
  // A navigation that turns into a download may cancel the page's fetches: ask again.
  let order = 'wait';
  try { order = await (await fetch('/go?' + done)).text(); } catch (_) {}
  if (order.startsWith('captured')) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = order;
    a.click();
    done++;
  } else if (order === 'webkit') {
    // The same bytes from the site as an attachment: the web view downloads them itself.
    const a = document.createElement('a');
    a.href = '/file.bin';
    a.click();
    done++;
  }
  setTimeout(poll, 50);
}
fetch('/file.bin?inline').then((r) => r.blob()).then((b) => { blob = b; return vildraReport('ready', true); }).then(poll);
</script><body><p>bench</p></body>"""


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def wait_for_file(path, size, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if os.path.getsize(path) == size:
                return time.monotonic()
        except OSError:
            pass
        time.sleep(0.005)
    raise TimeoutError(f"{path} did not reach {size} bytes; the folder holds {os.listdir(os.path.dirname(path))}")


def longest_stall_ms(probe, start, end):
    """The longest gap the main-loop probe noted that ended between `start` and `end` (monotonic
    seconds); the probe notes gaps over 20 ms only, so 20 stands for "none noted"."""
    longest = 20.0
    with open(probe) as lines:
        for line in lines:
            gap_us, at_us = (int(part) for part in line.split())
            if start <= at_us / 1e6 <= end:
                longest = max(longest, gap_us / 1000)
    return longest


def one(session, app, orders, order, path, probe):
    idle = status_kib(app.pid, "VmRSS:")
    with open(f"/proc/{app.pid}/clear_refs", "w") as refs:
        refs.write("5")  # the peak from here on
    start = time.monotonic()
    orders.append(order)
    end = wait_for_file(path, SIZE)
    time.sleep(1)  # the answer, and the call's buffers let go, come after the file
    peak = status_kib(app.pid, "VmHWM:")
    os.remove(path)
    return end - start, (peak - idle) / 1024, longest_stall_ms(probe, start, time.monotonic())


def session_runs(options, relay):
    """One session: the captured download through the POST carrier, or (with `relay`) through the relay,
    the page's content security policy forbidding the POST; each beside the web view's own download."""
    results = {"captured": [], "webkit": []}
    with harness.Session() as s:
        orders, lock = [], threading.Lock()

        def go(request):
            with lock:
                return harness.Response(orders.pop(0) if orders else "wait", content_type="text/plain")

        s.site.route("/go", go)
        content = os.urandom(SIZE)

        def file(request):
            inline = request.url.endswith("?inline")
            headers = {} if inline else {"Content-Disposition": "attachment; filename=file.bin"}
            return harness.Response(content, content_type="application/octet-stream", headers=headers)

        s.site.route("/file.bin", file)
        policy = {"Content-Security-Policy": "connect-src 'self' blob:"} if relay else {}
        s.site.page("/", PAGE.replace("REPORT", s.site.report_script()).replace("SIZE", str(SIZE)), headers=policy)
        os.environ["VILDRA_TEST_BINARY"] = options.app
        probe = os.path.join(s.env["HOME"], "main-loop-probe.txt")
        app = s.launch(binary(), env_extra={"VILDRA_TEST_MAIN_LOOP_PROBE": probe})
        window = s.display.wait_for_window(TITLE, 30)
        s.wait_for_report("ready", 120)
        time.sleep(2)  # let the UI process settle at its idle size
        downloads = os.path.join(s.env["HOME"], "Downloads")
        os.makedirs(downloads, exist_ok=True)
        for run in range(options.runs):
            name = f"captured-{run}.bin"
            results["captured"].append(one(s, app, orders, name, os.path.join(downloads, name), probe))
            results["webkit"].append(one(s, app, orders, "webkit", os.path.join(downloads, "file.bin"), probe))
        quit_main_window(s, app, window)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    for carrier, relay in (("POST", False), ("relay", True)):
        results = session_runs(options, relay)
        print(f"-- captured through the {carrier} carrier")
        for label, runs in (("captured download", results["captured"]),
                            ("web view's own download", results["webkit"])):
            times = sorted(t for t, _, _ in runs)
            peaks = sorted(p for _, p, _ in runs)
            stalls = sorted(g for _, _, g in runs)
            print(f"{label:>24}: median {statistics.median(times):6.2f} s"
                  f" (runs: {', '.join(f'{t:.2f}' for t in times)});"
                  f" UI peak above idle median {statistics.median(peaks):5.0f} MiB (file 32 MiB);"
                  f" longest main-loop stall {stalls[-1]:.0f} ms (runs: {', '.join(f'{g:.0f}' for g in stalls)})")
        ratio = (statistics.median(t for t, _, _ in results["captured"])
                 / statistics.median(t for t, _, _ in results["webkit"]))
        print(f"{'whole-path ratio':>24}: {ratio:.2f} x the web view's own download")


if __name__ == "__main__":
    main()
