"""Running read-check over many files at once, for the scripts that
tabulate what it reads (interop/run_interop.py, hostile/run_hostile.py)."""

import concurrent.futures
import json
import os
import subprocess
import sys

# Files read by one read-check run: its children start one after another.
CHUNK = 8


def library(read_check):
    """The release and source of the libparquet read-check was built
    against, and whether it runs under the sanitizers: ("26.0.1", "wheel",
    False)."""
    words = subprocess.run(
        [read_check, "--library"], capture_output=True, text=True, check=True
    ).stdout.split()
    return words[0], words[1], words[2:] == ["sanitized"]


def run(read_check, arguments, paths):
    completed = subprocess.run(
        [read_check, *arguments, "--json", *map(str, paths)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        check=False,
    )
    if completed.returncode not in (0, 1):
        raise SystemExit(f"read-check failed: {completed.stderr.strip()}")
    return json.loads(completed.stdout)


def read_all(read_check, jobs, workers=None):
    """read-check's JSON result for each (arguments, path) of `jobs`, in
    order: paths with the same arguments go to one run, several runs at a
    time (`workers`, by default one per processor)."""
    groups = {}
    for index, (arguments, path) in enumerate(jobs):
        groups.setdefault(tuple(arguments), []).append((index, path))
    runs = []
    for arguments, members in groups.items():
        for start in range(0, len(members), CHUNK):
            runs.append((list(arguments), members[start : start + CHUNK]))
    results = [None] * len(jobs)
    with concurrent.futures.ThreadPoolExecutor(workers or os.cpu_count() or 2) as pool:
        futures = {
            pool.submit(
                run, read_check, arguments, [path for _, path in members]
            ): members
            for arguments, members in runs
        }
        for future in concurrent.futures.as_completed(futures):
            for (index, _), result in zip(
                futures[future], future.result(), strict=True
            ):
                results[index] = result
    return results


def report_unexpected(unexpected, expected_file, release):
    """Names on standard error each outcome the expected file does not give
    this release; the exit status a --check run ends with."""
    if unexpected:
        print(
            f"\n{len(unexpected)} outcomes not as {expected_file} says for {release}:",
            file=sys.stderr,
        )
        for line in unexpected:
            print(f"  {line}", file=sys.stderr)
    return 1 if unexpected else 0
