"""One run of the program for the whole session, whose file is what every
reader is checked against (READER_WRITER_FILE names a file written
elsewhere, on another architecture say, to check instead); and one run of
the capability check, whose round-trip files the readers are checked
against too.

A reader's disagreement that hangs on the library's release (from the
release whose files it cannot read as written) is a strict expected
failure up to the newest release recorded (scripts/lib/expectations.py);
on a newer release one that passes is a fix, named in a note line of the
summary, not a failure."""

import atexit
import functools
import json
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

from scripts.lib import expectations
from scripts.lib.expectations import release_tuple  # noqa: F401  (for the tests)


@pytest.fixture(scope="session")
def example_file(tmp_path_factory):
    given = os.environ.get("READER_WRITER_FILE")
    if given:
        if not os.path.isfile(given):
            pytest.fail(f"READER_WRITER_FILE={given}: no such file")
        return given
    program = os.environ.get("READER_WRITER_PROGRAM")
    if not program:
        pytest.fail("READER_WRITER_PROGRAM must name the program to run")
    directory = tmp_path_factory.mktemp("run")
    run = subprocess.run(
        [program],
        cwd=directory,
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    assert (run.returncode, run.stdout, run.stderr) == (
        0,
        "Parquet Writing and Reading Complete\n",
        "",
    )
    return directory / "parquet_cpp_example.parquet"


@functools.cache
def capability_files():
    """Runs the capability check, keeping its files in a temporary folder,
    and returns that folder, its round-trip results and its feature cases
    (every outcome)."""
    check = os.environ.get("READER_WRITER_CAPABILITY_CHECK")
    if not check:
        raise pytest.UsageError(
            "READER_WRITER_CAPABILITY_CHECK must name the capability check"
        )
    directory = pathlib.Path(tempfile.mkdtemp(prefix="capabilities-"))
    atexit.register(shutil.rmtree, directory, ignore_errors=True)
    run = subprocess.run(
        [check, "--keep", str(directory), "--output", str(directory)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=600,
        check=False,
    )
    # Status 1 says a case failed: the capability tests judge that against
    # the release's known faults; these tests read the files that did
    # round-trip.
    if run.returncode not in (0, 1) or not (directory / "capabilities.json").is_file():
        raise pytest.UsageError(f"the capability check failed: {run.stderr}")
    report = json.loads((directory / "capabilities.json").read_text())
    return (
        directory,
        [result for result in report["results"] if result["outcome"] == "round trip"],
        report.get("features", []),
    )


def capability_release():
    """The libparquet release the capability check ran against."""
    directory, _, _ = capability_files()
    return json.loads((directory / "capabilities.json").read_text())["release"]


def release_keyed_xfail(reason):
    """The expected failure of a disagreement that hangs on the release:
    strict up to the newest release recorded, not beyond it."""
    newer = expectations.newer_note(
        capability_release(), expectations.newest_recorded()
    )
    return pytest.mark.xfail(strict=newer is None, reason=reason)


def pytest_terminal_summary(terminalreporter):
    """A note line for each release-keyed disagreement gone on a release
    newer than any recorded (only those are expected failures that may
    pass)."""
    for report in terminalreporter.stats.get("xpassed", []):
        terminalreporter.write_line(
            f"note: {report.nodeid}: "
            + expectations.fixed_note(
                capability_release(),
                expectations.newest_recorded(),
                "an expected failure",
            )
        )
