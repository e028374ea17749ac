#!/usr/bin/env python3
"""Runs the capability check and fails on any failure it reports that
capabilities/expected_faults.json does not give for the release, and on
any fault given there that no longer happens.

A release newer than any the file records is held to the newest recorded:
a fault still present there is expected of it too, named as carried over.

A failure is a library's fault found by the check (a wrong value, a wrong
statistic, a page laid out against the format); where a release is known
to have one, the file names it with its exact message and a reason, so that
the check keeps proving everything else on that release and a change in
its faults, new or fixed, stands out.

usage: check_outcomes.py CAPABILITY_CHECK OUTPUT_DIR [ARGUMENT...]"""

import json
import os
import pathlib
import subprocess
import sys

from scripts.lib import expectations

# The tests of this script point it at a file of their own.
EXPECTED = pathlib.Path(os.environ.get(
    "CAPABILITIES_EXPECTED_FAULTS",
    pathlib.Path(__file__).with_name("expected_faults.json")))


def case_name(result):
    """The name the check gives a combination or a feature case."""
    if "feature" in result:
        return f"{result['feature']}.{result['case']}"
    return ".".join([result["column"], result["codec"], result["encoding"],
                     f"v{result['page_version']}", result["layout"]])


def expected_faults(release, data=None):
    """The faults expected.json gives for the release: name -> (message,
    None, or how it is carried over when the release is newer than the
    newest recorded and the fault was still present there)."""
    data = data or json.loads(EXPECTED.read_text())
    newest = data.get("newest_recorded")
    version = expectations.release_tuple(release)
    faults = {}
    for fault in data["faults"]:
        first = expectations.release_tuple(fault["first"])
        last = expectations.release_tuple(fault["last"])
        if first <= version <= last:
            faults[fault["case"]] = (fault["message"], None)
        elif (fault["last"] == newest and version > last):
            # A fault recorded under several messages is known since the
            # first release of the first of them.
            since = min((f["first"] for f in data["faults"]
                         if f["case"] == fault["case"]),
                        key=expectations.release_tuple)
            faults[fault["case"]] = (fault["message"], expectations.carried(
                since, release))
    return faults


def unexpected(report, data=None):
    """One line for each outcome the release is not expected to have, and
    the known faults seen: name -> None, or how it was carried over."""
    data = data or json.loads(EXPECTED.read_text())
    release = report["release"]
    expected = expected_faults(release, data)
    newest = data.get("newest_recorded")
    newer = expectations.newer_note(release, newest) is not None
    lines = []
    seen = {}
    for result in report["results"] + report.get("features", []):
        name = case_name(result)
        if name not in expected:
            if result["outcome"] == "failure":
                lines.append(
                    f"{name}: failure not expected for {release}"
                    + (f" (new since {newest}, the newest release recorded)"
                       if newer else "") + f": {result['message']}")
            continue
        message, carried = expected[name]
        seen[name] = carried
        if result["outcome"] != "failure":
            lines.append(f"{name}: expected_faults.json gives a failure for "
                         f"{release}" + (f" ({carried})" if carried else "") +
                         f", the check found {result['outcome']}")
        elif result["message"] != message:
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
    report_file = output / "capabilities.json"
    if run.returncode not in (0, 1) or not report_file.is_file():
        sys.stdout.write(run.stdout)
        print(f"check_outcomes.py: the capability check ended with status "
              f"{run.returncode} and no results", file=sys.stderr)
        return 1
    data = json.loads(EXPECTED.read_text())
    report = json.loads(report_file.read_text())
    note = expectations.newer_note(report["release"],
                                   data.get("newest_recorded"))
    if note:
        print(f"note: {note}")
    sys.stdout.write(run.stdout)
    lines, seen = unexpected(report, data)
    for line in lines:
        print(line, file=sys.stderr)
    if seen:
        print(f"{len(seen)} known fault(s) of this release, as "
              f"capabilities/expected_faults.json gives them")
        for name, carried in seen.items():
            if carried:
                print(f"  {name}: {carried}")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
