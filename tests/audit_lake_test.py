"""The audit end to end on a real S3 server (object_store's SeaweedFS, the
test bucket object_store.bucket.fill uploads) and Spark on two workers:

- a whole audit, with an inventory naming keys the bucket lacks: every
  key's outcome is the one the bucket's manifest expects;
- read-check processes of running tasks killed: Spark runs those tasks
  again, and every key is in the results exactly once;
- the server stopped mid-run: the rows read after are transient errors;
  with the server back, a run again reads only those and ends with every
  key once and none transient;
- a run with nothing new starts no read-check and reads nothing.

    build/audit-venv/bin/python -m tests.audit_lake_test
(READ_CHECK: the read-check build, by default build/release/read-check)"""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyarrow.parquet as pq

from audit import readcheck
from object_store import bucket, server

PROJECT = pathlib.Path(__file__).resolve().parent.parent
READ_CHECK = os.environ.get("READ_CHECK", str(PROJECT / "build/release/read-check"))
BUCKET = "lake"
# Generated files beside the corpus, the lie fixtures and the corrupt
# objects: the bucket stays small enough for two cores. The fault tests
# audit the generated files' prefix alone.
GENERATED = 100
FAULTS = "generated/"


def setUpModule():
    global SERVER, MANIFEST  # noqa: PLW0603 (one server for the module)
    SERVER = server.Server().__enter__()
    MANIFEST = bucket.fill(SERVER, BUCKET, generated=GENERATED, read_check=READ_CHECK)


def tearDownModule():
    SERVER.__exit__(None, None, None)


def expected(prefix="", inventory=False):
    """uri -> the outcome the manifest expects, of the keys under `prefix`
    that the bucket holds (and those only the inventory names)."""
    keys = MANIFEST.inventory() if inventory else MANIFEST.present()
    return {
        f"s3://{BUCKET}/{key}": MANIFEST[key].expected
        for key in keys
        if key.startswith(prefix)
    }


class Run:
    """One python3 -m audit, in the background or to its end."""

    def __init__(self, out, *arguments, read_check=READ_CHECK):
        self.out = pathlib.Path(out)
        self.process = subprocess.Popen(
            [
                sys.executable,
                "-m",
                "audit",
                *arguments,
                "--out",
                str(out),
                "--workers",
                "2",
                "--read-check",
                read_check,
            ],
            cwd=PROJECT,
            env={**os.environ, **SERVER.env()},
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            start_new_session=True,
        )

    def wait(self):
        self.stdout, self.stderr = self.process.communicate(timeout=300)
        return self.process.returncode

    def summary(self):
        return json.loads((self.out / "summary.json").read_text())

    def results(self):
        rows = pq.read_table(self.out / "results").to_pylist()
        return rows

    def read_checks(self):
        """The pids of the read-check --verify processes under this run
        (each in a session of its own, so found by their parents)."""
        parents, commands = {}, {}
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
                commands[int(entry.name)] = (
                    (entry / "cmdline").read_bytes().split(b"\0")
                )
            except OSError:
                continue
            parents[int(entry.name)] = int(stat.rsplit(")", 1)[1].split()[1])

        def under(pid):
            while pid > 1:
                if pid == self.process.pid:
                    return True
                pid = parents.get(pid, 0)
            return False

        return [
            pid
            for pid, command in commands.items()
            if command[0].endswith(b"read-check")
            and b"--files-from" in command
            and b"--verify" in command
            and under(pid)
        ]

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.communicate()


def by_uri(test, rows):
    uris = [r["uri"] for r in rows]
    test.assertEqual(len(uris), len(set(uris)), "a key twice in the results")
    return {r["uri"]: r for r in rows}


class Audit(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="audit-test-")
        self.out = pathlib.Path(self.folder.name) / "out"
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        self.folder.cleanup()

    def run_audit(self, *arguments, **options):
        self.runs.append(Run(self.out, *arguments, **options))
        return self.runs[-1]

    def lake(self, prefix=""):
        return f"s3://{BUCKET}/{prefix}"

    def assert_expected(self, rows, wanted):
        got = {uri: r["outcome"] for uri, r in by_uri(self, rows).items()}
        self.assertEqual(
            {u: (got.get(u), o) for u, o in wanted.items() if got.get(u) != o}, {}
        )
        self.assertEqual(set(got), set(wanted))

    def test_whole_audit_gives_the_expected_outcomes_then_nothing_new(self):
        inventory = pathlib.Path(self.folder.name) / "inventory"
        inventory.write_text("".join(f"{key}\n" for key in MANIFEST.inventory()))
        run = self.run_audit(
            self.lake(), "--inventory", str(inventory), "--batch", "16"
        )
        self.assertEqual(run.wait(), 0, run.stderr)
        rows = run.results()
        self.assert_expected(rows, expected(inventory=True))
        summary = run.summary()
        self.assertEqual(summary["transient_errors"], 0)
        self.assertTrue((self.out / "lake.html").is_file())
        tool = readcheck.describe(READ_CHECK)
        fetched = {r["fetched_with"] for r in rows if r["outcome"] != "missing"}
        self.assertEqual(fetched, {None} if tool.opens_s3 else {"boto3"})
        lies = [r for r in rows if r["outcome"] == "metadata lies"]
        self.assertTrue(lies)
        self.assertTrue(all(r["findings"] and r["first_finding"] for r in lies))
        read = [r for r in rows if r["outcome"] in ("verified", "metadata lies")]
        self.assertEqual([r["uri"] for r in read if not r["created_by"]], [])
        print(
            f"whole audit: {len(rows)} rows, {summary['audited_now']} read in "
            f"{summary['seconds']} s ({summary['files_per_second']} files/s)",
            file=sys.stderr,
        )
        # Nothing new: the same run again starts no read-check over a file
        # (a wrapper logs every run that reads).
        log = pathlib.Path(self.folder.name) / "reads.log"
        wrapper = pathlib.Path(self.folder.name) / "read-check"
        wrapper.write_text(
            "#!/bin/sh\ncase \" $* \" in *' --verify '*|*' --footer-only '*) "
            f"echo \"$*\" >> '{log}';; esac\nexec '{READ_CHECK}' \"$@\"\n"
        )
        wrapper.chmod(0o755)
        again = self.run_audit(
            self.lake(), "--inventory", str(inventory), read_check=str(wrapper)
        )
        self.assertEqual(again.wait(), 0, again.stderr)
        self.assertFalse(log.exists(), "a run with nothing new read files")
        self.assertEqual(again.summary()["audited_now"], 0)
        self.assertEqual(again.summary()["tasks"], 0)
        self.assertEqual(
            by_uri(self, again.results()).keys(), expected(inventory=True).keys()
        )

    def test_fetched_copies_where_the_build_has_no_s3_or_when_asked(self):
        # A build that names no s3 file system (as every release before
        # the URI reads, or Debian's) reads copies boto3 fetched, and so
        # does any build with --fetch.
        wrapper = pathlib.Path(self.folder.name) / "read-check"
        wrapper.write_text(
            '#!/bin/sh\n[ "$1" = --file-systems ] && { echo file; exit 0; }\n'
            f"exec '{READ_CHECK}' \"$@\"\n"
        )
        wrapper.chmod(0o755)
        for name, read_check, arguments in (
            ("no s3", str(wrapper), ()),
            ("--fetch", READ_CHECK, ("--fetch",)),
        ):
            with self.subTest(name):
                shutil.rmtree(self.out, ignore_errors=True)
                run = self.run_audit(
                    self.lake(FAULTS), *arguments, read_check=read_check
                )
                self.assertEqual(run.wait(), 0, run.stderr)
                rows = run.results()
                self.assert_expected(rows, expected(FAULTS))
                self.assertEqual({r["fetched_with"] for r in rows}, {"boto3"})
                self.assertIn("fetched with boto3", run.summary()["fetch_note"])
                self.assertEqual(run.stdout.count("fetched with boto3"), 1, run.stdout)

    def test_killed_read_checks_are_run_again(self):
        run = self.run_audit(self.lake(FAULTS), "--batch", "4")
        killed = set()
        deadline = time.monotonic() + 120
        while (
            len(killed) < 2
            and run.process.poll() is None
            and time.monotonic() < deadline
        ):
            for pid in run.read_checks():
                if pid not in killed:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        continue
                    killed.add(pid)
                    time.sleep(1.0)
                    break
            time.sleep(0.05)
        self.assertEqual(run.wait(), 0, run.stderr)
        self.assertEqual(len(killed), 2, "the run ended before two kills")
        summary = run.summary()
        print(
            f"killed {len(killed)} read-checks: {summary['tasks_retried']} of "
            f"{summary['tasks']} tasks run again",
            file=sys.stderr,
        )
        self.assertGreaterEqual(summary["tasks_retried"], 1)
        self.assert_expected(run.results(), expected(FAULTS))

    def test_a_killed_run_resumes_from_its_parts(self):
        run = self.run_audit(self.lake(FAULTS), "--batch", "4")
        parts = self.out / "parts"
        deadline = time.monotonic() + 120
        while len(list(parts.glob("part-*.parquet"))) < 3:
            self.assertLess(time.monotonic(), deadline)
            self.assertIsNone(run.process.poll(), "the run ended before its kill")
            time.sleep(0.05)
        run.kill()
        left = pq.read_table(parts).num_rows
        again = self.run_audit(self.lake(FAULTS), "--batch", "4")
        self.assertEqual(again.wait(), 0, again.stderr)
        print(f"killed run: {left} rows in its parts", file=sys.stderr)
        self.assertEqual(again.summary()["audited_now"], len(expected(FAULTS)) - left)
        self.assert_expected(again.results(), expected(FAULTS))
        self.assertEqual(list(parts.iterdir()), [])

    def test_outage_rows_are_transient_then_retried(self):
        run = self.run_audit(self.lake(FAULTS), "--batch", "4")
        parts = self.out / "parts"
        deadline = time.monotonic() + 120
        while not list(parts.glob("part-*.parquet")) and time.monotonic() < deadline:
            self.assertIsNone(run.process.poll(), run.process.stderr and "")
            time.sleep(0.05)
        SERVER.stop()
        try:
            status = run.wait()
        finally:
            SERVER.start()
        self.assertEqual(status, 1, run.stderr)
        rows = by_uri(self, run.results())
        transient = {u for u, r in rows.items() if r["outcome"] == "transient error"}
        wanted = expected(FAULTS)
        self.assertEqual(set(rows), set(wanted))
        self.assertTrue(transient)
        self.assertLess(len(transient), len(rows), "no row read before the outage")
        print(
            f"outage: {len(transient)} of {len(rows)} rows transient",
            file=sys.stderr,
        )
        again = self.run_audit(self.lake(FAULTS), "--batch", "4")
        self.assertEqual(again.wait(), 0, again.stderr)
        self.assertEqual(again.summary()["audited_now"], len(transient))
        self.assert_expected(again.results(), wanted)


if __name__ == "__main__":
    unittest.main()
