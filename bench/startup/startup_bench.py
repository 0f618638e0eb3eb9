"""Start-up benchmark: time from exec to the page's first paint, and the process tree's PSS, application against bare window.

Three programs run, interleaved, in one harness session (network namespace with the loopback site, Xvfb),
each run with fresh HOME and XDG folders so every start is a first start: the application from the build
folder (no bundle, so its update task ends before asking anything), the application started from an
installed bundle (`cmake --install` layout, so the update check runs at start; the loopback endpoint
answers 204, "no update"), and the bare window. The page reports to the site after two animation frames;
the time is from just before the exec to the site's receipt of that report, and the PSS is summed from
/proc/PID/smaps_rollup over the UI, web and network processes right after it. At the same moment the UI
process's own PSS is broken down from its smaps (ui_share.py), with its thread counts.

    startup_bench.py --app BINARY --bare BINARY --build FOLDER [--also LABEL=BINARY ...] [--runs N]

Needs root (network namespaces) and the e2e harness's Debian packages.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import processes  # noqa: E402
import ui_share  # noqa: E402

SITE = "https://vildra.test/"
PAGE = ("<!doctype html><html><head><title>Start-up</title></head>"
        "<body style='margin:0;background:#F09135'><h1>Start-up</h1><script>REPORT\n"
        "requestAnimationFrame(() => requestAnimationFrame(() => vildraReport('painted', performance.now())));"
        "</script></body></html>")
# Command names (as /proc shows them, 15 characters at most) of the engine's processes; the sandbox's
# launcher processes between them and the UI process are not counted.
ENGINE_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")
BOOTSTRAP_ROUNDS = 2000
MANIFEST_PATH = "/desktop/latest.json"
APP, BUNDLE, BARE = "application", "installed", "bare window"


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


def install_bundle(session, build, app):
    """`cmake --install` of the build folder into the session's folder, with the test-settings binary (which
    talks to the loopback site) placed in the installed bundle; returns that binary's path."""
    prefix = os.path.join(session.folder, "installed")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    executable = os.path.join(prefix, "vildra-desktop", os.path.basename(app))
    shutil.copy2(app, executable)
    return executable


def one_run(session, argv, label, timeout):
    """Starts argv, waits for the paint report, reads the PSS and the UI process's share, stops the program.
    Returns {seconds, kib, names, share, check}: `check` is the seconds from exec to the update check's
    request, or None when none came before the program was stopped."""
    env = fresh_folders(session, label)
    before = len(session.site.requests("/report/painted"))
    checks = len(session.site.requests(MANIFEST_PATH))
    started = time.monotonic()
    process = session.launch(argv[0], argv[1:], env_extra=env, name=label)
    try:
        session.wait_for_report("painted", timeout)
        pss, names = tree_pss(process.pid)
        share = ui_share.breakdown(process.pid)
        report = session.site.requests("/report/painted")[before]
        seconds = report.time - started
    finally:
        session.stop(process)
    # The next run must not share the machine with this one's leftovers.
    harness.wait_until(lambda: not session.namespace.pids() or None, 15, f"the processes of {label} to end")
    later = session.site.requests(MANIFEST_PATH)[checks:]
    check = later[0].time - started if later else None
    return {"seconds": seconds, "kib": pss, "names": names, "share": share, "check": check}


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_interval(app, bare, rounds=BOOTSTRAP_ROUNDS):
    """A 95 % bootstrap interval of median(app) / median(bare), with a fixed seed so reruns agree."""
    chance = random.Random(20261215)
    ratios = sorted(statistics.median(chance.choices(app, k=len(app)))
                    / statistics.median(chance.choices(bare, k=len(bare))) for _ in range(rounds))
    return ratios[int(0.025 * rounds)], ratios[int(0.975 * rounds) - 1]


def paired_interval(ratios, rounds=BOOTSTRAP_ROUNDS):
    """A 95 % bootstrap interval of the median of per-round ratios, with a fixed seed so reruns agree."""
    chance = random.Random(20261215)
    medians = sorted(statistics.median(chance.choices(ratios, k=len(ratios))) for _ in range(rounds))
    return medians[int(0.025 * rounds)], medians[int(0.975 * rounds) - 1]


def summary(label, unit, scale, values_of):
    """Medians, quartiles and ranges of each program, then each program's ratio to the bare window: the
    ratio of the medians, and the median of the ratios within each round. The programs of one round run
    seconds apart, so the paired figure is the one that load and memory of other processes on the machine
    (which share library pages and so move every PSS) disturb least."""
    lines = []
    for name, values in values_of.items():
        low, high = quartiles(values)
        lines.append(f"  {name:12} median {statistics.median(values) * scale:8.1f} {unit}   quartiles "
                     f"{low * scale:.1f} .. {high * scale:.1f}   range {min(values) * scale:.1f} .. "
                     f"{max(values) * scale:.1f}")
    for name in values_of:
        if name == BARE:
            continue
        low, high = ratio_interval(values_of[name], values_of[BARE])
        ratio = statistics.median(values_of[name]) / statistics.median(values_of[BARE])
        paired = [a / b for a, b in zip(values_of[name], values_of[BARE])]
        paired_low, paired_high = paired_interval(paired)
        lines.append(f"  {name} / bare window: ratio of medians {ratio:.3f} (95 % interval {low:.3f} .. "
                     f"{high:.3f}); median of paired ratios {statistics.median(paired):.3f} (95 % interval "
                     f"{paired_low:.3f} .. {paired_high:.3f})")
    return [f"{label}:", *lines]


def share_summary(shares):
    """The UI process's share, median per group in MiB, and its thread counts, one line per program."""
    lines = ["UI process's own PSS at first paint, medians (MiB), and threads (all / run-time workers):"]
    header = "  " + " " * 12 + "".join(f"{g:>16}" for g in ("total", *ui_share.GROUPS)) + "    threads"
    lines.append(header)
    for name, runs in shares.items():
        runs = [r for r in runs if r is not None]
        if not runs:
            continue
        totals = [sum(groups.values()) for groups, _, _ in runs]
        cells = [statistics.median(totals)] + [statistics.median(g[k] for g, _, _ in runs) for k in ui_share.GROUPS]
        threads = statistics.median(t for _, t, _ in runs)
        workers = statistics.median(w for _, _, w in runs)
        lines.append(f"  {name:12}" + "".join(f"{c / 1024:16.2f}" for c in cells) + f"    {threads:g} / {workers:g}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the test-settings application binary (site vildra.test)")
    parser.add_argument("--bare", required=True, help="the bare window binary")
    parser.add_argument("--build", required=True, help="the build folder, installed with cmake --install")
    parser.add_argument("--also", action="append", default=[], metavar="LABEL=BINARY",
                        help="a further test-settings binary to run in the same rounds, such as an earlier build")
    parser.add_argument("--runs", type=int, default=30, help="runs of each program (default 30)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for one first paint")
    options = parser.parse_args()
    if options.runs < 2:
        parser.error("--runs must be 2 or more")
    if os.geteuid() != 0:
        parser.error("needs root: the site runs in a network namespace of its own")

    times, pss, shares, checks = {}, {}, {}, []
    with harness.Session() as session:
        session.site.page("/", PAGE.replace("REPORT", session.site.report_script()))
        session.site.page(MANIFEST_PATH, "", content_type="application/json", status=204)
        subjects = {APP: [options.app], BUNDLE: [install_bundle(session, options.build, options.app)],
                    BARE: [options.bare, SITE]}
        for extra in options.also:
            label, _, binary = extra.partition("=")
            subjects[label] = [binary]
        for name in subjects:
            times[name], pss[name], shares[name] = [], [], []
        # One untimed start of each first, so none pays alone for the page cache being cold.
        for name, argv in subjects.items():
            one_run(session, argv, f"warm-up {name}", options.timeout)
        for index in range(options.runs):
            # Rotate which goes first, so a drift over time weighs on all alike.
            order = list(subjects)[index % len(subjects):] + list(subjects)[:index % len(subjects)]
            if index % 2:
                order.reverse()
            for name in order:
                run = one_run(session, subjects[name], f"{name} {index + 1}", options.timeout)
                times[name].append(run["seconds"])
                pss[name].append(run["kib"])
                shares[name].append(run["share"])
                check = ""
                if name == BUNDLE:
                    checks.append(run["check"])
                    check = ("  update check: none" if run["check"] is None
                             else f"  update check at {run['check'] * 1000:.1f} ms")
                print(f"run {index + 1:3} {name:12} {run['seconds'] * 1000:7.1f} ms  {run['kib'] / 1024:7.1f} MiB  "
                      + ", ".join(f"{n} x{c}" for n, c in sorted(run["names"].items())) + check, flush=True)

    print()
    print(f"Start-up, {options.runs} interleaved runs each (exec to first paint; PSS of UI + web + network)")
    for line in (summary("time to first paint", "ms", 1000, times) + summary("PSS", "MiB", 1 / 1024, pss)
                 + share_summary(shares)):
        print(line)
    asked = [c for c in checks if c is not None]
    painted_first = sum(1 for c, t in zip(checks, times[BUNDLE]) if c is not None and c > t)
    if asked:
        print(f"update check from the installed bundle: asked in {len(asked)} of {len(checks)} runs, median "
              f"{statistics.median(asked) * 1000:.1f} ms after exec; after the first paint in {painted_first}")
    print(f"load average at the end: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
