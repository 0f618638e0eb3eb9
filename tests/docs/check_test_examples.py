#!/usr/bin/env python3
"""Checks the ways to run one test that README.md and HACKING.md show: each `ctest -R REGEX` must select
at least one test of this build, and each `./build/<test binary> --gtest_filter=FILTER` must name a test
binary of this build whose filter selects at least one case. Placeholders such as <name> are skipped."""

import argparse
import re
import shlex
import subprocess
import sys
from pathlib import Path

DOCUMENTS = ("README.md", "HACKING.md")
CTEST_EXAMPLE = re.compile(r"\bctest\b[^`\n#]*?\s-R\s+('[^']*'|\"[^\"]*\"|[^\s`]+)")
FILTER_EXAMPLE = re.compile(r"(\./build/[^\s`]+)\s+--gtest_filter=('[^']*'|\"[^\"]*\"|[^\s`]+)")


def unquote(text):
    return shlex.split(text)[0]


def selected_by_ctest(ctest, build, regex):
    listing = subprocess.run([ctest, "-N", "-R", regex], cwd=build, capture_output=True, text=True, check=False)
    found = re.search(r"^Total Tests: (\d+)$", listing.stdout, re.MULTILINE)
    return int(found.group(1)) if found else 0


def selected_by_filter(binary, test_filter):
    if not binary.is_file():
        return None
    listing = subprocess.run([str(binary), "--gtest_list_tests", f"--gtest_filter={test_filter}"],
                             capture_output=True, text=True, check=False)
    return sum(1 for line in listing.stdout.splitlines() if line.startswith("  "))


def problems_in(document, text, ctest, build):
    problems = []
    examples = 0
    for match in CTEST_EXAMPLE.finditer(text):
        regex = unquote(match.group(1))
        if "<" in regex:
            continue
        examples += 1
        if selected_by_ctest(ctest, build, regex) == 0:
            problems.append(f"{document}: `ctest -R {regex}` selects no test")
    for match in FILTER_EXAMPLE.finditer(text):
        path, test_filter = match.group(1), unquote(match.group(2))
        examples += 1
        count = selected_by_filter(build / path[len("./build/"):], test_filter)
        if count is None:
            problems.append(f"{document}: {path} is no test binary of this build")
        elif count == 0:
            problems.append(f"{document}: {path} --gtest_filter={test_filter} selects no test")
    return problems, examples


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--ctest", required=True)
    args = parser.parse_args()
    problems = []
    examples = 0
    for document in DOCUMENTS:
        found, count = problems_in(document, (args.source / document).read_text(encoding="utf-8"), args.ctest,
                                   args.build)
        problems += found
        examples += count
    if examples == 0:
        problems.append("no test example found in " + " or ".join(DOCUMENTS))
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{examples} documented test examples each select a test")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
