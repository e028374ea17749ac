#!/usr/bin/env python3
"""The instructions-across-releases summary keeps the releases a run did
not measure again: adding one release to the table must neither drop the
others nor keep a stale row of the release measured anew, and each row keeps
the machine and day it was measured on, which the caption names."""

import json
import pathlib
import tempfile
import unittest

from bench import report as bench_report


def library(label, total, machine=None):
    entry = {
        "label": label,
        "same_bytes": True,
        "program": {"total": total, "outside_main": 0, "write": 0, "read": 0},
        "load-only": 0,
        "one-call-per-column": 0,
    }
    if machine:
        entry["machine"] = machine
    return entry


def rows(summary):
    return [
        (entry["label"], entry["program"]["total"], entry.get("machine"))
        for entry in summary["libraries"]
    ]


class MergedReleases(unittest.TestCase):
    def test_one_release_joins_the_table(self):
        previous = {
            "note": "kept",
            "libraries": [
                library("9.0.0 wheel", 1, "old box"),
                library("10.0.1 wheel", 2, "old box"),
                library("25.0.0 installed", 3, "old box"),
            ],
        }
        measured = {
            "libraries": [
                library("10.0.1 wheel", 20, "new box"),
                library("27.0.0 wheel", 4, "new box"),
            ]
        }
        merged = bench_report.merged_releases(previous, measured)
        self.assertEqual(
            rows(merged),
            [
                ("9.0.0 wheel", 1, "old box"),
                ("10.0.1 wheel", 20, "new box"),
                ("27.0.0 wheel", 4, "new box"),
                ("25.0.0 installed", 3, "old box"),
            ],
        )
        self.assertEqual(merged["note"], "kept")
        self.assertEqual(
            bench_report.measured_on(merged),
            "old box; 10.0.1 wheel, 27.0.0 wheel: new box",
        )

    def test_a_release_measured_again_leaves_no_stale_caption(self):
        # 27.0.0 joined on another day; measured again on the first one's
        # machine and day, the caption names one machine again.
        previous = {
            "libraries": [
                library("26.0.1 wheel", 1, "box, day 1"),
                library("27.0.0 wheel", 2, "box, day 2"),
            ]
        }
        measured = {"libraries": [library("27.0.0 wheel", 3, "box, day 1")]}
        merged = bench_report.merged_releases(previous, measured)
        self.assertEqual(
            rows(merged),
            [("26.0.1 wheel", 1, "box, day 1"), ("27.0.0 wheel", 3, "box, day 1")],
        )
        self.assertEqual(bench_report.measured_on(merged), "box, day 1")
        self.assertTrue(
            bench_report.releases_table(merged).startswith(
                "Instructions of one run (callgrind), by library; box, day 1.\n"
            )
        )

    def test_a_summary_of_one_machine_gives_it_to_its_libraries(self):
        # As summaries were written before each library named its own.
        previous = {"machine": "old box", "libraries": [library("9.0.0 wheel", 1)]}
        measured = {"libraries": [library("27.0.0 wheel", 4, "new box")]}
        merged = bench_report.merged_releases(previous, measured)
        self.assertNotIn("machine", merged)
        self.assertEqual(
            rows(merged),
            [("9.0.0 wheel", 1, "old box"), ("27.0.0 wheel", 4, "new box")],
        )
        self.assertEqual(bench_report.measured_on(previous), "old box")

    def test_a_run_of_every_release_replaces_the_table(self):
        previous = {
            "note": "old run's",
            "libraries": [library("9.0.0 wheel", 1, "old box")],
        }
        measured = {"libraries": [library("9.0.0 wheel", 5, "new box")]}
        self.assertEqual(bench_report.merged_releases(previous, measured), measured)


class ReleasesSummary(unittest.TestCase):
    def test_each_library_keeps_its_own_machine(self):
        # Debian's results, measured in their chroot days before, join a
        # run of the wheels with the day they were measured on.
        with tempfile.TemporaryDirectory() as work:
            results = []
            for name, label, machine in (
                ("wheel", "libparquet 27.0.0 (wheel, .venv/pyarrow)", "box, day 9"),
                (
                    "debian",
                    "libparquet 25.0.0 (installed, /usr/lib/x86_64-linux-gnu)",
                    "box, day 1",
                ),
            ):
                folder = pathlib.Path(work) / name
                folder.mkdir()
                instructions = {"total": 10, "outside_main": 4, "write": 3, "read": 2}
                (folder / "whole-run.json").write_text(
                    json.dumps(
                        {
                            "library": label,
                            "machine": machine,
                            "same_bytes": True,
                            "commands": {
                                "program": {"instructions": instructions},
                                "load-only": {"instructions": {"total": 4}},
                                "one-call-per-column": {"instructions": {"total": 7}},
                            },
                        }
                    )
                )
                results.append(folder)
            summary = bench_report.releases_summary(results)
        self.assertEqual(
            rows(summary),
            [
                ("27.0.0 wheel", 10, "box, day 9"),
                ("25.0.0 installed", 10, "box, day 1"),
            ],
        )
        self.assertEqual(
            bench_report.measured_on(summary),
            "box, day 9; 25.0.0 installed: box, day 1",
        )


if __name__ == "__main__":
    unittest.main()
