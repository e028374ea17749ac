"""Outcomes recorded by release, held against a release: the capability
check's known faults, the corpus's refusals and wrong values, the hostile
classes' outcomes, the corpus's lies and the downstream readers' outcomes.
Each fixture records 25.0.1, 26.0.1 and 27.0.0, and each check is asked, in
one table, about a recorded release (exactly its record), 26.0.0 between two
records (either neighbour's outcome, named; one neither has fails) and
28.0.0 newer than all (a fault gone is a fix, noted; a new failure fails)."""

import json
import unittest

from capabilities import check_outcomes
from downstream import run_readers
from hostile import run_hostile
from interop import run_interop
from scripts.lib import expectations
from verify import run_verify

RECORDED = ["25.0.1", "26.0.1", "27.0.0"]
PAGE_PER_ENTRY = "page-index.page-per-entry"
OLD_PAGE = "int64_field read back 0 entries at byte 29282"
NEW_PAGE = "int64_field read back 0 entries at byte 36782"
DECIMALS = "decimal_byte_array: the footer's min and max"
FAULTS = {
    "recorded": RECORDED,
    "faults": [
        # Present from 22.0.0 to the newest recorded, under two messages.
        {
            "case": PAGE_PER_ENTRY,
            "first": "22.0.0",
            "last": "26.0.1",
            "message": OLD_PAGE,
        },
        {
            "case": PAGE_PER_ENTRY,
            "first": "27.0.0",
            "last": "27.0.0",
            "message": NEW_PAGE,
        },
        # Gone in 26.0.1.
        {
            "case": "logical-type.decimals",
            "first": "0.17.1",
            "last": "25.0.1",
            "message": DECIMALS,
        },
    ],
}
ALP = {"outcome": "unreadable", "message": "Unknown encoding type."}
INTEROP = {
    "writer_faults": {
        "w/int96.parquet": {"outcome": "wrong value", "message": "int96_field row 1"}
    },
    "releases": {
        "25.0.1": {"w/alp.parquet": ALP},
        "26.0.1": {},
        "27.0.0": {"w/alp.parquet": ALP},
    },
}
HOSTILE = {
    "25.0.1": {
        "schema.deep-nesting": {"outcome": "crash"},
        "bomb.gzip.honest": {"outcome": "over the memory ceiling"},
    },
    "26.0.1": {
        "schema.deep-nesting": {"outcome": "refused"},
        "bomb.gzip.honest": {"outcome": "over the memory ceiling"},
    },
    "26.0.1 sanitized": {"bomb.gzip.honest": {"outcome": "hang"}},
    "27.0.0": {
        "schema.deep-nesting": {"outcome": "refused"},
        "bomb.gzip.honest": {"outcome": "over the memory ceiling"},
    },
}
STATISTICS = "chunk statistics in ba_field row group 0"
PADDING = "padding in the file"
BOTH_LIES = [STATISTICS, PADDING]
# 26.0.1 was checked and found 25.0.1's lies: recorded as unchanged.
VERIFY = {
    "unchanged": ["26.0.1"],
    "releases": {
        "24.0.0": {"w/a.parquet": {"lies": BOTH_LIES}},
        "25.0.1": {"w/a.parquet": {"lies": [STATISTICS]}},
        "27.0.0": {"w/a.parquet": {"lies": BOTH_LIES}},
    },
}
SPARK = {
    "reader": "spark",
    "versions": ["4.3.0"],
    "files": ["int32_field.*"],
    "outcome": "refused",
    "message": "PARQUET_TYPE_ILLEGAL",
    "why": ".",
}
# Recorded for 26.0.1 too, by an entry of another file.
READERS = [
    {**SPARK, "releases": ["25.0.1", "27.0.0"]},
    {**SPARK, "releases": ["26.0.1"], "files": ["ba_field.*"]},
]


def capability(release, name, outcome):
    kind, message = (outcome.split(": ", 1) + [""])[:2]
    return check_outcomes.judge(
        FAULTS, release, name, {"outcome": kind, "message": message}
    )


def interop(release, name, outcome):
    kind, message = (outcome.split(": ", 1) + [""])[:2]
    writer, file = name.split("/")
    return run_interop.judge(
        INTEROP, release, {"writer": writer, "file": file}, kind, message
    )


def hostile(release, name, outcome, sanitized=False):
    return run_hostile.judge(HOSTILE, release, sanitized, name, outcome)


def hostile_sanitized(release, name, outcome):
    return hostile(release, name, outcome, sanitized=True)


def lies(release, name, outcome):
    """outcome: the lies found, and whether the padding check was made."""
    found, padding_checked = outcome
    result = {
        "checks_made": {"chunk statistics": True, "padding": padding_checked},
        "findings": []
        if padding_checked
        else [
            {
                "kind": "not checkable",
                "check": "padding",
                "column": None,
                "row_group": None,
            }
        ],
    }
    return run_verify.judge_lies(VERIFY, release, name, result, found)


def reader(release, name, outcome):
    kind, message = (outcome.split(": ", 1) + [""])[:2]
    return run_readers.verdict(
        READERS,
        "spark",
        "4.3.0",
        release,
        {"file": name, "outcome": kind, "message": message},
    )


# (check, release, case, outcome, passes, what its note, or what is
# expected when it fails, says; None: no note). Of each check: 26.0.0
# between 25.0.1 and 26.0.1 takes an outcome of either, named where they
# differ, and fails one neither has; a recorded release takes its own
# alone; 28.0.0, newer than all, notes a fault gone as fixed and fails on
# any other difference.
CASES = [
    (
        capability,
        "26.0.0",
        "logical-type.decimals",
        f"failure: {DECIMALS}",
        True,
        "as recorded for 25.0.1",
    ),
    (
        capability,
        "26.0.0",
        "logical-type.decimals",
        "round trip",
        True,
        "as recorded for 26.0.1",
    ),
    (capability, "26.0.0", PAGE_PER_ENTRY, f"failure: {OLD_PAGE}", True, None),
    (
        capability,
        "26.0.0",
        PAGE_PER_ENTRY,
        f"failure: {NEW_PAGE}",
        False,
        f"failure: {OLD_PAGE}, as recorded for 25.0.1 and 26.0.1",
    ),
    (
        capability,
        "26.0.0",
        "logical-type.decimals",
        "failure: lost",
        False,
        f"failure: {DECIMALS}, as recorded for 25.0.1, or no failure, as "
        "recorded for 26.0.1",
    ),
    # Not built is no failure: either neighbour's.
    (
        capability,
        "26.0.0",
        "logical-type.decimals",
        "not built",
        True,
        "as recorded for 26.0.1",
    ),
    (
        capability,
        "26.0.1",
        "logical-type.decimals",
        f"failure: {DECIMALS}",
        False,
        "no failure",
    ),
    (capability, "27.0.0", PAGE_PER_ENTRY, "round trip", False, f"failure: {NEW_PAGE}"),
    (capability, "28.0.0", PAGE_PER_ENTRY, f"failure: {NEW_PAGE}", True, None),
    (
        capability,
        "28.0.0",
        PAGE_PER_ENTRY,
        "round trip",
        True,
        f"fixed in 28.0.0; recorded up to 27.0.0 (failure: {NEW_PAGE})",
    ),
    (
        capability,
        "28.0.0",
        PAGE_PER_ENTRY,
        "not built",
        False,
        f"failure: {NEW_PAGE}, as recorded for 27.0.0",
    ),
    (
        capability,
        "28.0.0",
        PAGE_PER_ENTRY,
        f"failure: {OLD_PAGE}",
        False,
        f"failure: {NEW_PAGE}, as recorded for 27.0.0",
    ),
    (
        capability,
        "28.0.0",
        "logical-type.decimals",
        f"failure: {DECIMALS}",
        False,
        "no failure, as recorded for 27.0.0",
    ),
    (
        capability,
        "1.0.1",
        "logical-type.decimals",
        f"failure: {DECIMALS}",
        False,
        "no failure",
    ),
    (
        interop,
        "26.0.0",
        "w/alp.parquet",
        "unreadable: Unknown encoding type.",
        True,
        "as recorded for 25.0.1",
    ),
    (interop, "26.0.0", "w/alp.parquet", "round trip", True, "as recorded for 26.0.1"),
    (
        interop,
        "26.0.0",
        "w/alp.parquet",
        "wrong value: alp row 3",
        False,
        "unreadable: Unknown encoding type., as recorded for 25.0.1, or round "
        "trip, as recorded for 26.0.1",
    ),
    (
        interop,
        "26.0.1",
        "w/alp.parquet",
        "unreadable: Unknown encoding type.",
        False,
        "round trip",
    ),
    (
        interop,
        "28.0.0",
        "w/alp.parquet",
        "round trip",
        True,
        "fixed in 28.0.0; recorded up to 27.0.0 (unreadable: Unknown encoding type.)",
    ),
    (
        interop,
        "28.0.0",
        "w/alp.parquet",
        "wrong value: alp row 3",
        False,
        "unreadable: Unknown encoding type., as recorded for 27.0.0",
    ),
    (
        interop,
        "28.0.0",
        "w/bool.parquet",
        "unreadable: no dictionary",
        False,
        "round trip, as recorded for 27.0.0",
    ),
    # A writer's fault whatever the release, and never a fix.
    (
        interop,
        "28.0.0",
        "w/int96.parquet",
        "wrong value: int96_field row 1",
        True,
        None,
    ),
    (
        interop,
        "28.0.0",
        "w/int96.parquet",
        "round trip",
        False,
        "wrong value: int96_field row 1",
    ),
    (hostile, "26.0.0", "schema.deep-nesting", "crash", True, "as recorded for 25.0.1"),
    (
        hostile,
        "26.0.0",
        "schema.deep-nesting",
        "refused",
        True,
        "as recorded for 26.0.1",
    ),
    (
        hostile,
        "26.0.0",
        "schema.deep-nesting",
        "read",
        False,
        "crash, as recorded for 25.0.1, or refused, as recorded for 26.0.1",
    ),
    (hostile, "26.0.1", "schema.deep-nesting", "crash", False, "refused"),
    (
        hostile,
        "28.0.0",
        "bomb.gzip.honest",
        "refused",
        True,
        "fixed in 28.0.0; recorded up to 27.0.0 (over the memory ceiling)",
    ),
    # A read is no fix, nor is a crash where a refusal was recorded.
    (
        hostile,
        "28.0.0",
        "bomb.gzip.honest",
        "read",
        False,
        "over the memory ceiling, as recorded for 27.0.0",
    ),
    (
        hostile,
        "28.0.0",
        "schema.deep-nesting",
        "crash",
        False,
        "refused, as recorded for 27.0.0",
    ),
    # A class no release records: anything but a crash or a hang.
    (hostile, "28.0.0", "thrift.new-class", "read", True, None),
    (
        hostile,
        "28.0.0",
        "thrift.new-class",
        "hang",
        False,
        "no crash or hang, as recorded for 27.0.0",
    ),
    # Under the sanitizers 26.0.1's own outcome is laid over the plain one.
    (
        hostile_sanitized,
        "26.0.0",
        "bomb.gzip.honest",
        "hang",
        True,
        "as recorded for 26.0.1",
    ),
    (
        hostile_sanitized,
        "26.0.1",
        "bomb.gzip.honest",
        "over the memory ceiling",
        False,
        "hang",
    ),
    (lies, "26.0.0", "w/a.parquet", ([STATISTICS], True), True, None),
    (
        lies,
        "26.0.0",
        "w/a.parquet",
        (BOTH_LIES, True),
        False,
        f"lies {[STATISTICS]}, as recorded for 25.0.1 and 26.0.1",
    ),
    (lies, "24.1.0", "w/a.parquet", (BOTH_LIES, True), True, "as recorded for 24.0.0"),
    (
        lies,
        "24.1.0",
        "w/a.parquet",
        ([STATISTICS], True),
        True,
        "as recorded for 25.0.1",
    ),
    (
        lies,
        "24.1.0",
        "w/a.parquet",
        ([], True),
        False,
        f"lies {BOTH_LIES}, as recorded for 24.0.0, or lies {[STATISTICS]}, "
        "as recorded for 25.0.1",
    ),
    (lies, "26.0.1", "w/a.parquet", (BOTH_LIES, True), False, f"lies {[STATISTICS]}"),
    (
        lies,
        "28.0.0",
        "w/a.parquet",
        ([STATISTICS], True),
        True,
        f"fixed in 28.0.0; recorded up to 27.0.0 (lies {BOTH_LIES})",
    ),
    # A lie gone because the release no longer makes the check is no fix.
    (
        lies,
        "28.0.0",
        "w/a.parquet",
        ([STATISTICS], False),
        False,
        f"lies {BOTH_LIES}, as recorded for 27.0.0",
    ),
    (
        lies,
        "28.0.0",
        "w/a.parquet",
        ([STATISTICS, "counts in the file"], True),
        False,
        f"lies {BOTH_LIES}, as recorded for 27.0.0",
    ),
    (
        reader,
        "26.0.0",
        "int32_field.SNAPPY.parquet",
        "refused: [PARQUET_TYPE_ILLEGAL] Illegal type",
        True,
        "as recorded for 25.0.1",
    ),
    (
        reader,
        "26.0.0",
        "int32_field.SNAPPY.parquet",
        "read identically",
        True,
        "as recorded for 26.0.1",
    ),
    (
        reader,
        "26.0.0",
        "int32_field.SNAPPY.parquet",
        "crash: status 1",
        False,
        "refused: PARQUET_TYPE_ILLEGAL, as recorded for 25.0.1, or read "
        "identically, as recorded for 26.0.1",
    ),
    (
        reader,
        "26.0.1",
        "int32_field.SNAPPY.parquet",
        "refused: PARQUET_TYPE_ILLEGAL",
        False,
        "read identically",
    ),
    (
        reader,
        "28.0.0",
        "int32_field.SNAPPY.parquet",
        "read identically",
        True,
        "fixed in 28.0.0; recorded up to 27.0.0 (refused: PARQUET_TYPE_ILLEGAL)",
    ),
    (
        reader,
        "28.0.0",
        "int32_field.SNAPPY.parquet",
        "refused: no codec",
        False,
        "refused: PARQUET_TYPE_ILLEGAL, as recorded for 27.0.0",
    ),
    (
        reader,
        "28.0.0",
        "ba_field.SNAPPY.parquet",
        "refused: no codec",
        False,
        "read identically, as recorded for 27.0.0",
    ),
]


class Rules(unittest.TestCase):
    def test_each_check_by_release(self):
        for check, release, case, outcome, passes, says in CASES:
            with self.subTest(
                check=check.__name__, release=release, case=case, outcome=outcome
            ):
                verdict = check(release, case, outcome)
                self.assertEqual(verdict.ok, passes, verdict)
                self.assertEqual(verdict.note if passes else verdict.expected, says)


class Releases(unittest.TestCase):
    def test_neighbours_and_basis(self):
        recorded = {"2.0.0", "26.0.1", "27.0.0"}
        for release, neighbours, basis in [
            ("27.0.0", ("27.0.0",), "27.0.0"),
            ("28.0.0", ("27.0.0",), "27.0.0"),
            ("27.0.1", ("27.0.0",), "27.0.0"),
            ("26.0.0", ("2.0.0", "26.0.1"), "2.0.0"),
            ("26.0.1", ("26.0.1",), "26.0.1"),
            ("1.0.1", (), None),
        ]:
            with self.subTest(release=release):
                self.assertEqual(expectations.neighbours(recorded, release), neighbours)
                self.assertEqual(expectations.basis(recorded, release), basis)

    def test_known_since_stops_where_the_outcome_differs(self):
        by_release = {
            "24.0.0": {"a": 1},
            "25.0.0": {"a": 2},
            "26.0.1": {"a": 2},
            "27.0.0": {"a": 2},
        }
        self.assertEqual(
            expectations.known_since(by_release, "27.0.0", lambda o: o.get("a") == 2),
            "25.0.0",
        )

    def test_note_for_a_release_newer_than_any_or_between_two(self):
        recorded = {"25.0.1", "26.0.1", "27.0.0"}
        for release, says in [
            ("27.0.0", None),
            ("26.0.1", None),
            ("1.0.1", None),
            (
                "28.0.0",
                "libparquet 28.0.0 is newer than any release "
                "recorded here (the newest is 27.0.0)",
            ),
            (
                "26.0.0",
                "libparquet 26.0.0 is not recorded here: it lies "
                "between 25.0.1 and 26.0.1",
            ),
        ]:
            with self.subTest(release=release):
                note = expectations.release_line(recorded, release)
                if says is None:
                    self.assertIsNone(note)
                else:
                    self.assertIn(says, note)

    def test_the_pinned_release_is_the_newest_every_file_records(self):
        # A new pin comes with its outcomes recorded in each expected file.
        pinned = expectations.pinned()
        self.assertEqual(expectations.newest_recorded(), pinned)
        self.assertEqual(
            expectations.faults_newest(json.loads(expectations.FAULTS.read_text())),
            pinned,
        )
        previous = expectations.previous()
        self.assertLess(
            expectations.release_tuple(previous), expectations.release_tuple(pinned)
        )


def feature(name, outcome, message=""):
    kind, case = name.split(".", 1)
    return {"feature": kind, "case": case, "outcome": outcome, "message": message}


class CapabilityLines(unittest.TestCase):
    """What check_outcomes.py prints of the verdicts."""

    def unexpected(self, release, *features):
        return check_outcomes.unexpected(
            {"release": release, "results": [], "features": list(features)}, FAULTS
        )

    def test_fault_still_there_is_named_as_carried(self):
        self.assertEqual(
            self.unexpected("28.0.0", feature(PAGE_PER_ENTRY, "failure", NEW_PAGE)),
            (
                [],
                {PAGE_PER_ENTRY: "known since 22.0.0, not yet recorded for 28.0.0"},
                [],
            ),
        )

    def test_fault_gone_is_a_note_and_a_new_one_a_line(self):
        lines, seen, notes = self.unexpected(
            "28.0.0",
            feature(PAGE_PER_ENTRY, "round trip"),
            feature("bloom-filter.default", "failure", "lost"),
        )
        self.assertEqual(
            (lines, seen, notes),
            (
                [
                    "bloom-filter.default: failure: lost, not as expected_faults.json "
                    "gives for 28.0.0: no failure, as recorded for 27.0.0"
                ],
                {},
                [
                    f"{PAGE_PER_ENTRY}: round trip: fixed in 28.0.0; recorded up to "
                    f"27.0.0 (failure: {NEW_PAGE})"
                ],
            ),
        )

    def test_between_names_the_neighbour_that_has_it(self):
        self.assertEqual(
            self.unexpected(
                "26.0.0",
                feature("logical-type.decimals", "failure", DECIMALS),
                feature(PAGE_PER_ENTRY, "failure", OLD_PAGE),
            ),
            (
                [],
                {
                    "logical-type.decimals": "as recorded for 25.0.1",
                    PAGE_PER_ENTRY: "known since 22.0.0, not yet recorded for 26.0.0",
                },
                [],
            ),
        )

    def test_recorded_release_is_judged_by_its_own_range(self):
        self.assertEqual(
            self.unexpected("26.0.1", feature(PAGE_PER_ENTRY, "failure", OLD_PAGE)),
            ([], {PAGE_PER_ENTRY: None}, []),
        )


class CarriedOver(unittest.TestCase):
    """The outcomes the corpus and the hostile classes hold a release to,
    as the report and make compare show them."""

    def test_refusal_still_there_carries_over_with_its_first_release(self):
        wanted = run_interop.expected_outcome(
            INTEROP, "28.0.0", {"writer": "w", "file": "alp.parquet"}
        )
        self.assertEqual(
            wanted["carried"], "known since 27.0.0, not yet recorded for 28.0.0"
        )
        self.assertIsNone(
            run_interop.expected_outcome(
                INTEROP, "26.0.1", {"writer": "w", "file": "alp.parquet"}
            )
        )

    def test_newer_release_takes_the_newest_and_its_sanitized_overlay(self):
        plain, basis = run_hostile.wanted_outcomes(HOSTILE, "28.0.0", False)
        self.assertEqual(basis, "27.0.0")
        self.assertEqual(
            plain["bomb.gzip.honest"]["carried"],
            "known since 25.0.1, not yet recorded for 28.0.0",
        )
        sanitized, _ = run_hostile.wanted_outcomes(HOSTILE, "28.0.0", True)
        self.assertEqual(sanitized["bomb.gzip.honest"]["outcome"], "hang")

    def test_older_than_every_record_expects_nothing(self):
        self.assertEqual(
            run_hostile.wanted_outcomes(HOSTILE, "1.0.1", False), ({}, None)
        )


if __name__ == "__main__":
    unittest.main()
