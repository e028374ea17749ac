"""The check of a tool's usage error that the Python tests share: the
convention is exit status 2, nothing on standard output and one line on
standard error."""

import subprocess
import sys
import unittest


def usage_error(test: unittest.TestCase, module: str, arguments: list[str]) -> str:
    """Runs `python -m module arguments`, checks that it fails as a usage
    error, and gives its one line for the caller to check what it says."""
    run = subprocess.run(
        [sys.executable, "-m", module, *arguments],
        capture_output=True,
        text=True,
        check=False,
    )
    test.assertEqual(run.returncode, 2, run.stderr)
    test.assertEqual(run.stdout, "")
    lines = run.stderr.splitlines()
    test.assertEqual(len(lines), 1, run.stderr)
    return lines[0]
