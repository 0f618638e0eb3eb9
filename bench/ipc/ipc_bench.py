"""IPC round-trip benchmark: a small command through the application's bridge, beside a bare POST on a
custom scheme that answers at once, in one harness session.

The same site page runs in both programs: with the bridge present it awaits invoke("plugin:app|name")
ROUNDS times one after another; without it, it awaits a POST to bare-ipc://localhost/ the same way. Each
program runs RUNS times, interleaved; the page reports the mean time of one round trip.

    ipc_bench.py --app BINARY --bare BINARY [--runs N] [--rounds N]

Needs root (network namespaces) and the e2e harness's Debian packages.
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

PAGE = """<!doctype html><meta charset=utf-8><script>REPORT
async function run(rounds) {
  const bridge = window.__VILDRA_IPC__;
  const once = bridge
    ? () => bridge.invoke('plugin:app|name', {}).catch((e) => e)
    : () => fetch('bare-ipc://localhost/plugin%3Aapp%7Cname', {method: 'POST', body: '{}',
        headers: {'Content-Type': 'application/json'}}).then((r) => r.json());
  for (let i = 0; i < 50; i++) await once();          // warm-up
  // The clock's resolution is coarse: time the whole loop and divide.
  const start = performance.now();
  for (let i = 0; i < rounds; i++) await once();
  vildraReport('rounds', {bridge: !!bridge, mean: (performance.now() - start) / rounds});
}
run(ROUNDS);
</script>"""


def one_run(session, argv, rounds):
    process = session.launch(argv[0], argv[1:])
    try:
        return session.wait_for_report("rounds", 120)
    finally:
        session.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=1000)
    options = parser.parse_args()
    with harness.Session() as session:
        session.site.page("/", PAGE.replace("REPORT", session.site.report_script())
                          .replace("ROUNDS", str(options.rounds)))
        app, bare = [], []
        for _ in range(options.runs):
            app.append(one_run(session, [options.app], options.rounds))
            bare.append(one_run(session, [options.bare, "https://vildra.test/"], options.rounds))
    for label, runs in (("application invoke", app), ("bare scheme POST", bare)):
        means = sorted(r["mean"] * 1000 for r in runs)
        print(f"{label:>20}: median of the runs' means {statistics.median(means):7.1f} us"
              f" (runs: {', '.join(f'{m:.0f}' for m in means)}; {options.rounds} calls each)")
    ratio = statistics.median([r["mean"] for r in app]) / statistics.median([r["mean"] for r in bare])
    print(f"{'ratio':>20}: {ratio:.2f} x (goal at most 1.20 x)")
    if not all(r["bridge"] for r in app) or any(r["bridge"] for r in bare):
        sys.exit("the programs did not run the calls they were meant to")


if __name__ == "__main__":
    main()
