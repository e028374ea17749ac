#!/usr/bin/env python3
"""report.py docs --check fails, naming the table or link, on a copy of the
documents and their data with one thing changed; and report.py docs puts a
changed table back, after which the check passes.

    python3 -m tests.docs_test PROJECT_SOURCE_DIR
"""

import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()


def copy_tree(root):
    """What the documents' tables are made from, and the documents."""
    shutil.copy(SOURCE / "README.md", root / "README.md")
    shutil.copytree(SOURCE / "docs", root / "docs")
    shutil.copytree(SOURCE / "bench" / "results", root / "bench" / "results")
    for name in ("interop", "hostile"):
        (root / name).mkdir(exist_ok=True)
        shutil.copy(SOURCE / name / "expected.json", root / name)
    (root / "capabilities").mkdir()
    shutil.copy(SOURCE / "capabilities" / "expected_faults.json", root / "capabilities")
    for manifest in (SOURCE / "interop" / "corpus").glob("*/manifest.json"):
        target = root / manifest.relative_to(SOURCE)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(manifest, target)
    # Files the documents link to, so that only the changes below break links.
    for path in ("requirements.txt", "bench/requirements.txt"):
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(SOURCE / path, root / path)
    for finding in (SOURCE / "findings").glob("*/finding.json"):
        target = root / finding.relative_to(SOURCE)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(finding, target)
    for png in (SOURCE / "bench" / "results").rglob("*.png"):
        shutil.copy(png, root / png.relative_to(SOURCE))


def run(root, *arguments):
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "report.report",
            "docs",
            "--root",
            str(root),
            *arguments,
        ],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
        cwd=SOURCE,
    )


def replace_once(path, old, new):
    text = path.read_text()
    if text.count(old) < 1:
        raise AssertionError(f"{path} has no {old!r} to change")
    path.write_text(text.replace(old, new, 1))


def change_json(path, change):
    data = json.loads(path.read_text())
    change(data)
    path.write_text(json.dumps(data, indent=2) + "\n")


class DocsCheck(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.directory.name)
        copy_tree(self.root)

    def tearDown(self):
        self.directory.cleanup()

    def assert_fails(self, *named):
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")
        for text in named:
            self.assertIn(text, result.stderr)
        for line in result.stderr.splitlines():
            self.assertTrue(line.startswith("report.py docs --check: "), line)
        return result.stderr

    def test_the_copy_passes(self):
        result = run(self.root, "--check")
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_changed_figures_name_their_table(self):
        root = self.root
        cases = [
            (
                "a figure of docs/data",
                lambda: change_json(
                    root / "docs/data/compatibility-matrix.json",
                    lambda d: d["rows"][0]["capabilities"].update({"round trip": 515}),
                ),
                ["table compatibility-matrix", "516 / 338", "515 / 338"],
            ),
            (
                "an expected outcome the table counts",
                lambda: change_json(
                    root / "hostile/expected.json",
                    lambda d: d["26.0.1"]["unknown.codec"].update({"outcome": "read"}),
                ),
                ["table hostile-classes", "table compatibility-matrix"],
            ),
            (
                "a capability result",
                lambda: change_json(
                    root / "docs/data/capabilities-27.0.0-wheel.json",
                    lambda d: d["results"][0].update({"outcome": "failure"}),
                ),
                [
                    "README.md: table capabilities-summary 27.0.0-wheel",
                    "docs/capabilities.md: table capabilities-summary",
                ],
            ),
            (
                "a cell of a committed table",
                lambda: replace_once(
                    root / "docs/tests-and-reliability.md",
                    "| 1 | 1,000 | 80 | 920 |",
                    "| 1 | 1,000 | 81 | 920 |",
                ),
                ["docs/tests-and-reliability.md: table mutation-campaign", "line "],
            ),
            (
                "a benchmark table beside its summary",
                lambda: replace_once(
                    root / "bench/results/26.0.1-wheel/whole-run.md",
                    "24.4 ms",
                    "24.5 ms",
                ),
                ["bench/results/26.0.1-wheel/whole-run.md"],
            ),
        ]
        for what, change, named in cases:
            with self.subTest(what):
                shutil.rmtree(self.root)
                self.root.mkdir()
                copy_tree(self.root)
                change()
                self.assert_fails(*named)

    def test_make_docs_puts_a_changed_table_back(self):
        path = self.root / "docs/tests-and-reliability.md"
        committed = path.read_text()
        replace_once(path, "| 1 | 1,000 | 80 | 920 |", "| 1 | 1,000 | 81 | 920 |")
        path.write_text(path.read_text() + "\nProse below stays.\n")
        self.assert_fails("table mutation-campaign")
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("docs/tests-and-reliability.md", result.stdout)
        self.assertEqual(path.read_text(), committed + "\nProse below stays.\n")
        again = run(self.root)
        self.assertIn("0 files rewritten", again.stdout)
        self.assertEqual(run(self.root, "--check").returncode, 0)

    def test_feature_cases_render_when_recorded(self):
        path = self.root / "docs/data/capabilities-27.0.0-wheel.json"
        features = [
            {
                "feature": "page-index",
                "case": "one-page",
                "outcome": "round trip",
                "message": "",
                "file": "",
                "details": {},
            },
            {
                "feature": "page-index",
                "case": "many-pages",
                "outcome": "failure",
                "message": "column index of page 3: min 45",
                "file": "",
                "details": {"pages": 34},
            },
            {
                "feature": "encryption",
                "case": "footer-key",
                "outcome": "not built",
                "message": "no OpenSSL | in this build",
                "file": "",
                "details": {},
            },
        ]
        change_json(path, lambda d: d.update({"features": features}))
        self.assert_fails("table capabilities-features 27.0.0-wheel")
        self.assertEqual(run(self.root).returncode, 0)
        readme = (self.root / "README.md").read_text()
        for row in (
            "| Feature | Cases | round trip | not offered | not built | failure |",
            "| `page-index` | 2 | 1 |  |  | 1 |",
            "| `encryption` | 1 |  |  | 1 |  |",
            "| `page-index` | `many-pages` | failure | column index of "
            "page 3: min 45 |",
            "| `encryption` | `footer-key` | not built | no OpenSSL \\| "
            "in this build |",
        ):
            self.assertIn(row, readme)
        self.assertIn(
            "libparquet 27.0.0 (wheel): 3 feature cases: 1 round "
            "trip, 0 not offered, 1 not built, 1 failure.",
            readme,
        )
        self.assertNotIn("`one-page`", readme)
        self.assertNotIn("No feature cases recorded", readme)
        self.assertEqual(run(self.root, "--check").returncode, 0)

    def test_links_lead_somewhere(self):
        readme = self.root / "README.md"
        replace_once(readme, "(docs/cost.md)", "(docs/costs.md)")
        replace_once(readme, "(docs/interop.md)", "(docs/interop.md#no-such-heading)")
        errors = self.assert_fails(
            "link to docs/costs.md: no such file", "no such heading"
        )
        self.assertNotIn("table", errors)

    def test_readme_stays_short(self):
        readme = self.root / "README.md"
        text = readme.read_text()
        lines = len(text.splitlines())
        readme.write_text(text + "prose\n" * (250 - lines))
        self.assert_fails("README.md: 250 lines, not under 250")
        readme.write_text(text + "prose\n" * (249 - lines))
        self.assertEqual(run(self.root, "--check").returncode, 0)

    def test_bad_markers_and_data_are_one_line(self):
        def last_end_removed(text):
            head, _, tail = text.rpartition("<!-- end table -->\n")
            return head + tail

        cases = [
            (
                "an unknown table",
                lambda text: text.replace(
                    "<!-- table: fresh-machine (", "<!-- table: no-such-table (", 1
                ),
                "no table named no-such-table",
            ),
            (
                "a table that ends before the next opens",
                lambda text: text.replace("<!-- end table -->\n", "", 1),
                "a table opens before the one of line",
            ),
            (
                "a table that does not end",
                last_end_removed,
                "has no <!-- end table -->",
            ),
            (
                "an end without a table",
                lambda text: text + "\n<!-- end table -->\n",
                "<!-- end table --> without a table",
            ),
        ]
        for what, change, named in cases:
            with self.subTest(what):
                readme = self.root / "README.md"
                committed = (SOURCE / "README.md").read_text()
                readme.write_text(change(committed))
                self.assertNotEqual(readme.read_text(), committed)
                for arguments in ((), ("--check",)):
                    result = run(self.root, *arguments)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(named, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertEqual(readme.read_text(), change(committed))
        shutil.copy(SOURCE / "README.md", self.root / "README.md")
        (self.root / "docs/data/fresh-machine.json").write_text("{ not json")
        result = run(self.root, "--check")
        self.assertEqual(result.returncode, 1)
        self.assertIn("docs/data/fresh-machine.json: not JSON", result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=1)
