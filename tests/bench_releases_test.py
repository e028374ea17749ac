#!/usr/bin/env python3
"""The instructions-across-releases summary keeps the releases a run did
not measure again: adding one release to the table must neither drop the
others nor keep a stale row of the release measured anew."""
import unittest

from bench import report as bench_report


def library(label, total):
    return {"label": label, "same_bytes": True,
            "program": {"total": total, "outside_main": 0, "write": 0, "read": 0},
            "load-only": 0, "one-call-per-column": 0}


class MergedReleases(unittest.TestCase):
    def test_one_release_joins_the_table(self):
        previous = {"machine": "old box", "note": "kept",
                    "libraries": [library("9.0.0 wheel", 1), library("10.0.1 wheel", 2),
                                  library("25.0.0 installed", 3)]}
        measured = {"machine": "new box",
                    "libraries": [library("10.0.1 wheel", 20), library("27.0.0 wheel", 4)]}
        merged = bench_report.merged_releases(previous, measured)
        self.assertEqual(
            [(entry["label"], entry["program"]["total"]) for entry in merged["libraries"]],
            [("9.0.0 wheel", 1), ("10.0.1 wheel", 20), ("27.0.0 wheel", 4),
             ("25.0.0 installed", 3)])
        self.assertEqual(merged["note"], "kept")
        self.assertEqual(merged["machine"], "old box; 10.0.1 wheel, 27.0.0 wheel: new box")

    def test_a_run_of_every_release_replaces_the_table(self):
        previous = {"machine": "old box", "libraries": [library("9.0.0 wheel", 1)]}
        measured = {"machine": "new box", "libraries": [library("9.0.0 wheel", 5)]}
        self.assertEqual(bench_report.merged_releases(previous, measured), measured)


if __name__ == "__main__":
    unittest.main()
