#!/usr/bin/env python3
"""What changed for this program's checks from one libparquet (A) to
another (B), from the results scripts/compare.sh left for each:

    compare.py [--output DIR] SIDE_A SIDE_B

Each SIDE folder holds one library's capabilities/capabilities.json,
interop/interop.json, hostile/hostile.json, readers/junit.xml (pytest's
of tests/independent_readers) and bench/whole-run.json; a side.json of
each is written beside them, and compare.json, compare.md and
compare.html (a page of the same form as make report's) to DIR
(build/compare). They say what B can do that A could not, what it no
longer does, every outcome that changed, every fault the expected files
know for either release, still present or fixed, and the whole run's
instructions and time side by side.

Standard library only: it runs with /usr/bin/python3.
"""

import argparse
import datetime
import json
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

from capabilities import check_outcomes
from report import page, tables
from scripts.lib import expectations as recorded

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent

# Each section of outcomes: its title, and the outcomes that count as the
# library doing what is asked (a hostile file is to be refused; its
# unchanged control, read).
SECTIONS = {
    "capabilities": ("Combinations of the capability check", {"round trip"}),
    "features": ("Feature cases of the capability check", {"round trip"}),
    "interop": ("Other writers' files", {"round trip"}),
    "hostile": ("Hostile files", {"refused"}),
    "readers": ("Independent readers (DuckDB, fastparquet)", {"passed"}),
}
# The colour class of each section's outcomes on the page.
PAGE_CHECK = {
    "capabilities": "capabilities",
    "features": "features",
    "interop": "interop",
    "hostile": "hostile",
    "readers": "tests",
}
EXPECTED_FILES = {
    "capabilities": PROJECT / "capabilities" / "expected_faults.json",
    "interop": PROJECT / "interop" / "expected.json",
    "hostile": PROJECT / "hostile" / "expected.json",
}


def success(section, case, outcome):
    if section == "hostile" and case.startswith("control."):
        return outcome == "read"
    return outcome in SECTIONS[section][1]


def plain_message(message):
    """A message without the folders of the run that wrote it (temporary
    folders, the side's own): only a file's name stays, so that the same
    outcome of two runs reads the same."""
    return re.sub(r"(?:/[^\s/'\"():,]+)+/([^\s/'\"():,]+)", r"…/\1", message or "")


def load(path):
    try:
        return json.loads(pathlib.Path(path).read_text())
    except FileNotFoundError:
        return None


def readers_outcomes(path):
    """pytest's JUnit file as case -> outcome and message: passed, failed,
    skipped, or xfailed (a strict expected failure that happened); an
    expected failure that passed is pytest's failure "[XPASS(strict)]"."""
    try:
        root = ElementTree.parse(path).getroot()
    except FileNotFoundError:
        return None
    cases = {}
    for case in root.iter("testcase"):
        module = case.get("classname", "").removeprefix("tests.independent_readers.")
        name = f"{module}::{case.get('name', '')}"
        failure = case.find("failure")
        if failure is None:
            failure = case.find("error")
        skipped = case.find("skipped")
        if failure is not None:
            outcome, message = "failed", failure.get("message", "")
        elif skipped is not None:
            xfail = skipped.get("type") == "pytest.xfail"
            outcome = "xfailed" if xfail else "skipped"
            message = skipped.get("message", "")
        else:
            outcome, message = "passed", ""
        cases[name] = {"outcome": outcome, "message": plain_message(message)[:500]}
    return cases


def expectations(release, sections, files=None):
    """What the expected files give for the release, by section: case ->
    {"outcome", "message" (or None: any), "carried" (or None)}: the
    capability check's known faults, the other writers' files not read
    back, the hostile classes not refused; and the independent readers'
    strict expected failures, which the tests themselves name."""
    files = {**EXPECTED_FILES, **(files or {})}
    found = {}
    data = load(files["capabilities"])
    if data is not None:
        faults = check_outcomes.expected_faults(release, data)
        for section in ("capabilities", "features"):
            found[section] = {}
            for case in sections.get(section, {}):
                if case in faults:
                    message, carried = faults[case]
                    found[section][case] = {
                        "outcome": "failure",
                        "message": message,
                        "carried": carried,
                    }
    data = load(files["interop"])
    if data is not None:
        interop = tables.run_interop()
        found["interop"] = {}
        for case in sections.get("interop", {}):
            writer, _, name = case.partition("/")
            wanted = interop.expected_outcome(
                data, release, {"writer": writer, "file": name}
            )
            if wanted:
                found["interop"][case] = {
                    "outcome": wanted["outcome"],
                    "message": wanted.get("message"),
                    "carried": wanted.get("carried"),
                }
    data = load(files["hostile"])
    if data is not None:
        from hostile import run_hostile as hostile

        wanted, _ = hostile.wanted_outcomes(data, release, False)
        found["hostile"] = {
            case: {
                "outcome": entry["outcome"],
                "message": None,
                "carried": entry.get("carried"),
            }
            for case, entry in wanted.items()
            if case in sections.get("hostile", {})
            and not success("hostile", case, entry["outcome"])
        }
    found["readers"] = {
        case: {"outcome": "xfailed", "message": None, "carried": None}
        for case, result in sections.get("readers", {}).items()
        if result["outcome"] == "xfailed"
        or result["message"].startswith("[XPASS(strict)]")
    }
    return found


def whole_run(path):
    """The program's whole run from bench/run-benchmarks.sh's summary:
    instructions (total, write and read phases), median and shortest
    time (of a few runs: the instructions are the figure that holds from
    one measurement to the next), peak memory."""
    summary = load(path)
    if summary is None:
        return None
    program = summary["commands"]["program"]
    instructions = program.get("instructions") or {}
    return {
        "instructions": instructions.get("total"),
        "write instructions": instructions.get("write"),
        "read instructions": instructions.get("read"),
        "median ms": program.get("median_ms"),
        "min ms": program.get("min_ms"),
        "runs": program.get("runs"),
        "peak KiB": program.get("peak_kib"),
    }


def side(folder, files=None):
    """One library's outcomes, by section, from what its checks left in
    folder, with what the expected files give for its release."""
    folder = pathlib.Path(folder)
    library = {}
    sections = {}
    capabilities = load(folder / "capabilities" / "capabilities.json")
    if capabilities is not None:
        library = {"release": capabilities["release"], "source": capabilities["source"]}
        for section, key in (("capabilities", "results"), ("features", "features")):
            sections[section] = {
                check_outcomes.case_name(r): {
                    "outcome": r["outcome"],
                    "message": plain_message(r.get("message")),
                }
                for r in capabilities.get(key, [])
            }
    interop = load(folder / "interop" / "interop.json")
    if interop is not None:
        sections["interop"] = {
            f"{f['writer']}/{f['file']}": {
                "outcome": f["outcome"],
                "message": plain_message(f["message"]),
            }
            for f in interop["files"]
        }
    hostile = load(folder / "hostile" / "hostile.json")
    if hostile is not None:
        sections["hostile"] = {
            c["class"]: {
                "outcome": c["outcome"],
                "message": plain_message(c["message"]),
            }
            for c in hostile["classes"]
        }
    readers = readers_outcomes(folder / "readers" / "junit.xml")
    if readers is not None:
        sections["readers"] = readers
    if not library:
        libparquet = folder / "build" / "libparquet.txt"
        fields = (
            dict(
                line.split("=", 1)
                for line in libparquet.read_text().splitlines()
                if "=" in line
            )
            if libparquet.exists()
            else {}
        )
        library = {
            "release": fields.get("version", "?"),
            "source": fields.get("source", "?"),
        }
    note = recorded.release_note(library["release"])
    if note:
        library["note"] = note
    measures = {}
    run = whole_run(folder / "bench" / "whole-run.json")
    if run is not None:
        measures["whole run"] = run
    return {
        "library": library,
        "sections": sections,
        "measures": measures,
        "expected": expectations(library["release"], sections, files),
    }


def same(section, was, now, releases):
    """Whether two results are the same outcome: the same outcome and
    message, the release's own name in it aside (one release's "Arrow
    26.0.1's writers" is the other's "Arrow 27.0.0's"). A reader's test
    skipped on both sides skips for what the capability check found, which
    its own section compares; one that fails as expected on both gives
    the reason the test records for each release, which the known faults
    show."""
    if was is None or now is None:
        return was is now
    if was["outcome"] != now["outcome"]:
        return False
    if section == "readers" and was["outcome"] in ("skipped", "xfailed"):
        return True
    return was["message"].replace(releases[0], "RELEASE") == now["message"].replace(
        releases[1], "RELEASE"
    )


def fault_status(result, fault):
    """Whether a side shows a known fault: "present" (its outcome, and
    the message recorded with it where one is), "other message" (its
    outcome with another message: a page of no entries put at another
    byte, say), or None."""
    if result is None or result["outcome"] != fault["outcome"]:
        return None
    return (
        "present" if fault["message"] in (None, result["message"]) else "other message"
    )


def compare(a, b):
    """The comparison of two sides (as side() makes them): by section, the
    cases B does and A did not (gained), those A did and B does not
    (lost), every case whose outcome or message changed, and the known
    faults of either release with whether each side shows them; the
    measures of both with B's over A's."""
    sections = {}
    for section, (title, _) in SECTIONS.items():
        if section not in a["sections"] and section not in b["sections"]:
            continue
        mine, theirs = a["sections"].get(section), b["sections"].get(section)
        result = {
            "title": title,
            "cases": {
                "a": None if mine is None else len(mine),
                "b": None if theirs is None else len(theirs),
            },
            "gained": [],
            "lost": [],
            "changed": [],
            "known_faults": [],
        }
        sections[section] = result
        if mine is None or theirs is None:
            # A check without results on one side compares nothing.
            continue
        releases = (a["library"]["release"], b["library"]["release"])
        for case in list(mine) + [c for c in theirs if c not in mine]:
            was, now = mine.get(case), theirs.get(case)
            if same(section, was, now, releases):
                continue
            change = {"case": case, "a": was, "b": now}
            result["changed"].append(change)
            did = was is not None and success(section, case, was["outcome"])
            does = now is not None and success(section, case, now["outcome"])
            if does and not did:
                result["gained"].append(change)
            elif did and not does:
                result["lost"].append(change)
        known_a = a["expected"].get(section, {})
        known_b = b["expected"].get(section, {})
        for case in list(known_a) + [c for c in known_b if c not in known_a]:
            fault = known_b.get(case) or known_a[case]
            in_a = fault_status(mine.get(case), known_a.get(case) or fault)
            in_b = fault_status(theirs.get(case), fault)
            status = (
                "still present"
                if in_a and in_b
                else "fixed"
                if in_a
                else "new"
                if in_b
                else "seen in neither"
            )
            if "other message" in (in_a, in_b):
                status += ", another message than recorded"
            result["known_faults"].append(
                {
                    "case": case,
                    "status": status,
                    "expected": fault,
                    "a": mine.get(case),
                    "b": theirs.get(case),
                }
            )
    measures = {}
    for name in sorted(set(a["measures"]) | set(b["measures"])):
        mine, theirs = a["measures"].get(name), b["measures"].get(name)
        if mine is None or theirs is None:
            measures[name] = {"a": mine, "b": theirs, "ratio": None}
            continue
        measures[name] = {
            "a": mine,
            "b": theirs,
            "ratio": {
                k: round(theirs[k] / mine[k], 3)
                for k in mine
                if k != "runs"
                and isinstance(mine.get(k), (int, float))
                and isinstance(theirs.get(k), (int, float))
                and mine[k]
            },
        }
    return {
        "a": a["library"],
        "b": b["library"],
        "sections": sections,
        "measures": measures,
    }


def summary(comparison):
    """What the docs keep of a comparison (docs/data/compare-A-B.json):
    every change and every known fault fixed or new, and of the faults
    still present only how many there are."""
    sections = {}
    for section, s in comparison["sections"].items():
        kept = [
            f
            for f in s["known_faults"]
            if not f["status"].startswith(("still present", "seen in neither"))
        ]
        sections[section] = {
            **{k: s[k] for k in ("title", "cases", "gained", "lost", "changed")},
            "known_faults": kept,
            "known_faults_still_present": sum(
                f["status"].startswith("still present") for f in s["known_faults"]
            ),
        }
    return {**comparison, "sections": sections}


def changes(comparison):
    """How many outcomes changed, over all sections."""
    return sum(len(s["changed"]) for s in comparison["sections"].values())


# The documents ---------------------------------------------------------------


def name(library):
    return f"{library.get('release', '?')} ({library.get('source', '?')})"


SUMMARY_HEADER = [
    "Check",
    "Cases (A)",
    "Cases (B)",
    "B can, A could not",
    "B no longer does",
    "Changed",
    "Known faults still present",
    "Fixed",
    "New",
]


def summary_row(s):
    """A section's counts, of a comparison or of its summary."""
    statuses = [f["status"].split(",")[0] for f in s["known_faults"]]
    still = s.get("known_faults_still_present", statuses.count("still present"))
    return [
        s["title"],
        s["cases"]["a"],
        s["cases"]["b"],
        len(s["gained"]),
        len(s["lost"]),
        len(s["changed"]),
        still,
        statuses.count("fixed"),
        statuses.count("new"),
    ]


def whole_run_rows(run):
    return [
        [
            k,
            number(run["a"][k]),
            number(run["b"][k]),
            f"{run['ratio'][k]:.3f}" if k in run["ratio"] else "",
        ]
        for k in run["a"]
        if k != "runs"
    ]


def outcome_text(result, width=300):
    if result is None:
        return "(no such case)"
    return result["outcome"] + (
        f": {result['message'][:width]}" if result["message"] else ""
    )


def outcome_cell(section, case, result):
    if result is None:
        return page.Cell(outcome_text(result), "absent")
    css = (
        "ok"
        if success(section, case, result["outcome"])
        else page.outcome_class(PAGE_CHECK[section], result["outcome"])
    )
    if result["outcome"] == "xfailed":
        css = "warn"
    return page.Cell(outcome_text(result), css, outcome=result["outcome"])


def change_grid(section, rows, kind):
    return page.Grid(
        ["Case", "A", "B"],
        [
            [
                page.Cell(f"`{r['case']}`"),
                outcome_cell(section, r["case"], r["a"]),
                outcome_cell(section, r["case"], r["b"]),
            ]
            for r in rows
        ],
        "findings",
        section=section,
        kind=kind,
        count=len(rows),
    )


def number(value):
    if value is None:
        return ""
    return f"{value:,}" if isinstance(value, int) else f"{value:.1f}"


def build_page(comparison, made):
    a, b = name(comparison["a"]), name(comparison["b"])
    doc = page.Page()
    doc.section("top")
    doc.heading(1, f"libparquet {a} → {b}")
    for side in ("a", "b"):
        if comparison[side].get("note"):
            doc.text(f"Note: {comparison[side]['note']}.")
    doc.text(
        f"Made {made} by `make compare` from the results of the same "
        "checks against both: A is the first library, B the second."
    )
    rows = []
    for s in comparison["sections"].values():
        counts = summary_row(s)
        css = [
            "",
            "count",
            "count",
            "count ok",
            "count bad",
            "count warn",
            "count",
            "count",
            "count",
        ]
        rows.append(
            [
                page.Cell(
                    number(v) if i else v, css[i] if i < 3 or v else "count", count=v
                )
                for i, v in enumerate(counts)
            ]
        )
    doc.grid(page.Grid(SUMMARY_HEADER, rows, "summary"))
    page.legend(doc)
    for kind, title, empty in (
        (
            "gained",
            "What B can do that A could not",
            "Nothing: B reads, writes or refuses nothing that A did not.",
        ),
        ("lost", "What B no longer does", "Nothing: everything A did, B does."),
        (
            "changed",
            "Every outcome that changed",
            "None: every case has the same outcome and message.",
        ),
    ):
        doc.section(kind)
        doc.heading(2, title)
        shown = [
            (section, s[kind])
            for section, s in comparison["sections"].items()
            if s[kind]
        ]
        if not shown:
            doc.text(empty)
        for section, rows in shown:
            doc.heading(3, f"{comparison['sections'][section]['title']} ({len(rows)})")
            doc.grid(change_grid(section, rows, kind))
    doc.section("faults")
    doc.heading(2, "Known faults")
    doc.text(
        "What the expected files (capabilities/expected_faults.json, "
        "interop/expected.json, hostile/expected.json, the independent "
        "readers' strict expected failures) give for either release, "
        "and whether each side shows it."
    )
    listed = False
    for section, s in comparison["sections"].items():
        if not s["known_faults"]:
            continue
        listed = True
        doc.heading(3, f"{s['title']} ({len(s['known_faults'])})")
        doc.grid(
            page.Grid(
                ["Case", "Status", "Known as", "A", "B"],
                [
                    [
                        page.Cell(f"`{f['case']}`"),
                        page.Cell(
                            f["status"],
                            {"fixed": "ok", "new": "bad", "still": "warn"}.get(
                                f["status"].split()[0], "absent"
                            ),
                            status=f["status"],
                        ),
                        page.Cell(
                            f["expected"]["outcome"]
                            + (
                                f" ({f['expected']['carried']})"
                                if f["expected"].get("carried")
                                else ""
                            )
                        ),
                        outcome_cell(section, f["case"], f["a"]),
                        outcome_cell(section, f["case"], f["b"]),
                    ]
                    for f in s["known_faults"]
                ],
                "findings",
                section=section,
                kind="known-faults",
                count=len(s["known_faults"]),
            )
        )
    if not listed:
        doc.text("The expected files give no fault for either release.")
    doc.section("measures")
    doc.heading(2, "The whole run")
    run = comparison["measures"].get("whole run")
    if not run or run["ratio"] is None:
        doc.text(
            "Not measured on both sides (bench/run-benchmarks.sh "
            "--whole-run-only --quick)."
        )
    else:
        doc.text(
            "The program's whole run, measured once each way "
            "(`make bench QUICK=1`'s whole run: instructions under "
            "callgrind, the time by hyperfine's few runs)."
        )
        doc.grid(
            page.Grid(
                ["Measure", "A", "B", "B / A"],
                whole_run_rows(run),
                "bench",
                summary="whole-run",
            )
        )
    doc.section("throughput")
    doc.heading(2, "Throughput")
    throughput = comparison.get("throughput")
    if not throughput:
        doc.text(
            "Not measured (scripts/compare.sh runs make throughput's "
            "driver with A and B)."
        )
    else:
        doc.text(
            "make throughput's cases with A (timed twice: the A/A "
            "control) and B interleaved, ratios B ÷ A."
        )
        from throughput import run_throughput as module

        page.markdown_part(doc, module.markdown(throughput), "throughput")
    return doc


def write(comparison, output, made):
    output = pathlib.Path(output)
    output.mkdir(parents=True, exist_ok=True)
    comparison = {**comparison, "made": made}
    (output / "compare.json").write_text(json.dumps(comparison, indent=2) + "\n")
    (output / "summary.json").write_text(
        json.dumps(summary(comparison), indent=2) + "\n"
    )
    doc = build_page(comparison, made)
    (output / "compare.md").write_text(doc.markdown({}))
    (output / "compare.html").write_text(
        doc.html(f"libparquet {name(comparison['a'])} → {name(comparison['b'])}")
    )


def main(argv):
    parser = argparse.ArgumentParser(
        prog="compare.py",
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "--output", type=pathlib.Path, default=PROJECT / "build" / "compare"
    )
    parser.add_argument("side_a", type=pathlib.Path)
    parser.add_argument("side_b", type=pathlib.Path)
    options = parser.parse_args(argv)
    sides = []
    for folder in (options.side_a, options.side_b):
        if not folder.is_dir():
            parser.error(f"{folder}: no such folder")
        try:
            one = side(folder)
        except (KeyError, TypeError, ValueError, ElementTree.ParseError) as error:
            raise SystemExit(
                f"compare.py: the results under {folder} are not "
                f"as the checks write them: {type(error).__name__}: "
                f"{error}"
            ) from error
        if not one["sections"]:
            raise SystemExit(
                f"compare.py: no results of any check under "
                f"{folder} (scripts/compare.sh writes them)"
            )
        (folder / "side.json").write_text(json.dumps(one, indent=2) + "\n")
        sides.append(one)
    comparison = compare(*sides)
    # make throughput's driver's run of A and B, when compare.sh made one.
    measured = load(options.output / "throughput" / "throughput.json")
    if measured and measured.get("aa_control"):
        comparison["throughput"] = measured
    made = datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d %H:%M UTC")
    write(comparison, options.output, made)
    print(
        f"compare.py: {changes(comparison)} outcomes changed from "
        f"{name(comparison['a'])} to {name(comparison['b'])}: "
        f"{options.output / 'compare.md'}, compare.json, compare.html"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
