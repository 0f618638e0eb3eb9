"""Start-up benchmark: time from exec to the page's first paint, and the process tree's PSS, application against bare window.

Both programs run, interleaved, in one harness session (network namespace with the loopback site, Xvfb),
each run with fresh HOME and XDG folders so every start is a first start. The page reports to the site
after two animation frames; the time is from just before the exec to the site's receipt of that report,
and the PSS is summed from /proc/PID/smaps_rollup over the UI, web and network processes right after it.

    startup_bench.py --app BINARY --bare BINARY [--runs N]

Needs root (network namespaces) and the e2e harness's Debian packages.
"""

import argparse
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import processes  # noqa: E402

SITE = "https://vildra.test/"
PAGE = ("<!doctype html><html><head><title>Start-up</title></head>"
        "<body style='margin:0;background:#F09135'><h1>Start-up</h1><script>REPORT\n"
        "requestAnimationFrame(() => requestAnimationFrame(() => vildraReport('painted', performance.now())));"
        "</script></body></html>")
# Command names (as /proc shows them, 15 characters at most) of the engine's processes; the sandbox's
# launcher processes between them and the UI process are not counted.
ENGINE_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")
BOOTSTRAP_ROUNDS = 2000


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def pss_kib(pid):
    """The Pss line of /proc/PID/smaps_rollup, in KiB; None when the process is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def tree_pss(ui_pid):
    """(total PSS in KiB, {command name: count}) over the UI process and the engine processes below it."""
    total, names = pss_kib(ui_pid) or 0, {command_name(ui_pid): 1}
    for pid in processes.descendants(ui_pid):
        name = command_name(pid)
        if name in ENGINE_PROCESSES:
            value = pss_kib(pid)
            if value is not None:
                total += value
                names[name] = names.get(name, 0) + 1
    return total, names


def fresh_folders(session, label):
    """HOME and XDG data, config, cache and state folders of one run's own."""
    home = os.path.join(session.folder, "runs", label)
    paths = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
             "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
             "XDG_CACHE_HOME": os.path.join(home, ".cache"),
             "XDG_STATE_HOME": os.path.join(home, ".local", "state")}
    for path in paths.values():
        os.makedirs(path, exist_ok=True)
    return paths


def one_run(session, argv, label, timeout):
    """Starts argv, waits for the paint report, reads the PSS, stops the program; returns (seconds, KiB, names)."""
    env = fresh_folders(session, label)
    before = len(session.site.requests("/report/painted"))
    started = time.monotonic()
    process = session.launch(argv[0], argv[1:], env_extra=env, name=label)
    try:
        session.wait_for_report("painted", timeout)
        pss, names = tree_pss(process.pid)
        report = session.site.requests("/report/painted")[before]
        seconds = report.time - started
    finally:
        session.stop(process)
    # The next run must not share the machine with this one's leftovers.
    harness.wait_until(lambda: not session.namespace.pids() or None, 15, f"the processes of {label} to end")
    return seconds, pss, names


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_interval(app, bare, rounds=BOOTSTRAP_ROUNDS):
    """A 95 % bootstrap interval of median(app) / median(bare), with a fixed seed so reruns agree."""
    chance = random.Random(20261215)
    ratios = sorted(statistics.median(chance.choices(app, k=len(app)))
                    / statistics.median(chance.choices(bare, k=len(bare))) for _ in range(rounds))
    return ratios[int(0.025 * rounds)], ratios[int(0.975 * rounds) - 1]


def summary(label, unit, scale, app, bare):
    lines = []
    for name, values in (("application", app), ("bare window", bare)):
        low, high = quartiles(values)
        lines.append(f"  {name:12} median {statistics.median(values) * scale:8.1f} {unit}   quartiles "
                     f"{low * scale:.1f} .. {high * scale:.1f}   range {min(values) * scale:.1f} .. "
                     f"{max(values) * scale:.1f}")
    low, high = ratio_interval(app, bare)
    ratio = statistics.median(app) / statistics.median(bare)
    return [f"{label}:", *lines, f"  ratio of medians {ratio:.3f}  (95 % bootstrap interval {low:.3f} .. {high:.3f})"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the test-settings application binary (site vildra.test)")
    parser.add_argument("--bare", required=True, help="the bare window binary")
    parser.add_argument("--runs", type=int, default=30, help="runs of each program (default 30)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for one first paint")
    options = parser.parse_args()
    if options.runs < 2:
        parser.error("--runs must be 2 or more")
    if os.geteuid() != 0:
        parser.error("needs root: the site runs in a network namespace of its own")

    subjects = {"application": [options.app], "bare window": [options.bare, SITE]}
    times = {name: [] for name in subjects}
    pss = {name: [] for name in subjects}
    with harness.Session() as session:
        session.site.page("/", PAGE.replace("REPORT", session.site.report_script()))
        # One untimed start of each first, so neither pays alone for the page cache being cold.
        for name, argv in subjects.items():
            one_run(session, argv, f"warm-up {name}", options.timeout)
        for index in range(options.runs):
            # Alternate which goes first, so a drift over time weighs on both alike.
            order = list(subjects) if index % 2 == 0 else list(reversed(subjects))
            for name in order:
                seconds, kib, names = one_run(session, subjects[name], f"{name} {index + 1}", options.timeout)
                times[name].append(seconds)
                pss[name].append(kib)
                print(f"run {index + 1:3} {name:12} {seconds * 1000:7.1f} ms  {kib / 1024:7.1f} MiB  "
                      + ", ".join(f"{n} x{c}" for n, c in sorted(names.items())), flush=True)

    app, bare = "application", "bare window"
    print()
    print(f"Start-up, {options.runs} interleaved runs each (exec to first paint; PSS of UI + web + network)")
    for line in (summary("time to first paint", "ms", 1000, times[app], times[bare])
                 + summary("PSS", "MiB", 1 / 1024, pss[app], pss[bare])):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
