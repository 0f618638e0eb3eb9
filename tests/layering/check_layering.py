#!/usr/bin/env python3
"""Checks the include lines of the tree against the layering rules of HACKING.md:

- platform/base includes nothing of ours outside platform/base;
- platform/access, platform/ipc and platform/glib include only platform/base and their own folder;
- platform/app includes nothing of platform/gtk or platform/plugins;
- platform/plugins includes nothing of platform/gtk;
- nothing under platform/ includes the application (config/, src/) or the tests;
- only platform/gtk and the executable (src/) include GTK or WebKit headers.

Prints one line per wrong include and exits with 1 when there is any."""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp"}
SCANNED = ("platform", "config", "src")
OURS = ("platform/", "config/", "src/", "tests/", "tools/", "bench/")
TOOLKIT = ("gtk/", "gdk/", "webkit2/", "JavaScriptCore/", "jsc/")


def layer_of(path):
    """The layer a file of the tree belongs to: 'platform/<folder>' or its top folder."""
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "platform" and len(parts) > 2 else parts[0]


def included_layer(target):
    parts = target.split("/")
    return "/".join(parts[:2]) if parts[0] == "platform" and len(parts) > 1 else parts[0]


def ours(target):
    return target.startswith(OURS)


# Each rule: the layers it binds, and what of ours they may not include (a function of the target's
# layer and the including file's layer), with the reason printed.
def refuses(layer, target_layer):
    if layer == "platform/base":
        return target_layer != "platform/base" and "platform/base includes nothing of ours outside it"
    if layer in ("platform/access", "platform/ipc", "platform/glib"):
        return (target_layer not in ("platform/base", layer)
                and f"{layer} includes only platform/base and itself")
    if layer.startswith("platform/") and not target_layer.startswith("platform/"):
        return "platform/ includes nothing of the application or the tests"
    if layer == "platform/app" and target_layer in ("platform/gtk", "platform/plugins"):
        return "platform/app includes nothing of platform/gtk or platform/plugins"
    if layer == "platform/plugins" and target_layer == "platform/gtk":
        return "platform/plugins includes nothing of platform/gtk"
    return False


def problems_in(root):
    problems = []
    for top in SCANNED:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            relative = file.relative_to(root).as_posix()
            layer = layer_of(relative)
            for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, target = match.groups()
                reason = False
                if bracket == '"' and ours(target):
                    reason = refuses(layer, included_layer(target))
                elif bracket == "<" and target.startswith(TOOLKIT) and layer not in ("platform/gtk", "src"):
                    reason = "only platform/gtk and the executable include GTK or WebKit"
                if reason:
                    problems.append(f"{relative}:{number}: includes {target}: {reason}")
    return problems


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[2]
    problems = problems_in(root)
    for problem in problems:
        print(problem)
    if not problems:
        print(f"the includes of {', '.join(SCANNED)} keep the layering")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
