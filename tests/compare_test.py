"""make compare's comparison (report/compare.py) on the results of two
small made-up libraries, 90.0.0 and 91.0.0 (compare_fixture/a and b),
judged by expected files of their own (compare_fixture/expected): an
outcome gained, one lost, one changed in its message only, faults fixed
and some still present; the same message with another temporary folder,
or a reader's test expected to fail on both for reasons of each release,
is no change; and a library compared with itself shows none.

    python3 -m tests.compare_test PROJECT_DIR"""

import json
import pathlib
import shutil
import sys
import tempfile
import unittest

from report import compare

PROJECT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()

FIXTURE = PROJECT / "tests" / "compare_fixture"
EXPECTED = {
    "capabilities": FIXTURE / "expected" / "expected_faults.json",
    "interop": FIXTURE / "expected" / "interop.json",
    "hostile": FIXTURE / "expected" / "hostile.json",
}


def side(name):
    return compare.side(FIXTURE / name, EXPECTED)


def cases(comparison, kind):
    return {
        (section, change["case"])
        for section, s in comparison["sections"].items()
        for change in s[kind]
    }


class Comparison(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a, cls.b = side("a"), side("b")
        cls.comparison = compare.compare(cls.a, cls.b)

    def test_gained_lost_and_changed(self):
        self.assertEqual(
            cases(self.comparison, "gained"),
            {
                ("capabilities", "int32_field.LZ4_RAW.PLAIN.v1.one-page"),
                ("features", "page-index.page-per-entry"),
                ("interop", "writer/x.parquet"),
            },
        )
        self.assertEqual(
            cases(self.comparison, "lost"), {("hostile", "forged-count.plain")}
        )
        # A message that changed is a change, though both refuse; the
        # readers' failure that names another temporary folder is none.
        self.assertEqual(
            cases(self.comparison, "changed"),
            cases(self.comparison, "gained")
            | cases(self.comparison, "lost")
            | {
                ("hostile", "page-size.compressed-negative"),
                ("readers", "test_feature_files::test_known"),
            },
        )
        negative = [
            c
            for c in self.comparison["sections"]["hostile"]["changed"]
            if c["case"] == "page-size.compressed-negative"
        ][0]
        self.assertEqual(
            (negative["a"]["message"], negative["b"]["message"]),
            ("Invalid page size", "Negative page size"),
        )

    def test_known_faults_fixed_and_still_present(self):
        faults = {
            (section, f["case"]): f["status"]
            for section, s in self.comparison["sections"].items()
            for f in s["known_faults"]
        }
        self.assertEqual(
            faults,
            {
                ("features", "page-index.page-per-entry"): "fixed",
                ("interop", "writer/x.parquet"): "fixed",
                ("hostile", "bomb.gzip.honest"): "still present",
                ("readers", "test_feature_files::test_known"): "fixed",
                # Expected to fail on both, for the reasons each release's
                # test gives: no change, but a fault still there.
                ("readers", "test_feature_files::test_reason"): "still present",
            },
        )

    def test_whole_run_side_by_side(self):
        run = self.comparison["measures"]["whole run"]
        self.assertEqual(
            (run["a"]["instructions"], run["b"]["instructions"]),
            (30_000_000, 33_000_000),
        )
        self.assertEqual(run["ratio"]["instructions"], 1.1)
        self.assertEqual(run["ratio"]["median ms"], 0.833)

    def test_itself_shows_no_change(self):
        again = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, again)
        shutil.copytree(FIXTURE / "a", again, dirs_exist_ok=True)
        junit = again / "readers" / "junit.xml"
        junit.write_text(junit.read_text().replace("pytest-3", "pytest-4"))
        comparison = compare.compare(self.a, compare.side(again, EXPECTED))
        for kind in ("gained", "lost", "changed"):
            self.assertEqual(cases(comparison, kind), set(), kind)
        self.assertEqual(
            {
                f["status"]
                for s in comparison["sections"].values()
                for f in s["known_faults"]
            },
            {"still present"},
        )
        self.assertEqual(
            set(comparison["measures"]["whole run"]["ratio"].values()), {1.0}
        )

    def test_documents_name_each_change(self):
        output = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, output)
        compare.write(self.comparison, output, "now")
        markdown = (output / "compare.md").read_text()
        lost = markdown.split("## What B no longer does")[1].split("\n## ")[0]
        self.assertIn("`forged-count.plain` | refused: Read 0 values | read |", lost)
        self.assertNotIn("LZ4_RAW", lost)
        self.assertIn(
            'data-kind="gained" data-count="1"', (output / "compare.html").read_text()
        )
        self.assertEqual(
            json.loads((output / "compare.json").read_text()),
            json.loads(json.dumps({**self.comparison, "made": "now"})),
        )


if __name__ == "__main__":
    unittest.main()
