#!/usr/bin/env python3
"""What make throughput calls significant: a build's time ratio to the user's
build counts only outside the A/A control's spread, with every repetition on
the same side of 1. A fixture of timings where one build is clearly slower,
one differs by less than the control's own noise, and one is faster on
average but not in every repetition."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from throughput import run_throughput


def timings(seconds_by_repetition):
    return {
        case: {
            phase: [
                {
                    "seconds": s,
                    "values": 900,
                    "peak_rss_bytes": 1 << 20,
                    "file_bytes": 100,
                }
                for s in seconds_by_repetition
            ]
            for phase in run_throughput.PHASES
        }
        for case in run_throughput.CASES
    }


class Significance(unittest.TestCase):
    def test_only_beyond_the_control(self):
        runs = {
            "user": timings([1.0, 1.0, 1.0, 1.0, 1.0]),
            "control": timings([0.9, 1.1, 1.05, 0.95, 1.0]),  # 0.90 to 1.10
            "slower": timings([1.5, 1.4, 1.6, 1.2, 1.7]),
            "noise": timings([1.08, 1.06, 1.09, 1.07, 1.2]),  # within the spread
            "mixed": timings([0.5, 0.6, 1.2, 0.5, 0.6]),  # 4 of 5 below 1
        }
        builds, control = run_throughput.analyse(runs, list(runs), "user", "control")
        self.assertEqual((control["low"], control["high"]), (0.9, 1.1))
        case = run_throughput.case_name("read", "dictionary", "1")
        verdict = {
            name: builds[name][case]["time_ratio"]["significant"]
            for name in ("control", "slower", "noise", "mixed")
        }
        self.assertEqual(
            verdict, {"control": False, "slower": True, "noise": False, "mixed": False}
        )
        self.assertAlmostEqual(builds["slower"][case]["time_ratio"]["median"], 1.5)
        self.assertNotIn("time_ratio", builds["user"][case])
        # One repetition never passes the sign test, however far it lies.
        runs = {
            name: timings(seconds[:1])
            for name, seconds in {
                "user": [1.0],
                "control": [1.1],
                "slower": [3.0],
            }.items()
        }
        builds, _ = run_throughput.analyse(runs, list(runs), "user", "control")
        self.assertFalse(builds["slower"][case]["time_ratio"]["significant"])
        self.assertEqual(builds["user"][case]["values_per_second"], 900.0)

    def test_sign_test(self):
        self.assertEqual(run_throughput.sign_test([2.0] * 5), 0.0625)
        self.assertAlmostEqual(run_throughput.sign_test([2.0] * 9 + [0.5]), 22 / 1024)
        self.assertEqual(run_throughput.sign_test([2.0, 0.5]), 1.0)


class CompareShowsThroughput(unittest.TestCase):
    """make compare's page has the throughput of A and B when the driver
    left its JSON, and says it was not measured when it did not."""

    def test_section(self):
        root = pathlib.Path(__file__).resolve().parent.parent
        fixture = root / "tests/compare_fixture"
        with tempfile.TemporaryDirectory() as output:
            output = pathlib.Path(output)
            pages = []
            for measured in (False, True):
                if measured:
                    (output / "throughput").mkdir()
                    shutil.copy(
                        root / "docs/data/throughput-21.0.0-22.0.0.json",
                        output / "throughput/throughput.json",
                    )
                subprocess.run(
                    [
                        sys.executable,
                        "-m",
                        "report.compare",
                        "--output",
                        str(output),
                        str(fixture / "a"),
                        str(fixture / "b"),
                    ],
                    check=True,
                    capture_output=True,
                    cwd=root,
                )
                text = (output / "compare.md").read_text()
                pages.append(text[text.index("## Throughput") :])
        self.assertIn("Not measured", pages[0])
        self.assertIn("| read dictionary 1 | 14.1 | 8,963 |", pages[1])
        self.assertIn(
            "A/A control (the user's build twice): time ratios from 0.21", pages[1]
        )


class ShortNames(unittest.TestCase):
    def test_names(self):
        cases = {
            "parquet::LevelDecoder::Decode(int, short*)": "LevelDecoder::Decode",
            "arrow::util::internal::GetSpacedResult<int> arrow::util::internal::"
            "RunGetSpaced<arrow::util::internal::DictionaryConverter<long, int>, "
            "arrow::util::internal::Unpack<arrow::Foo<int> > >(long)": (
                "RunGetSpaced<DictionaryConverter<long, int>, Unpack<Foo<> > >"
            ),
            "parquet::(anonymous namespace)::TypedColumnReaderImpl<parquet::"
            "PhysicalType<(parquet::Type::type)2> >::ReadBatch(long, short*)": (
                "TypedColumnReaderImpl<PhysicalType<(Type::type)2> >::ReadBatch"
            ),
            "0x000000000001f2a0": "0x000000000001f2a0",
        }
        for full, short in cases.items():
            self.assertEqual(run_throughput.short_name(full), short)


if __name__ == "__main__":
    unittest.main()
