#!/usr/bin/env python3
"""Runs the capability check and fails on any failure it reports that
capabilities/expected_faults.json does not give for the release, and on
any fault given there that no longer happens.

The file gives each fault with its first and last release and lists the
releases it was recorded for. A release it does not list is judged by the
rules of scripts/lib/expectations.py: between two recorded releases a
failure either gives is accepted (named by the release that has it);
newer than any, a fault still present in the newest is expected too,
named as carried over, and one whose case now round-trips is noted as
fixed.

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
EXPECTED = pathlib.Path(
    os.environ.get(
        "CAPABILITIES_EXPECTED_FAULTS",
        pathlib.Path(__file__).with_name("expected_faults.json"),
    )
)


def case_name(result):
    """The name the check gives a combination or a feature case."""
    if "feature" in result:
        return f"{result['feature']}.{result['case']}"
    return ".".join(
        [
            result["column"],
            result["codec"],
            result["encoding"],
            f"v{result['page_version']}",
            result["layout"],
        ]
    )


def recorded(data, release):
    """The releases the file was recorded for; one that names none is
    taken to hold for every release its faults' ranges cover."""
    return set(data.get("recorded") or [release])


def fault_message(data, case, release):
    """The message of the case's fault in a recorded release, or None (no
    fault; also for None, a release older than every one recorded)."""
    if release is None:
        return None
    version = expectations.release_tuple(release)
    for fault in data["faults"]:
        if fault["case"] == case and expectations.release_tuple(
            fault["first"]
        ) <= version <= expectations.release_tuple(fault["last"]):
            return fault["message"]
    return None


def carried(data, case, release):
    """How a fault the release has no record of is known: since the first
    release of the case's first fault (a fault recorded under several
    messages is one fault)."""
    since = min(
        (f["first"] for f in data["faults"] if f["case"] == case),
        key=expectations.release_tuple,
    )
    return expectations.carried(since, release)


def expected_faults(release, data=None):
    """The faults the file gives the release: name -> (message, None, or
    how it is carried over when the release has no record of its own).
    A release between two recorded ones has the faults of either, the
    older one's message first."""
    data = data or json.loads(EXPECTED.read_text())
    around = expectations.neighbours(recorded(data, release), release)
    faults = {}
    for basis in reversed(around):
        for case in {f["case"] for f in data["faults"]}:
            message = fault_message(data, case, basis)
            if message is not None:
                faults[case] = (
                    message,
                    None if basis == release else carried(data, case, release),
                )
    return faults


def show(want):
    return f"failure: {want}" if want is not None else "no failure"


def judge(data, release, name, result):
    """The verdict on one case's outcome (scripts/lib/expectations.py): a
    failure must be the one recorded, with its message; the fix of a
    fault is a round trip."""
    return expectations.judge(
        recorded(data, release),
        release,
        (result["outcome"], result.get("message", "")),
        lambda basis: fault_message(data, name, basis),
        lambda found, want: (
            found == ("failure", want) if want is not None else found[0] != "failure"
        ),
        lambda found, want: want is not None and found[0] == "round trip",
        show,
    )


def unexpected(report, data=None):
    """One line for each outcome the release is not expected to have; the
    known faults seen (name -> None, or how it was carried over or which
    recorded release has it); and a note for each other outcome worth
    one (a fault fixed, one accepted from one of two recorded
    neighbours)."""
    data = data or json.loads(EXPECTED.read_text())
    release = report["release"]
    lines, seen, notes = [], {}, []
    for result in report["results"] + report.get("features", []):
        name = case_name(result)
        found = result["outcome"] + (
            f": {result['message']}" if result["outcome"] == "failure" else ""
        )
        verdict = judge(data, release, name, result)
        if not verdict.ok:
            lines.append(
                f"{name}: {found}, not as expected_faults.json gives "
                f"for {release}: {verdict.expected}"
            )
        elif result["outcome"] == "failure":
            seen[name] = verdict.note or (
                None
                if release in recorded(data, release)
                else carried(data, name, release)
            )
        elif verdict.note:
            notes.append(f"{name}: {found}: {verdict.note}")
    return lines, seen, notes


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    check, output = argv[1], pathlib.Path(argv[2])
    run = subprocess.run(
        [check, "--output", str(output), *argv[3:]],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        text=True,
        check=False,
    )
    report_file = output / "capabilities.json"
    if run.returncode not in (0, 1) or not report_file.is_file():
        sys.stdout.write(run.stdout)
        print(
            f"check_outcomes.py: the capability check ended with status "
            f"{run.returncode} and no results",
            file=sys.stderr,
        )
        return 1
    data = json.loads(EXPECTED.read_text())
    report = json.loads(report_file.read_text())
    release = report["release"]
    note = expectations.release_line(recorded(data, release), release)
    if note:
        print(f"note: {note}")
    sys.stdout.write(run.stdout)
    lines, seen, notes = unexpected(report, data)
    for line in notes:
        print(f"note: {line}")
    for line in lines:
        print(line, file=sys.stderr)
    if seen:
        print(
            f"{len(seen)} known fault(s) of this release, as "
            f"capabilities/expected_faults.json gives them"
        )
        for name, how in seen.items():
            if how:
                print(f"  {name}: {how}")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
