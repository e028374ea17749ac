"""make findings' verdicts on findings whose run scripts are stand-ins: a
fault the newest version lost is "fixed in" it and passes; a pinned version
that no longer shows its fault, a run that could not build, and a --newest
that names nothing each fail the run, named in one line."""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

# A run script: VERSION's exit status from the table, --newest prints NEWEST.
RUN = """#!/usr/bin/env bash
if [[ $1 == --newest ]]; then echo {newest}; exit; fi
case $1 in {cases} esac
echo "expected: right"; echo "actual: as version $1 does"
exit $code
"""


def finding(root, name, newest, codes):
    folder = root / name
    folder.mkdir()
    cases = " ".join(f"{version}) code={code} ;;" for version, code in codes.items())
    run = folder / "run"
    run.write_text(RUN.format(newest=newest, cases=cases))
    run.chmod(0o755)
    (folder / "repro.txt").write_text("one\ntwo\n")
    (folder / "finding.json").write_text(
        json.dumps(
            {
                "id": name,
                "title": name,
                "implementation": "stand-in",
                "language": "bash",
                "package": {"registry": "pypi", "name": "x", "pinned": "1.0"},
                "upstream": {"status": "not reported", "references": []},
                "reproducer": "repro.txt",
            }
        )
    )


class Verdicts(unittest.TestCase):
    def run_findings(self, *arguments):
        self.output = self.root / "out"
        return subprocess.run(
            [
                sys.executable,
                "-m",
                "findings.run_findings",
                "--findings",
                str(self.root / "findings"),
                "--output",
                str(self.output),
                *arguments,
            ],
            capture_output=True,
            text=True,
            timeout=60,
            cwd=pathlib.Path(__file__).resolve().parents[1],
        )

    def statuses(self):
        data = json.loads((self.output / "findings.json").read_text())
        return {f["id"]: f["status"] for f in data["findings"]}

    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.temporary.name)
        findings = self.root / "findings"
        findings.mkdir()
        finding(findings, "present", "2.0", {"1.0": 1, "2.0": 1})
        finding(findings, "fixed", "2.0", {"1.0": 1, "2.0": 0})
        finding(findings, "same", "1.0", {"1.0": 1})
        finding(findings, "gone", "2.0", {"1.0": 0, "2.0": 0})
        finding(findings, "broken", "2.0", {"1.0": 1, "2.0": 3})
        finding(findings, "nameless", "", {"1.0": 1})

    def tearDown(self):
        self.temporary.cleanup()

    def test_each_status_and_what_fails(self):
        done = self.run_findings()
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(
            self.statuses(),
            {
                "present": "present",
                "fixed": "fixed in 2.0",
                "same": "present",
                "gone": "not reproduced",
                "broken": "error",
                "nameless": "error",
            },
        )
        failures = done.stderr.strip().splitlines()
        self.assertEqual(len(failures), 3, done.stderr)
        self.assertIn("gone: the pinned 1.0 no longer shows the fault", done.stderr)
        self.assertIn("broken 2.0: error: exit 3", done.stderr)
        self.assertIn("nameless newest: error: run --newest", done.stderr)
        data = json.loads((self.output / "findings.json").read_text())
        fixed = next(f for f in data["findings"] if f["id"] == "fixed")
        self.assertEqual(
            (fixed["reproducer_lines"], fixed["pinned"]["actual"]),
            (2, "as version 1.0 does"),
        )
        self.assertIsNone(
            next(f for f in data["findings"] if f["id"] == "same")["newest"]
        )

    def test_only_the_ones_named(self):
        done = self.run_findings("--only", "present", "fixed")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(
            self.statuses(), {"present": "present", "fixed": "fixed in 2.0"}
        )
        self.assertEqual(self.run_findings("--only", "nope").returncode, 2)

    def test_pinned_only_never_asks_for_the_newest(self):
        done = self.run_findings("--pinned-only", "--only", "fixed", "nameless")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.statuses(), {"fixed": "present", "nameless": "present"})
        self.assertFalse((self.output / "fixed" / "2.0").exists())


if __name__ == "__main__":
    unittest.main()
