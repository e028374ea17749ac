#!/usr/bin/env python3
"""Which results `make report` makes again (report/collect.py's stale()):
a build folder of results for a stand-in library, then one change at a
time, each of which must make exactly the checks named again.

    python3 -m tests.report_stale_test SOURCE_DIR
"""

import json
import os
import pathlib
import sys
import tempfile

from report import collect

FOLDER = "/opt/arrow/lib"
LIBRARY = {"release": "26.0.1", "source": "installed", "folder": FOLDER}
NAMED = f"libparquet 26.0.1 (installed, {FOLDER})"


# The suite CTest has in the tools' folder, and a JUnit file of a run.
SUITE = 'add_test(one "true")\nadd_test(two "true")\n'


def junit(*names):
    return (
        "<testsuite>"
        + "".join(f'<testcase name="{name}" status="run"/>' for name in names)
        + "</testsuite>"
    )


def lay_out(root):
    """Results of every check for LIBRARY, each newer than the library
    and the tools; returns the inputs and the library as collect sees it."""
    build = root / "build"
    tools = build / "release"
    (tools / "Testing").mkdir(parents=True)
    library = dict(
        LIBRARY,
        libparquet=str(root / "libparquet.so.2600"),
        libarrow=str(root / "libarrow.so.2600"),
    )
    files = {
        root / "libparquet.so.2600": "",
        root / "libarrow.so.2600": "",
        tools / "capability-check": "",
        tools / "read-check": "",
        tools / "libparquet.txt": f"version=26.0.1\nsource=installed\ndir={FOLDER}\n",
        tools / "CTestTestfile.cmake": SUITE,
        tools / "Testing" / "junit.xml": junit("one", "two"),
        build / "capabilities" / "capabilities.json": json.dumps(
            {"release": "26.0.1", "source": "installed"}
        ),
        build / "interop" / "interop.json": json.dumps(
            {"release": "26.0.1", "source": "installed"}
        ),
        build / "hostile" / "hostile.json": json.dumps(
            {"release": "26.0.1", "source": "installed"}
        ),
        build / "verify" / "verify.json": json.dumps(
            {"release": "26.0.1", "source": "installed"}
        ),
        build / "bench-quick" / "26.0.1-installed" / "whole-run.json": json.dumps(
            {"library": NAMED}
        ),
    }
    for age, (path, text) in enumerate(files.items()):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        # The libraries first, then the tools, then the results.
        os.utime(path, (1_000_000 + age, 1_000_000 + age))
    return collect.Inputs(root), library, tools


def touch(path, later=10_000):
    os.utime(path, (2_000_000 + later, 2_000_000 + later))


def keep_time(path, text):
    """Writes text into path without making it newer."""
    stamp = path.stat().st_mtime
    path.write_text(text)
    os.utime(path, (stamp, stamp))


def rewrite(path, **fields):
    data = json.loads(path.read_text())
    data.update(fields)
    keep_time(path, json.dumps(data))


def in_checkout(inputs, tools, named):
    """The suite built against root/.venv/pyarrow, and benchmarks naming
    their library's folder as named, relative to the checkout."""
    keep_time(
        tools / "libparquet.txt",
        f"version=26.0.1\nsource=installed\ndir={inputs.root / '.venv' / 'pyarrow'}\n",
    )
    rewrite(
        inputs.bench(LIBRARY) / "whole-run.json",
        library=f"libparquet 26.0.1 (installed, {named})",
    )


# Each case: what it changes, the checks that must be made again, and what
# changes in the library as the report sees it, if anything.
CASES = [
    ("nothing", lambda i, t: None, []),
    (
        "the library installed anew",
        lambda i, t: touch(i.root / "libparquet.so.2600"),
        collect.CHECKS,
    ),
    (
        "capability-check linked anew",
        lambda i, t: touch(t / "capability-check"),
        ["tests", "capabilities", "verify"],
    ),
    (
        "read-check linked anew",
        lambda i, t: touch(t / "read-check"),
        ["tests", "interop", "hostile", "verify"],
    ),
    (
        "capabilities of another release",
        lambda i, t: rewrite(i.capabilities, release="25.0.0"),
        ["capabilities"],
    ),
    (
        "interop of another source",
        lambda i, t: rewrite(i.interop, source="wheel"),
        ["interop"],
    ),
    ("no hostile results", lambda i, t: i.hostile.unlink(), ["hostile"]),
    ("no verify results", lambda i, t: i.verify.unlink(), ["verify"]),
    (
        "verify of another release",
        lambda i, t: rewrite(i.verify, release="27.0.0"),
        ["verify"],
    ),
    (
        "the suite built against another folder",
        lambda i, t: (
            (t / "libparquet.txt").write_text(
                "version=26.0.1\nsource=installed\ndir=/usr/lib\n"
            )
            or touch(t / "libparquet.txt", -2_000_000)
        ),
        ["tests"],
    ),
    ("no test run", lambda i, t: (t / "Testing" / "junit.xml").unlink(), ["tests"]),
    (
        "a partial run, as ctest -R leaves it",
        lambda i, t: keep_time(t / "Testing" / "junit.xml", junit("two")),
        ["tests"],
    ),
    (
        "a test added to the suite since the run",
        lambda i, t: (t / "CTestTestfile.cmake").write_text(
            SUITE + 'add_test(three "true")\n'
        ),
        ["tests"],
    ),
    (
        "benchmarks of another folder",
        lambda i, t: rewrite(
            i.bench(LIBRARY) / "whole-run.json",
            library="libparquet 26.0.1 (installed, /usr/lib)",
        ),
        ["bench"],
    ),
    # A wheel inside the checkout: the benchmarks name its folder relative
    # to the checkout (bench/report.py), the library its absolute path.
    (
        "benchmarks of the library in the checkout",
        lambda i, t: in_checkout(i, t, ".venv/pyarrow"),
        [],
        lambda root: {"folder": str(root / ".venv" / "pyarrow")},
    ),
    (
        "benchmarks of another library in the checkout",
        lambda i, t: in_checkout(i, t, "build/pyarrow"),
        ["bench"],
        lambda root: {"folder": str(root / ".venv" / "pyarrow")},
    ),
]


def main():
    failures = 0
    for name, change, want, *library_changes in CASES:
        with tempfile.TemporaryDirectory(prefix="report-stale-") as work:
            inputs, library, tools = lay_out(pathlib.Path(work))
            change(inputs, tools)
            for library_change in library_changes:
                library.update(library_change(inputs.root))
            got = collect.stale(inputs, library, tools)
        ok = got == want
        failures += not ok
        print(
            f"{'ok' if ok else 'FAIL'} {name}: makes again {got or 'nothing'}"
            + ("" if ok else f", not {want or 'nothing'}")
        )
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
