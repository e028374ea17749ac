"""Outcomes recorded by release, held against a release that has no record:
the capability check's known faults, the corpus's refusals and the hostile
classes' outcomes carry over from the newest recorded release, and only what
differs fails. The fixtures pretend the newest recorded release is 27.0.0
and the library is 28.0.0, in both directions: an old fault gone, a new one
come."""

import json
import unittest

from capabilities import check_outcomes
from hostile import run_hostile
from interop import run_interop
from scripts.lib import expectations

EMPTY_PAGE = "int64_field read back 0 entries"
FAULTS = {
    "newest_recorded": "27.0.0",
    "faults": [
        # Present from 22.0.0 to the newest recorded, under two messages.
        {"case": "page-index.page-per-entry", "first": "22.0.0",
         "last": "26.0.1", "message": EMPTY_PAGE + " at byte 29282"},
        {"case": "page-index.page-per-entry", "first": "27.0.0",
         "last": "27.0.0", "message": EMPTY_PAGE + " at byte 36782"},
        # Fixed in 4.0.1: not carried over.
        {"case": "logical-type.decimals", "first": "0.17.1", "last": "3.0.0",
         "message": "decimal_byte_array: the footer's min and max"},
    ],
}


def feature(name, outcome, message=""):
    kind, case = name.split(".", 1)
    return {"feature": kind, "case": case, "outcome": outcome,
            "message": message}


def report(release, *features):
    return {"release": release, "results": [], "features": list(features)}


class Releases(unittest.TestCase):
    def test_basis_is_the_newest_recorded_at_or_before(self):
        recorded = {"2.0.0", "26.0.1", "27.0.0"}
        for release, basis in [("27.0.0", "27.0.0"), ("28.0.0", "27.0.0"),
                               ("27.0.1", "27.0.0"), ("26.0.0", "2.0.0"),
                               ("26.0.1", "26.0.1"), ("1.0.1", None)]:
            with self.subTest(release=release):
                self.assertEqual(expectations.basis(recorded, release), basis)

    def test_known_since_stops_where_the_outcome_differs(self):
        by_release = {"24.0.0": {"a": 1}, "25.0.0": {"a": 2},
                      "26.0.1": {"a": 2}, "27.0.0": {"a": 2}}
        self.assertEqual(expectations.known_since(
            by_release, "27.0.0", lambda o: o.get("a") == 2), "25.0.0")

    def test_note_only_for_a_release_newer_than_any_recorded(self):
        self.assertIsNone(expectations.newer_note("27.0.0", "27.0.0"))
        self.assertIsNone(expectations.newer_note("26.0.1", "27.0.0"))
        self.assertIn("libparquet 28.0.0 is newer than any release recorded "
                      "here (the newest is 27.0.0)",
                      expectations.newer_note("28.0.0", "27.0.0"))

    def test_the_pinned_release_is_the_newest_every_file_records(self):
        # A new pin comes with its outcomes recorded in each expected file.
        pinned = expectations.pinned()
        self.assertEqual(expectations.newest_recorded(), pinned)
        self.assertEqual(expectations.faults_newest(
            json.loads(expectations.FAULTS.read_text())), pinned)
        previous = expectations.previous()
        self.assertLess(expectations.release_tuple(previous),
                        expectations.release_tuple(pinned))


class CapabilityFaults(unittest.TestCase):
    def test_fault_still_there_is_expected_and_named_as_carried(self):
        lines, seen = check_outcomes.unexpected(report(
            "28.0.0", feature("page-index.page-per-entry", "failure",
                              EMPTY_PAGE + " at byte 36782")), FAULTS)
        self.assertEqual(lines, [])
        self.assertEqual(seen, {"page-index.page-per-entry":
                                "known since 22.0.0, not yet recorded for "
                                "28.0.0"})

    def test_fault_gone_fails_and_says_since_when_it_was_known(self):
        lines, _ = check_outcomes.unexpected(report(
            "28.0.0", feature("page-index.page-per-entry", "round trip")),
            FAULTS)
        self.assertEqual(lines, [
            "page-index.page-per-entry: expected_faults.json gives a failure "
            "for 28.0.0 (known since 22.0.0, not yet recorded for 28.0.0), "
            "the check found round trip"])

    def test_new_fault_fails_as_new_since_the_newest_recorded(self):
        lines, _ = check_outcomes.unexpected(report(
            "28.0.0", feature("bloom-filter.default", "failure", "lost"),
            feature("logical-type.decimals", "failure",
                    "decimal_byte_array: the footer's min and max")), FAULTS)
        self.assertEqual(lines, [
            "bloom-filter.default: failure not expected for 28.0.0 (new since "
            "27.0.0, the newest release recorded): lost",
            "logical-type.decimals: failure not expected for 28.0.0 (new "
            "since 27.0.0, the newest release recorded): decimal_byte_array: "
            "the footer's min and max"])

    def test_recorded_release_is_judged_by_its_own_range(self):
        lines, seen = check_outcomes.unexpected(report(
            "26.0.1", feature("page-index.page-per-entry", "failure",
                              EMPTY_PAGE + " at byte 29282")), FAULTS)
        self.assertEqual((lines, seen), ([], {"page-index.page-per-entry":
                                              None}))


class CorpusRefusals(unittest.TestCase):
    EXPECTED = {"writer_faults": {}, "releases": {
        "26.0.1": {"w/alp.parquet": {"outcome": "unreadable",
                                     "message": "Unknown encoding type."},
                   "w/bool.parquet": {"outcome": "unreadable",
                                      "message": "no dictionary"}},
        "27.0.0": {"w/bool.parquet": {"outcome": "unreadable",
                                      "message": "no dictionary"}},
    }}

    def wanted(self, release, name):
        writer, file = name.split("/")
        return run_interop.expected_outcome(
            self.EXPECTED, release, {"writer": writer, "file": file})

    def test_refusal_still_there_carries_over_with_its_first_release(self):
        self.assertEqual(self.wanted("28.0.0", "w/bool.parquet")["carried"],
                         "known since 26.0.1, not yet recorded for 28.0.0")

    def test_refusal_gone_in_the_newest_is_not_expected_any_more(self):
        self.assertIsNone(self.wanted("28.0.0", "w/alp.parquet"))
        self.assertEqual(self.wanted("26.0.1", "w/alp.parquet")["outcome"],
                         "unreadable")

    def test_recorded_release_carries_nothing(self):
        self.assertNotIn("carried", self.wanted("27.0.0", "w/bool.parquet"))


class HostileOutcomes(unittest.TestCase):
    EXPECTED = {
        "26.0.1": {"bomb": {"outcome": "over the memory ceiling"},
                   "schema": {"outcome": "refused"}},
        "26.0.1 sanitized": {"schema": {"outcome": "over the memory ceiling"}},
        "27.0.0": {"bomb": {"outcome": "over the memory ceiling"},
                   "schema": {"outcome": "read"}},
    }

    def test_newer_release_takes_the_newest_and_its_sanitized_overlay(self):
        plain, basis = run_hostile.wanted_outcomes(self.EXPECTED, "28.0.0",
                                                   False)
        self.assertEqual(basis, "27.0.0")
        self.assertEqual(plain["bomb"]["carried"],
                         "known since 26.0.1, not yet recorded for 28.0.0")
        self.assertEqual(plain["schema"]["outcome"], "read")
        sanitized, _ = run_hostile.wanted_outcomes(self.EXPECTED, "28.0.0",
                                                   True)
        self.assertEqual(sanitized["schema"]["outcome"],
                         "over the memory ceiling")

    def test_older_than_every_record_expects_nothing(self):
        self.assertEqual(run_hostile.wanted_outcomes(self.EXPECTED, "1.0.1",
                                                     False), ({}, None))


if __name__ == "__main__":
    unittest.main()
