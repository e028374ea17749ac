#!/usr/bin/env python3
"""Runs the capability check and fails on any failure it reports that
capabilities/expected_faults.json does not give for the release, and on
any fault given there that no longer happens.

A failure is a library's fault found by the check (a wrong value, a wrong
statistic, a page laid out against the format); where a release is known
to have one, the file names it with its exact message and a reason, so that
the check keeps proving everything else on that release and a change in
its faults, new or fixed, stands out.

usage: check_outcomes.py CAPABILITY_CHECK OUTPUT_DIR [ARGUMENT...]"""

import json
import os
import pathlib
import re
import subprocess
import sys

# The tests of this script point it at a file of their own.
EXPECTED = pathlib.Path(os.environ.get(
    "CAPABILITIES_EXPECTED_FAULTS",
    pathlib.Path(__file__).with_name("expected_faults.json")))


def release_tuple(release):
    """26.0.1 as (26, 0, 1); a suffix such as -SNAPSHOT is left out."""
    return tuple(int(re.match(r"\d*", part).group() or 0)
                 for part in release.split("."))


def case_name(result):
    """The name the check gives a combination or a feature case."""
    if "feature" in result:
        return f"{result['feature']}.{result['case']}"
    return ".".join([result["column"], result["codec"], result["encoding"],
                     f"v{result['page_version']}", result["layout"]])


def expected_faults(release):
    """The faults expected.json gives for the release: name -> message."""
    faults = json.loads(EXPECTED.read_text())["faults"]
    version = release_tuple(release)
    return {fault["case"]: fault["message"] for fault in faults
            if release_tuple(fault["first"]) <= version
            <= release_tuple(fault["last"])}


def unexpected(report):
    """One line for each outcome the release is not expected to have."""
    expected = expected_faults(report["release"])
    lines = []
    seen = set()
    for result in report["results"] + report.get("features", []):
        name = case_name(result)
        if name not in expected:
            if result["outcome"] == "failure":
                lines.append(f"{name}: failure not expected for "
                             f"{report['release']}: {result['message']}")
            continue
        seen.add(name)
        if result["outcome"] != "failure":
            lines.append(f"{name}: expected_faults.json gives a failure for "
                         f"{report['release']}, the check found "
                         f"{result['outcome']}")
        elif result["message"] != expected[name]:
            lines.append(f"{name}: failure with another message than "
                         f"expected_faults.json gives: {result['message']}")
    return lines, seen


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    check, output = argv[1], pathlib.Path(argv[2])
    run = subprocess.run([check, "--output", str(output), *argv[3:]],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         text=True, check=False)
    sys.stdout.write(run.stdout)
    report_file = output / "capabilities.json"
    if run.returncode not in (0, 1) or not report_file.is_file():
        print(f"check_outcomes.py: the capability check ended with status "
              f"{run.returncode} and no results", file=sys.stderr)
        return 1
    lines, seen = unexpected(json.loads(report_file.read_text()))
    for line in lines:
        print(line, file=sys.stderr)
    if seen:
        print(f"{len(seen)} known fault(s) of this release, as "
              f"capabilities/expected_faults.json gives them")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
